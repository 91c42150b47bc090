#include "services/runtime_capabilities.h"

#include "ipc/json_quote.h"

namespace pelk_lib::services::runtime_capabilities {

std::string RuntimeCapabilities::to_json() const {
  return "{\"releaseChannel\":" + ipc::json_quote(release_channel) +
         ",\"notesEnabled\":" + (notes_enabled ? "true" : "false") + "}";
}

}  // namespace pelk_lib::services::runtime_capabilities
