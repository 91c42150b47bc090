// The HTTP Range grammar the media schemes accept: one byte range per request, in the
// offset, open-ended or suffix form; anything else is answered 416 rather than guessed at.
#pragma once

#include <cstdint>
#include <string_view>

namespace pelk_lib::media {

struct ByteRange {
  enum class Outcome { None, Range, Unsatisfiable };
  Outcome outcome = Outcome::None;
  // Inclusive byte offsets; meaningful only for Outcome::Range, where first <= last < total.
  std::uint64_t first = 0;
  std::uint64_t last = 0;

  static ByteRange none() { return {}; }
  static ByteRange unsatisfiable() { return {Outcome::Unsatisfiable, 0, 0}; }
  static ByteRange range(std::uint64_t first, std::uint64_t last) { return {Outcome::Range, first, last}; }
  bool operator==(const ByteRange&) const = default;
};

// True when every byte is a tab or in 32..126: the precondition of parse_byte_range.
bool is_visible_ascii_header(std::string_view value);

// Parses a Range header value (already known to be visible ASCII) against a content of
// `total` bytes.
ByteRange parse_byte_range(std::string_view value, std::uint64_t total);

}  // namespace pelk_lib::media
