// FNV-1a hashes in the widths and input symbol sizes the stored forms use.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zoq_core::hash {

inline constexpr std::uint64_t kFnv64Offset = 0xcbf29ce484222325ULL;
inline constexpr std::uint64_t kFnv64Prime = 0x100000001b3ULL;
inline constexpr std::uint32_t kFnv32Offset = 0x811c9dc5U;
inline constexpr std::uint32_t kFnv32Prime = 16777619U;

// Folds one byte into a running 64-bit FNV-1a hash.
constexpr std::uint64_t fnv1a64_step(std::uint64_t h, std::uint8_t byte) {
  return (h ^ byte) * kFnv64Prime;
}

// Folds a whole 64-bit word into the hash in one step (xor, then one multiplication).
constexpr std::uint64_t fnv1a64_step_word(std::uint64_t h, std::uint64_t word) {
  return (h ^ word) * kFnv64Prime;
}

constexpr std::uint64_t fnv1a64(std::string_view bytes, std::uint64_t h = kFnv64Offset) {
  for (unsigned char c : bytes) h = fnv1a64_step(h, c);
  return h;
}

constexpr std::uint32_t fnv1a32(std::string_view bytes, std::uint32_t h = kFnv32Offset) {
  for (unsigned char c : bytes) h = (h ^ c) * kFnv32Prime;
  return h;
}

// 32-bit FNV-1a with 16-bit input symbols: each UTF-16 code unit is xor-ed in whole.
// For ASCII text this equals fnv1a32 over the bytes. Invalid UTF-8 sequences count as
// U+FFFD, as a decoder that replaces them would hand them to the page.
std::uint32_t fnv1a32_utf16(std::string_view utf8);

// Number of UTF-16 code units of a UTF-8 text (invalid sequences count as one unit each).
std::size_t utf16_length(std::string_view utf8);

// "<utf-16 length>:<8 lower-case hex digits of fnv1a32_utf16>", the stable fingerprint
// that the UI computes the same way.
std::string utf16_fingerprint(std::string_view utf8);

}  // namespace zoq_core::hash
