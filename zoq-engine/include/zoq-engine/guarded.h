// A value behind its own read-write lock: the shape of every mutable structure of the engine
// (registries, table fields, the session state), so that no field is reachable without its lock.
#pragma once

#include <mutex>
#include <shared_mutex>
#include <type_traits>
#include <utility>

namespace zoq_engine {

template <class T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  // Runs `f(const T&)` under the shared lock and returns what it returns.
  template <class F>
  auto read(F&& f) const -> std::invoke_result_t<F&, const T&> {
    std::shared_lock lock(mu_);
    return f(value_);
  }
  // Runs `f(T&)` under the exclusive lock.
  template <class F>
  auto write(F&& f) -> std::invoke_result_t<F&, T&> {
    std::unique_lock lock(mu_);
    return f(value_);
  }
  T copy() const {
    std::shared_lock lock(mu_);
    return value_;
  }
  void replace(T value) {
    std::unique_lock lock(mu_);
    value_ = std::move(value);
  }

  // For the few places that must hold two locks in the documented order.
  std::shared_mutex& mutex() const { return mu_; }
  T& unsafe_value() { return value_; }
  const T& unsafe_value() const { return value_; }

 private:
  mutable std::shared_mutex mu_;
  T value_{};
};

}  // namespace zoq_engine
