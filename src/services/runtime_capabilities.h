// What this build offers the web UI: its release channel and whether notes are enabled.
#pragma once

#include <string>

#include "context/app_context.h"

namespace pelk_lib::services::runtime_capabilities {

struct RuntimeCapabilities {
  std::string release_channel = std::string(context::kReleaseChannel);
  bool notes_enabled = context::kNotesEnabled;

  // {"releaseChannel": ..., "notesEnabled": ...} in that order.
  std::string to_json() const;
};

}  // namespace pelk_lib::services::runtime_capabilities
