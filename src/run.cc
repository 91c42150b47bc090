#include "run.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "context/app_context.h"
#include "shell/application.h"
#include "state/data_dir.h"
#include "zoq-core/log.h"

namespace pelk_lib {
namespace {

constexpr std::size_t kContextStack = 8 * 1024 * 1024;

struct ContextBuild {
  std::optional<std::expected<context::AppContext, std::string>> result;
};

// The context is large and built once; its own thread gives it a known, generous stack.
context::AppContext build_context_on_thread() {
  ContextBuild build;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  pthread_t thread;
  const int rc = pthread_create(
      &thread, &attr,
      +[](void* arg) -> void* {
        pthread_setname_np(pthread_self(), "pelk-context");
        static_cast<ContextBuild*>(arg)->result = context::build_context();
        return nullptr;
      },
      &build);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(rc));
    std::exit(101);
  }
  pthread_join(thread, nullptr);
  if (!build.result || !*build.result) {
    std::fprintf(stderr, "the generated context failed during its creation: %s\n",
                 build.result ? build.result->error().c_str() : "no result");
    std::exit(101);
  }
  return std::move(**build.result);
}

}  // namespace

int run(int argc, char** argv) {
  zoq_core::log::init_from_env();
  zoq_core::log::info("pelk_lib::run", "[startup] Pelk {} ({})", context::kVersion, context::kReleaseChannel);
  const shell::RunOptions options = shell::parse_run_options(argc, argv);
  context::AppContext ctx = build_context_on_thread();
  auto data_dir = state::resolve_data_dir(state::DataDirInputs::from_environment());
  if (!data_dir) {
    std::fprintf(stderr, "%s\n", data_dir.error().c_str());
    return 1;
  }
  zoq_core::log::info("pelk_lib::run", "[startup] data directory {}", data_dir->string());
  return shell::run_shell(std::move(ctx), *data_dir, options);
}

}  // namespace pelk_lib
