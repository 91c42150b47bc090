#include "shell/shutdown.h"

#include <condition_variable>
#include <exception>
#include <thread>

#include "zoq-core/log.h"

namespace pelk_lib::shell {
namespace {

constexpr std::string_view kTarget = "pelk_lib::shutdown";

struct StepRun {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  std::string failure;
};

}  // namespace

void shutdown_before_process_exit(const std::vector<ShutdownStep>& steps, std::chrono::milliseconds limit) {
  zoq_core::log::info(kTarget, "[shutdown] native runtime cleanup started");
  for (const auto& step : steps) {
    auto run = std::make_shared<StepRun>();
    // Detached: a hung step must not hold the process at exit either.
    std::thread([run, fn = step.run] {
      std::string failure;
      try {
        fn();
      } catch (const std::exception& e) {
        failure = e.what();
      } catch (...) {
        failure = "unknown failure";
      }
      std::lock_guard lock(run->mu);
      run->done = true;
      run->failure = std::move(failure);
      run->cv.notify_all();
    }).detach();
    std::unique_lock lock(run->mu);
    if (!run->cv.wait_for(lock, limit, [&] { return run->done; })) {
      zoq_core::log::error(kTarget, "[shutdown] step {} did not finish within {} ms; continuing", step.name,
                           limit.count());
    } else if (!run->failure.empty()) {
      zoq_core::log::error(kTarget, "native runtime shutdown task failed error={}", run->failure);
    }
  }
  zoq_core::log::info(kTarget, "[shutdown] native runtime cleanup completed");
}

}  // namespace pelk_lib::shell
