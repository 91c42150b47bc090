#include "commands/shell_commands.h"

#include <cstdio>

#include "ipc/json_quote.h"
#include "services/notification.h"
#include "services/runtime_capabilities.h"
#include "services/runtime_values.h"
#include "zoq-core/log.h"

namespace pelk_lib::commands {

using ipc::CommandContext;
using ipc::Outcome;

Outcome runtime_capabilities(const CommandContext&) {
  return ipc::Success{services::runtime_capabilities::RuntimeCapabilities{}.to_json()};
}

Outcome runtime_correlation_id(const CommandContext& ctx) {
  auto id = services::runtime_values::correlation_id(*ctx.args.text("scope"));
  if (!id) return id.error();
  return ipc::Success{ipc::json_quote(*id)};
}

// The web renderer reports its own failures here so that they reach the logs.
Outcome report_renderer_error(const CommandContext& ctx) {
  const std::string& label = *ctx.args.text("label");
  const std::string& message = *ctx.args.text("message");
  zoq_core::log::error("pelk_lib::commands::persistence", "[renderer:{}] {}", label, message);
  std::fprintf(stderr, "[renderer:%s]\n%s\n", label.c_str(), message.c_str());
  return ipc::Success{"null"};
}

Outcome assistant_done_notification_show(const CommandContext& ctx) {
  auto shown = services::notification::assistant_done_notification_show(*ctx.args.text("title"), *ctx.args.text("body"));
  if (!shown) return shown.error();
  return ipc::Success{"null"};
}

}  // namespace pelk_lib::commands
