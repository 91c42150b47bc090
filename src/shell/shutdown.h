// The cleanup that runs once before the process exits (stop running generations, release
// the local model runtime), and the exit-cleanup state that makes sure it runs only once
// whichever exit path gets there first.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace pelk_lib::shell {

// 0 idle, 1 cleanup running, 2 cleanup finished; moves only forward.
class ExitCleanup {
 public:
  enum : std::uint8_t { kIdle = 0, kRunning = 1, kFinished = 2 };
  // True for the one caller that moves the state from idle to running.
  bool try_begin() {
    std::uint8_t expected = kIdle;
    return state_.compare_exchange_strong(expected, kRunning, std::memory_order_acq_rel, std::memory_order_acquire);
  }
  void finish() { state_.store(kFinished, std::memory_order_release); }
  std::uint8_t load() const { return state_.load(std::memory_order_acquire); }

 private:
  std::atomic<std::uint8_t> state_{kIdle};
};

// One named step of the cleanup. Steps are added by the subsystems that own something to
// release, in the order they must run.
struct ShutdownStep {
  std::string name;
  std::function<void()> run;
};

class ShutdownSteps {
 public:
  void add(ShutdownStep step) {
    std::lock_guard lock(mu_);
    steps_.push_back(std::move(step));
  }
  std::vector<ShutdownStep> snapshot() const {
    std::lock_guard lock(mu_);
    return steps_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<ShutdownStep> steps_;
};

// Runs the steps in order, each on a thread of its own. A step that has not finished
// within `limit` is logged and left behind, so that a hung step cannot keep the
// application from quitting. Logs the start and completion lines.
void shutdown_before_process_exit(const std::vector<ShutdownStep>& steps, std::chrono::milliseconds limit);

inline constexpr std::chrono::milliseconds kShutdownStepLimit{10'000};

}  // namespace pelk_lib::shell
