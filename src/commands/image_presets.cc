#include "commands/image_presets.h"

#include "services/image_preset_catalog.h"

namespace pelk_lib::commands::image_presets {

ipc::Outcome image_preset_catalog(const ipc::CommandContext&) {
  return ipc::Success{zoq_core::json::to_json(services::llm_runtime::image_preset_catalog())};
}

}  // namespace pelk_lib::commands::image_presets
