#include "llm/models_dir.h"

#include <fmt/format.h>

namespace pelk_lib::llm::registry {
namespace {

// With all missing parents; an existing folder is fine. Permission bits are the default
// 0777 before the umask.
std::error_code create_dir_all(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return ec;
  // create_directories reports success when a non-folder already stands at the path.
  if (!std::filesystem::is_directory(dir, ec)) return ec ? ec : std::make_error_code(std::errc::not_a_directory);
  return {};
}

}  // namespace

std::error_code ensure_model_kind_dirs(const std::filesystem::path& models) {
  for (auto kind : {LocalModelKind::Chat, LocalModelKind::Embedding, LocalModelKind::Image})
    if (auto ec = create_dir_all(models / std::string(kind_dir_name(kind)))) return ec;
  return {};
}

std::expected<std::filesystem::path, error::CommandError> models_dir(const std::filesystem::path& data_dir) {
  const auto dir = data_dir / "models";
  if (auto ec = create_dir_all(dir))
    return std::unexpected(error::CommandError::internal(fmt::format("mkdir models dir: {}", ec.message())));
  if (auto ec = ensure_model_kind_dirs(dir))
    return std::unexpected(error::CommandError::internal(fmt::format("mkdir model kind dirs: {}", ec.message())));
  return dir;
}

std::expected<std::filesystem::path, error::CommandError> models_kind_dir(const std::filesystem::path& data_dir,
                                                                          LocalModelKind kind) {
  auto root = models_dir(data_dir);
  if (!root) return root;
  const auto name = kind_dir_name(kind);
  auto dir = *root / std::string(name);
  if (auto ec = create_dir_all(dir))
    return std::unexpected(error::CommandError::internal(fmt::format("mkdir {} models dir: {}", name, ec.message())));
  return dir;
}

}  // namespace pelk_lib::llm::registry
