#include "zoq-storage/block_max_index.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using zoq_storage::block_max_index::BlockMaxIndex;

std::vector<double> stored(const BlockMaxIndex& index, const char* table, const char* field,
                           const char* term) {
  auto view = index.block_maxes(table, field, term);
  if (!view) return {};
  return {view->begin(), view->end()};
}

TEST(BlockMaxIndex, RefusesZeroBlockSize) {
  auto index = BlockMaxIndex::create(0);
  ASSERT_FALSE(index);
  EXPECT_EQ(index.error().display(), "block-max block size must be greater than zero");
}

TEST(BlockMaxIndex, BlockOfAPostingPosition) {
  struct Case {
    std::size_t block_size, position, block;
  } cases[] = {
      {128, 0, 0}, {128, 127, 0}, {128, 128, 1}, {128, 255, 1}, {128, 256, 2}, {1, 7, 7}, {3, 5, 1},
  };
  for (const auto& c : cases) {
    auto index = BlockMaxIndex::create(c.block_size);
    ASSERT_TRUE(index);
    auto block = index->block_index_for(c.position);
    ASSERT_TRUE(block);
    EXPECT_EQ(*block, c.block) << "block size " << c.block_size << " position " << c.position;
  }
}

TEST(BlockMaxIndex, StoresAndReplacesMaxima) {
  auto index = BlockMaxIndex::create(128);
  ASSERT_TRUE(index);
  EXPECT_FALSE(index->block_maxes("t", "body", "cat"));

  ASSERT_TRUE(index->set_block_maxes("t", "body", "cat", {0.5, -0.0}));
  EXPECT_EQ(stored(*index, "t", "body", "cat"), (std::vector<double>{0.5, 0.0}));
  EXPECT_TRUE(std::signbit(stored(*index, "t", "body", "cat")[1]));

  ASSERT_TRUE(index->set_block_maxes("t", "body", "cat", {2.0}));
  EXPECT_EQ(stored(*index, "t", "body", "cat"), (std::vector<double>{2.0}));

  ASSERT_TRUE(index->set_block_maxes("t", "body", "dog", {}));
  auto empty = index->block_maxes("t", "body", "dog");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST(BlockMaxIndex, KeysDifferInEachPart) {
  auto index = BlockMaxIndex::create(128);
  ASSERT_TRUE(index);
  ASSERT_TRUE(index->set_block_maxes("a", "f", "x", {1.0}));
  ASSERT_TRUE(index->set_block_maxes("b", "f", "x", {2.0}));
  ASSERT_TRUE(index->set_block_maxes("a", "g", "x", {3.0}));
  ASSERT_TRUE(index->set_block_maxes("a", "f", "y", {4.0}));
  EXPECT_EQ(stored(*index, "a", "f", "x"), (std::vector<double>{1.0}));
  EXPECT_EQ(stored(*index, "b", "f", "x"), (std::vector<double>{2.0}));
  EXPECT_EQ(stored(*index, "a", "g", "x"), (std::vector<double>{3.0}));
  EXPECT_EQ(stored(*index, "a", "f", "y"), (std::vector<double>{4.0}));
  EXPECT_FALSE(index->block_maxes("b", "g", "y"));
}

TEST(BlockMaxIndex, RefusesInvalidMaximaAndKeepsTheEarlierList) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::vector<double> maxes;
    const char* shown;
  } cases[] = {
      {{0.5, -1.0}, "-1"},
      {{-0.0000001}, "-0.0000001"},
      {{1.0, inf, -1.0}, "inf"},
      {{-inf}, "-inf"},
      {{std::numeric_limits<double>::quiet_NaN()}, "NaN"},
      {{-2.5, std::numeric_limits<double>::quiet_NaN()}, "-2.5"},
      {{-1e20}, "-100000000000000000000"},
  };
  for (const auto& c : cases) {
    auto index = BlockMaxIndex::create(128);
    ASSERT_TRUE(index);
    ASSERT_TRUE(index->set_block_maxes("t", "body", "cat", {0.25}));
    auto refused = index->set_block_maxes("t", "body", "cat", c.maxes);
    ASSERT_FALSE(refused) << c.shown;
    EXPECT_EQ(refused.error().display(),
              std::string("block-max score must be finite and non-negative, got ") + c.shown);
    EXPECT_EQ(stored(*index, "t", "body", "cat"), (std::vector<double>{0.25}));
    // A refused first list stores nothing either.
    EXPECT_FALSE(index->set_block_maxes("t", "body", "new", c.maxes));
    EXPECT_FALSE(index->block_maxes("t", "body", "new"));
  }
}

}  // namespace
