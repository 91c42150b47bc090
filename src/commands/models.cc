#include "commands/models.h"

#include "ipc/json_quote.h"
#include "services/model_management.h"

namespace pelk_lib::commands::models {

ipc::Outcome models_dir_path(const ipc::CommandContext& ctx) {
  auto path = services::model_management::models_dir_path(
      ctx.args.app(), ctx.args.record<llm::registry::LocalModelKind>("kind"));
  if (!path) return std::move(path.error());
  return ipc::Success{ipc::json_quote(*path)};
}

}  // namespace pelk_lib::commands::models
