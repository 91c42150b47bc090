// The synchronous commands whose bodies exist already: runtime capabilities and
// correlation ids, renderer error reports and the assistant-done notification.
#pragma once

#include "ipc/dispatcher.h"

namespace pelk_lib::commands {

// Replaces the placeholders of these commands in the dispatcher with their bodies.
void register_shell_commands(ipc::Dispatcher& dispatcher);

}  // namespace pelk_lib::commands
