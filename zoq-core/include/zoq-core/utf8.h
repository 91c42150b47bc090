// Minimal UTF-8 decoding shared by the hashing and text helpers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zoq_core::utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;

// Decodes the code point at `pos` and advances `pos` past it. A malformed or truncated
// sequence yields U+FFFD and advances by one byte (the maximal-subpart rule is not needed
// by any caller). Returns false at the end of the input.
bool next(std::string_view s, std::size_t& pos, char32_t& cp);

// Appends the UTF-8 encoding of `cp` (surrogates and values past U+10FFFF become U+FFFD).
void append(std::string& out, char32_t cp);

// True when the whole text is well-formed UTF-8.
bool valid(std::string_view s);

}  // namespace zoq_core::utf8
