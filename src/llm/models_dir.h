// The folders of the local model library under the data directory: the models folder and
// one folder per kind of model, created on demand so that callers can write into them.
#pragma once

#include <expected>
#include <filesystem>
#include <system_error>

#include "error.h"
#include "llm/local_model_kind.h"

namespace pelk_lib::llm::registry {

// Creates chat, embedding and image under `models`, in this order; the first failure ends it.
std::error_code ensure_model_kind_dirs(const std::filesystem::path& models);

// `data_dir`/models with its kind folders; fails with "mkdir models dir: {}" or
// "mkdir model kind dirs: {}".
std::expected<std::filesystem::path, error::CommandError> models_dir(const std::filesystem::path& data_dir);

// `data_dir`/models/<kind>; fails as models_dir, or with "mkdir {kind} models dir: {}".
std::expected<std::filesystem::path, error::CommandError> models_kind_dir(const std::filesystem::path& data_dir,
                                                                          LocalModelKind kind);

}  // namespace pelk_lib::llm::registry
