// Unicode helpers of text analysis: characters (scalar values) and their byte offsets, the
// White_Space property, full lowercase and the compatibility decomposition of one character.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zoq_analysis::text {

// The Unicode White_Space property.
constexpr bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The characters of `s` (a malformed byte reads as U+FFFD).
std::u32string decode(std::string_view s);
std::string encode(std::u32string_view s);
// The number of characters of `s`.
std::size_t char_count(std::string_view s);
// The byte offset of every character of `s`, then the byte length of `s`.
std::vector<std::size_t> char_offsets(std::string_view s);
// The byte length of the character starting at byte `pos` (at least 1).
std::size_t char_len_at(std::string_view s, std::size_t pos);

// The non-empty pieces of `s` between White_Space characters, as views into `s`.
std::vector<std::string_view> split_white_space(std::string_view s);

// Default full lowercase mapping (SpecialCasing, Final_Sigma; no language tailoring).
std::string lowercase(std::string_view s);
// The NFKD form of one character, as UTF-8.
std::string nfkd(char32_t c);

}  // namespace zoq_analysis::text
