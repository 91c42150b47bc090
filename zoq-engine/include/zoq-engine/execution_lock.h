// The engine-wide re-entrant lock. Besides nesting per thread, it makes an open transaction
// the property of the thread that opened it: while a root transaction frame is open, other
// threads wait at the lock until that thread ends the transaction, so no caller can run inside
// (or commit, or roll back) another thread's transaction.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <thread>

namespace zoq_engine {

class ExecutionLock {
 public:
  void lock();
  void unlock();
  // True when the calling thread holds the lock.
  bool held_by_me() const;
  // Marks the transaction now open as the calling thread's (called with the lock held), or
  // none when the transaction ended; waiting threads are woken on the change.
  void set_transaction_owner(std::optional<std::thread::id> owner);
  std::optional<std::thread::id> transaction_owner() const;

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::thread::id owner_{};
  std::size_t count_ = 0;
  std::optional<std::thread::id> transaction_owner_;
};

// Scope guard over ExecutionLock.
class ExecutionGuard {
 public:
  explicit ExecutionGuard(ExecutionLock& lock) : lock_(lock) { lock_.lock(); }
  ~ExecutionGuard() { lock_.unlock(); }
  ExecutionGuard(const ExecutionGuard&) = delete;
  ExecutionGuard& operator=(const ExecutionGuard&) = delete;

 private:
  ExecutionLock& lock_;
};

}  // namespace zoq_engine
