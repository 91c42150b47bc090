#include "compiler/stack_guard.h"

#include <pthread.h>

#include <cstddef>
#include <cstdint>

namespace zoq_sql::compiler {

namespace {

// What is left for the frames between two checks and for the error path itself.
constexpr std::uintptr_t kReserveBytes = std::uintptr_t{256} << 10;

// The lowest address this thread's frames may reach before the check refuses; 0 when the
// stack bounds are unknown (no check is made then).
std::uintptr_t stack_floor() {
  thread_local std::uintptr_t floor = [] {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return std::uintptr_t{0};
    void* low = nullptr;
    std::size_t size = 0;
    const bool ok = pthread_attr_getstack(&attr, &low, &size) == 0;
    pthread_attr_destroy(&attr);
    if (!ok || size <= kReserveBytes) return std::uintptr_t{0};
    return reinterpret_cast<std::uintptr_t>(low) + kReserveBytes;
  }();
  return floor;
}

}  // namespace

error::SQLResult<void> check_stack_depth() {
  const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  if (here < stack_floor()) {
    return std::unexpected(error::SQLError::unsupported("stack depth limit exceeded: the statement nests too deeply"));
  }
  return {};
}

}  // namespace zoq_sql::compiler
