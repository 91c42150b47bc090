// The process: logging, the built-in context built on its own thread, and the shell.
#pragma once

namespace pelk_lib {

// Installs logging, builds the built-in application context on a thread with an 8 MiB
// stack, resolves the data directory and runs the shell until the application exits.
// Returns the exit status; a context that cannot be built ends the process with 101.
int run(int argc, char** argv);

}  // namespace pelk_lib
