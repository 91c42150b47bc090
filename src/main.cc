// Process entry of the desktop application.
#include <cstring>

#include "shell/window.h"
#include "zoq-core/log.h"

int main(int argc, char** argv) {
  zoq_core::log::init_from_env();
  pelk_lib::shell::RunOptions options;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--exit-after-load") == 0) options.exit_after_load = true;
  }
  zoq_core::log::info("pelk_lib::run", "[startup] Pelk {} ({})", PELK_VERSION, PELK_CHANNEL);
  return pelk_lib::shell::run_window(argc, argv, options);
}
