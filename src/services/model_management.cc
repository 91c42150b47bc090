#include "services/model_management.h"

#include "llm/models_dir.h"
#include "state/data_dir.h"
#include "zoq-core/utf8.h"

namespace pelk_lib::services::model_management {
namespace {

std::string lossy_text(const std::filesystem::path& p) {
  const std::string& raw = p.native();
  if (zoq_core::utf8::valid(raw)) return raw;
  std::string out;
  std::size_t pos = 0;
  char32_t cp = 0;
  while (zoq_core::utf8::next(raw, pos, cp)) zoq_core::utf8::append(out, cp);
  return out;
}

}  // namespace

std::expected<std::string, error::CommandError> models_dir_path(ipc::AppHandle*,
                                                                std::optional<llm::registry::LocalModelKind> kind) {
  auto data_dir = state::resolve_data_dir(state::DataDirInputs::from_environment());
  if (!data_dir) return std::unexpected(error::CommandError::internal(data_dir.error()));
  auto dir = kind ? llm::registry::models_kind_dir(*data_dir, *kind) : llm::registry::models_dir(*data_dir);
  if (!dir) return std::unexpected(std::move(dir.error()));
  return lossy_text(*dir);
}

}  // namespace pelk_lib::services::model_management
