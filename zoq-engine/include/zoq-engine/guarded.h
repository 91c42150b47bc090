// A value behind its own read-write lock: the shape of every mutable structure of the engine
// (registries, table fields, the session state), so that no field is reachable without its lock.
#pragma once

#include <cstdint>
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

// A guarded value that counts its changes, so that what was derived from it can tell whether
// it still holds: the count is read under the shared lock and moves under the exclusive one.
template <class T>
class VersionedGuarded {
 public:
  VersionedGuarded() = default;
  VersionedGuarded(const VersionedGuarded&) = delete;
  VersionedGuarded& operator=(const VersionedGuarded&) = delete;

  template <class F>
  auto read(F&& f) const -> std::invoke_result_t<F&, const T&> {
    std::shared_lock lock(mu_);
    return f(value_);
  }
  // Runs `f(const T&, version)` under the shared lock.
  template <class F>
  auto read_versioned(F&& f) const -> std::invoke_result_t<F&, const T&, std::uint64_t> {
    std::shared_lock lock(mu_);
    return f(value_, version_);
  }
  template <class F>
  auto write(F&& f) -> std::invoke_result_t<F&, T&> {
    std::unique_lock lock(mu_);
    ++version_;
    return f(value_);
  }
  T copy() const {
    std::shared_lock lock(mu_);
    return value_;
  }
  void replace(T value) {
    std::unique_lock lock(mu_);
    ++version_;
    value_ = std::move(value);
  }
  std::uint64_t version() const {
    std::shared_lock lock(mu_);
    return version_;
  }

 private:
  mutable std::shared_mutex mu_;
  T value_{};
  std::uint64_t version_ = 0;
};

}  // namespace zoq_engine
