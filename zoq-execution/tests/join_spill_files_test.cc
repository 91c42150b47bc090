#include "zoq-execution/join/spill_files.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "zoq-execution/distinct.h"

#include "test_support.h"

namespace zoq_execution::testing {
namespace {

using join::DiskHashIndex;
using join::MatchFlags;

std::vector<std::uint64_t> matches(DiskHashIndex& idx, std::string_view key) {
  std::vector<std::uint64_t> out;
  auto r = idx.for_each_match(key, [&](std::uint64_t p) -> ExecStatus {
    out.push_back(p);
    return {};
  });
  EXPECT_TRUE(r) << r.error().to_string();
  EXPECT_EQ(r.value_or(false), !out.empty());
  return out;
}

TEST(DiskHashIndex, MatchesInInsertionOrderAndOnlyEqualKeys) {
  auto idx = DiskHashIndex::create();
  ASSERT_TRUE(idx);
  std::string big(20000, 'x');  // compared over several 8192-byte chunks
  std::string big2 = big;
  big2.back() = 'y';
  ASSERT_TRUE((*idx)->insert("a", 3));
  ASSERT_TRUE((*idx)->insert("bb", 1));
  ASSERT_TRUE((*idx)->insert("a", 7));
  ASSERT_TRUE((*idx)->insert(big, 5));
  ASSERT_TRUE((*idx)->insert("", 9));
  EXPECT_EQ(matches(**idx, "a"), (std::vector<std::uint64_t>{3, 7}));
  EXPECT_EQ(matches(**idx, "bb"), (std::vector<std::uint64_t>{1}));
  EXPECT_EQ(matches(**idx, big), (std::vector<std::uint64_t>{5}));
  EXPECT_TRUE(matches(**idx, big2).empty());
  EXPECT_EQ(matches(**idx, ""), (std::vector<std::uint64_t>{9}));
  EXPECT_TRUE(std::filesystem::exists((*idx)->directory() / "bucket-25"));  // the empty key's bucket 37
  EXPECT_TRUE((*idx)->directory().filename().string().starts_with("zoq-hash-join-"));
}

std::string file_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string le64(std::uint64_t v) {
  std::string s;
  for (int i = 0; i < 8; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
  return s;
}

TEST(DiskHashIndex, BucketFileHoldsRecordsBackToBack) {
  auto idx = DiskHashIndex::create();
  ASSERT_TRUE(idx);
  ASSERT_TRUE((*idx)->insert("", 9));
  ASSERT_TRUE((*idx)->insert("", 0x0102030405060708ULL));
  const auto bytes = file_bytes((*idx)->directory() / "bucket-25");
  EXPECT_EQ(bytes, le64(0) + le64(9) + le64(0) + le64(0x0102030405060708ULL));
}

// Thousands of keys of many lengths in one bucket: the probe runs across many buffer refills,
// and skips over keys longer than a buffer, yet finds exactly each key's positions.
TEST(DiskHashIndex, CrowdedBucketSpanningManyBuffers) {
  auto idx = DiskHashIndex::create();
  ASSERT_TRUE(idx);
  const unsigned target = distinct::bucket_of("seed");
  std::map<std::string, std::vector<std::uint64_t>> want;
  std::vector<std::string> keys;
  for (int i = 0; keys.size() < 600; ++i) {
    std::string k = std::to_string(i) + std::string(static_cast<std::size_t>(i % 37), 'k');
    if (i % 97 == 0) k += std::string(9000, 'L');  // longer than the read buffer
    if (distinct::bucket_of(k) == target) keys.push_back(std::move(k));
  }
  std::uint64_t pos = 0;
  for (int round = 0; round < 3; ++round)
    for (const auto& k : keys) {
      ASSERT_TRUE((*idx)->insert(k, pos));
      want[k].push_back(pos++);
    }
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator((*idx)->directory())) ++files;
  EXPECT_EQ(files, 1u);
  for (const auto& [k, positions] : want) EXPECT_EQ(matches(**idx, k), positions) << k.substr(0, 20);
  std::string absent = keys.front() + "?";
  while (distinct::bucket_of(absent) != target) absent += "?";
  EXPECT_TRUE(matches(**idx, absent).empty());
}

TEST(DiskHashIndex, CallbackErrorEndsTheProbe) {
  auto idx = DiskHashIndex::create();
  ASSERT_TRUE(idx);
  ASSERT_TRUE((*idx)->insert("k", 1));
  ASSERT_TRUE((*idx)->insert("k", 2));
  int calls = 0;
  auto r = (*idx)->for_each_match("k", [&](std::uint64_t) -> ExecStatus {
    ++calls;
    return physical::exec_fail("stop");
  });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "stop");
  EXPECT_EQ(calls, 1);
}

TEST(DiskHashIndex, CorruptBucketsAreReported) {
  // Record of key "k": 8-byte length, 1 key byte, 8-byte position = 17 bytes.
  struct Case {
    std::uintmax_t cut;
    std::string want;
  } cases[] = {
      {4, "truncated join spill record while attempting to read hash key length"},
      {8, "join hash key length 1 exceeds remaining bucket record bytes"},
      {12, "join hash key length 1 exceeds remaining bucket record bytes"},
      {16, "join hash key length 1 exceeds remaining bucket record bytes"},
  };
  for (const auto& c : cases) {
    auto idx = DiskHashIndex::create();
    ASSERT_TRUE(idx);
    ASSERT_TRUE((*idx)->insert("k", 1));
    std::filesystem::path file;
    for (const auto& e : std::filesystem::directory_iterator((*idx)->directory())) file = e.path();
    std::filesystem::resize_file(file, c.cut);
    auto r = (*idx)->for_each_match("k", [](std::uint64_t) -> ExecStatus { return {}; });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.want);
  }
}

TEST(DiskHashIndex, DirectoryGoesWithTheIndex) {
  const auto before = temp_entries();
  {
    auto idx = DiskHashIndex::create();
    ASSERT_TRUE(idx);
    for (int i = 0; i < 200; ++i) ASSERT_TRUE((*idx)->insert(std::to_string(i), i));
  }
  EXPECT_EQ(temp_entries(), before);
}

TEST(MatchFlags, MarksAndBounds) {
  auto f = MatchFlags::create(3);
  ASSERT_TRUE(f);
  EXPECT_FALSE(*f->is_marked(0));
  ASSERT_TRUE(f->mark(2));
  ASSERT_TRUE(f->mark(2));
  EXPECT_TRUE(*f->is_marked(2));
  EXPECT_FALSE(*f->is_marked(1));
  EXPECT_EQ(f->mark(3).error().message(), "join match flag 3 is outside 0..3");
  EXPECT_EQ(f->is_marked(3).error().message(), "join match flag 3 is outside 0..3");
  auto empty = MatchFlags::create(0);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->is_marked(0).error().message(), "join match flag 0 is outside 0..0");
}

}  // namespace
}  // namespace zoq_execution::testing
