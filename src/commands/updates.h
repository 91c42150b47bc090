// The update command that restarts the application so that a newly installed version runs.
#pragma once

#include "ipc/dispatcher.h"

namespace pelk_lib::commands::updates {

// "pelk_update_relaunch": asks the shell for a restart and answers null; the process then
// runs its shutdown and starts again.
ipc::Outcome pelk_update_relaunch(const ipc::CommandContext& ctx);

}  // namespace pelk_lib::commands::updates
