#include "zoq-core/ids.h"

#include <gtest/gtest.h>

#include <set>

namespace zoq_core::ids {
namespace {

TEST(Ids, ShapeAndAlphabet) {
  std::set<std::string> seen;
  std::set<char> chars;
  for (int i = 0; i < 2000; ++i) {
    const std::string id = new_id();
    ASSERT_EQ(id.size(), 21u);
    for (char c : id) {
      ASSERT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-') << id;
      chars.insert(c);
    }
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 2000u);
  // 42,000 draws from 64 symbols: every symbol appears.
  EXPECT_EQ(chars.size(), 64u);
}

TEST(Ids, Prefix) {
  const std::string id = new_prefixed_id("ing_");
  EXPECT_EQ(id.size(), 25u);
  EXPECT_TRUE(id.starts_with("ing_"));
}

TEST(Clock, UnixMillis) {
  const auto t = clock::unix_millis();
  EXPECT_GT(t, 1'700'000'000'000LL);  // after Nov 2023
  EXPECT_LT(t, 4'102'444'800'000LL);  // before 2100
}

}  // namespace
}  // namespace zoq_core::ids
