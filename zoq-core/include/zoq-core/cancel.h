// The engine's cancellation flag, shared between the engine and every statement it runs.
// Statement execution checks it at its steps and ends with QueryCancelled once it is set.
#pragma once

#include <atomic>
#include <expected>
#include <memory>
#include <string_view>

#include "zoq-core/debug_text.h"

namespace zoq_core::cancel {

// The error a set flag reports; the SQL layer maps it to its cancelled error (57014).
struct QueryCancelled {
  static constexpr std::string_view kText = "canceling statement due to user request";
  std::string_view display() const { return kText; }
  friend bool operator==(const QueryCancelled&, const QueryCancelled&) = default;
};

inline void debug_fmt(debug_text::Formatter& f, const QueryCancelled&) { f.unit("QueryCancelled"); }

class CancellationToken {
 public:
  // A fresh flag, not set. Copies share it.
  CancellationToken() : flag_(std::make_shared<std::atomic<bool>>(false)) {}

  // One acquire load: cheap enough for every step of execution.
  std::expected<void, QueryCancelled> check() const {
    if (flag_->load(std::memory_order_acquire)) return std::unexpected(QueryCancelled{});
    return {};
  }

  // Sets the flag for every copy; later checks on any of them fail. Safe from any thread.
  void cancel() const { flag_->store(true, std::memory_order_release); }

 private:
  std::shared_ptr<std::atomic<bool>> flag_;
};

}  // namespace zoq_core::cancel
