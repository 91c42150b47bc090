#include "commands/updates.h"

namespace pelk_lib::commands::updates {

ipc::Outcome pelk_update_relaunch(const ipc::CommandContext& ctx) {
  ipc::AppHandle* app = ctx.args.app();
  if (!app) return error::CommandError::internal("failed to schedule Pelk relaunch: no running application");
  // Programs here are plain files rather than application bundles: the shell starts its
  // own executable again, which is the newly installed one after an update.
  app->request_restart();
  return ipc::Success{"null"};
}

}  // namespace pelk_lib::commands::updates
