// The model-management operations behind the model library commands that need no database:
// where the model files live.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "error.h"
#include "ipc/app_handle.h"
#include "llm/local_model_kind.h"

namespace pelk_lib::services::model_management {

// The models folder, or with `kind` that kind's folder, created if missing, as text
// (bytes that are not UTF-8 replaced). The data directory is resolved afresh on each call,
// so the answer follows it when it moves.
std::expected<std::string, error::CommandError> models_dir_path(ipc::AppHandle* app,
                                                                std::optional<llm::registry::LocalModelKind> kind);

}  // namespace pelk_lib::services::model_management
