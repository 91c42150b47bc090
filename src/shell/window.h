// The desktop window: a GTK window holding a WebKit web view that shows the embedded UI
// through the "pelk" URI scheme.
#pragma once

namespace pelk_lib::shell {

struct RunOptions {
  // Quit once the page has finished loading; used to check the install-build-window chain.
  bool exit_after_load = false;
};

// Runs the window's main loop on the calling thread; returns the process exit code.
int run_window(int argc, char** argv, const RunOptions& options);

}  // namespace pelk_lib::shell
