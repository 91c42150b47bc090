// The synchronous commands whose bodies exist already: runtime capabilities and
// correlation ids, renderer error reports and the assistant-done notification. The command
// table names them as the bodies of their commands.
#pragma once

#include "ipc/dispatcher.h"

namespace pelk_lib::commands {

ipc::Outcome runtime_capabilities(const ipc::CommandContext& ctx);
ipc::Outcome runtime_correlation_id(const ipc::CommandContext& ctx);
ipc::Outcome report_renderer_error(const ipc::CommandContext& ctx);
ipc::Outcome assistant_done_notification_show(const ipc::CommandContext& ctx);

}  // namespace pelk_lib::commands
