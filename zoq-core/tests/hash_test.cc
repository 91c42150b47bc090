#include "zoq-core/hash.h"

#include <gtest/gtest.h>

namespace zoq_core::hash {
namespace {

TEST(Fnv, KnownVectors) {
  // Published FNV-1a test vectors.
  EXPECT_EQ(fnv1a64(""), 0xcbf29ce484222325ULL);
  EXPECT_EQ(fnv1a64("a"), 0xaf63dc4c8601ec8cULL);
  EXPECT_EQ(fnv1a64("foobar"), 0x85944171f73967e8ULL);
  EXPECT_EQ(fnv1a32(""), 0x811c9dc5U);
  EXPECT_EQ(fnv1a32("a"), 0xe40c292cU);
  EXPECT_EQ(fnv1a32("foobar"), 0xbf9cf968U);
}

TEST(Fnv, Utf16UnitsAreHashedWhole) {
  // ASCII: the same as hashing the bytes.
  EXPECT_EQ(fnv1a32_utf16("foobar"), fnv1a32("foobar"));
  // "é" is one unit 0x00E9, not the two UTF-8 bytes.
  EXPECT_EQ(fnv1a32_utf16("\xC3\xA9"), (0x811c9dc5U ^ 0xE9U) * 16777619U);
  // U+1F600 is the surrogate pair D83D DE00.
  const std::uint32_t h1 = (0x811c9dc5U ^ 0xD83DU) * 16777619U;
  EXPECT_EQ(fnv1a32_utf16("\xF0\x9F\x98\x80"), (h1 ^ 0xDE00U) * 16777619U);
}

TEST(Fnv, Fingerprint) {
  EXPECT_EQ(utf16_fingerprint(""), "0:811c9dc5");
  EXPECT_EQ(utf16_fingerprint("a"), "1:e40c292c");
  // One astral character is two UTF-16 code units; the hash is zero-padded to 8 digits.
  const std::string emoji = utf16_fingerprint("\xF0\x9F\x98\x80");
  EXPECT_TRUE(emoji.starts_with("2:")) << emoji;
  EXPECT_EQ(emoji.size(), 10u);
}

}  // namespace
}  // namespace zoq_core::hash
