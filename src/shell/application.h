// The desktop shell: the single-instance GTK application with its menu, the main window
// and its web view, the asset scheme, the IPC bridge to the dispatcher, events to the
// page, and the exit paths that run the shutdown cleanup once.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "context/app_context.h"

namespace pelk_lib::shell {

struct RunOptions {
  // Test hooks: quit once the page has loaded; or, after the load, run a script file as the
  // body of an async function in the page, print its JSON result, optionally save a
  // screenshot of the window, and quit.
  bool exit_after_load = false;
  std::optional<std::filesystem::path> automation_script;
  std::optional<std::filesystem::path> screenshot;
  // The command line as given and the executable as found at start-up: a restart starts
  // that file again (after an update, the newly installed one) with these arguments.
  std::vector<std::string> arguments;
  std::filesystem::path executable;
};

// Parses the options of the command line; unknown arguments are ignored.
RunOptions parse_run_options(int argc, char** argv);

// Builds the shell around `ctx` and runs its main loop on the calling thread until the
// application exits; returns the exit status.
int run_shell(context::AppContext ctx, const std::filesystem::path& data_dir, const RunOptions& options);

}  // namespace pelk_lib::shell
