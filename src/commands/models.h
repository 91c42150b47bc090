// The model library commands that work without the database.
#pragma once

#include "ipc/dispatcher.h"

namespace pelk_lib::commands::models {

// "models_dir_path": the models folder, or the folder of the optional `kind`, as text.
ipc::Outcome models_dir_path(const ipc::CommandContext& ctx);

}  // namespace pelk_lib::commands::models
