// The image preset command that needs no runtime: the built-in catalogue.
#pragma once

#include "ipc/dispatcher.h"

namespace pelk_lib::commands::image_presets {

// "image_preset_catalog": the metadata of every preset kind, in catalogue order.
ipc::Outcome image_preset_catalog(const ipc::CommandContext& ctx);

}  // namespace pelk_lib::commands::image_presets
