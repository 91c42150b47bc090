#include "commands/shell_commands.h"

#include <cstdio>

#include "ipc/json_quote.h"
#include "services/notification.h"
#include "services/runtime_capabilities.h"
#include "services/runtime_values.h"
#include "zoq-core/log.h"

namespace pelk_lib::commands {
namespace {

using ipc::CommandContext;
using ipc::Outcome;

Outcome runtime_capabilities(const CommandContext&) {
  return ipc::Success{services::runtime_capabilities::RuntimeCapabilities{}.to_json()};
}

Outcome runtime_correlation_id(const CommandContext& ctx) {
  auto scope = ctx.take_text("scope");
  if (!scope) return scope.error();
  auto id = services::runtime_values::correlation_id(**scope);
  if (!id) return id.error();
  return ipc::Success{ipc::json_quote(*id)};
}

// The web renderer reports its own failures here so that they reach the logs.
Outcome report_renderer_error(const CommandContext& ctx) {
  auto label = ctx.take_text("label");
  if (!label) return label.error();
  auto message = ctx.take_text("message");
  if (!message) return message.error();
  zoq_core::log::error("pelk_lib::commands::persistence", "[renderer:{}] {}", **label, **message);
  std::fprintf(stderr, "[renderer:%s]\n%s\n", (*label)->c_str(), (*message)->c_str());
  return ipc::Success{"null"};
}

Outcome assistant_done_notification_show(const CommandContext& ctx) {
  auto title = ctx.take_text("title");
  if (!title) return title.error();
  auto body = ctx.take_text("body");
  if (!body) return body.error();
  auto shown = services::notification::assistant_done_notification_show(**title, **body);
  if (!shown) return shown.error();
  return ipc::Success{"null"};
}

}  // namespace

void register_shell_commands(ipc::Dispatcher& d) {
  d.add("runtime_capabilities", ipc::Mode::Sync, runtime_capabilities);
  d.add("runtime_correlation_id", ipc::Mode::Sync, runtime_correlation_id);
  d.add("report_renderer_error", ipc::Mode::Sync, report_renderer_error);
  d.add("assistant_done_notification_show", ipc::Mode::Sync, assistant_done_notification_show);
}

}  // namespace pelk_lib::commands
