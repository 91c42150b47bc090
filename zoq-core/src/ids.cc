#include "zoq-core/ids.h"

#include <sys/random.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

namespace zoq_core::ids {
namespace {
constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-";
static_assert(kAlphabet.size() == 64);
}  // namespace

void os_random_bytes(void* out, std::size_t n) {
  auto* p = static_cast<unsigned char*>(out);
  while (n > 0) {
    const ssize_t got = getrandom(p, n, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      // Without an OS random source no id or key can be made safely.
      std::abort();
    }
    p += got;
    n -= static_cast<std::size_t>(got);
  }
}

std::string new_id() {
  unsigned char bytes[kIdLength];
  os_random_bytes(bytes, sizeof bytes);
  std::string id(kIdLength, '\0');
  // 64 symbols: the low six bits of each byte are uniform.
  for (std::size_t i = 0; i < kIdLength; ++i) id[i] = kAlphabet[bytes[i] & 63];
  return id;
}

std::string new_prefixed_id(std::string_view prefix) {
  std::string id(prefix);
  id += new_id();
  return id;
}

}  // namespace zoq_core::ids

namespace zoq_core::clock {

std::int64_t unix_millis() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace zoq_core::clock
