// The process-wide application state and the slot through which handlers reach it. The
// state itself is built by the setup hook once the owning subsystems exist; until it is
// handed over, commands that need it fail their argument step.
#pragma once

#include <memory>
#include <mutex>

namespace pelk_lib::state {

struct AppState;

// Holds the shared AppState once start-up has built it; read from any thread.
class StateManager {
 public:
  void manage(std::shared_ptr<AppState> state) {
    std::lock_guard lock(mu_);
    state_ = std::move(state);
  }
  std::shared_ptr<AppState> get() const {
    std::lock_guard lock(mu_);
    return state_;
  }

 private:
  mutable std::mutex mu_;
  std::shared_ptr<AppState> state_;
};

}  // namespace pelk_lib::state
