#include "zoq-core/hash.h"

#include <fmt/format.h>

#include "zoq-core/utf8.h"

namespace zoq_core::hash {
namespace {

template <class F>
void for_each_utf16_unit(std::string_view s, F&& f) {
  std::size_t pos = 0;
  char32_t cp;
  while (utf8::next(s, pos, cp)) {
    if (cp >= 0x10000) {
      const char32_t v = cp - 0x10000;
      f(static_cast<std::uint16_t>(0xD800 + (v >> 10)));
      f(static_cast<std::uint16_t>(0xDC00 + (v & 0x3FF)));
    } else {
      f(static_cast<std::uint16_t>(cp));
    }
  }
}

}  // namespace

std::uint32_t fnv1a32_utf16(std::string_view utf8) {
  std::uint32_t h = kFnv32Offset;
  for_each_utf16_unit(utf8, [&](std::uint16_t u) { h = (h ^ u) * kFnv32Prime; });
  return h;
}

std::size_t utf16_length(std::string_view utf8) {
  std::size_t n = 0;
  for_each_utf16_unit(utf8, [&](std::uint16_t) { ++n; });
  return n;
}

std::string utf16_fingerprint(std::string_view utf8) {
  return fmt::format("{}:{:08x}", utf16_length(utf8), fnv1a32_utf16(utf8));
}

}  // namespace zoq_core::hash
