// MERGE pair rows: what goes into a spilled pair comes back out, and a damaged document id is
// reported instead of pairing a wrong row.
#include <gtest/gtest.h>

#include "../src/sql/dml/merge_pairs.h"
#include "zoq-core/debug_text.h"

namespace zoq_engine::sql::dml {
namespace {

using zoq_core::debug_text::to_debug_string;

const std::vector<std::string> kTarget{"t.id", "t.v"};
const std::vector<std::string> kSource{"s.id", "s.w"};

TEST(MergePairs, RoundTripKeepsIdsAndValues) {
  EXPECT_EQ(merge_pair_schema(kTarget, kSource),
            (std::vector<std::string>{"__zoq_merge_pair_doc_id", "__zoq_merge_target_0", "__zoq_merge_target_1",
                                      "__zoq_merge_source_0", "__zoq_merge_source_1"}));
  const Row target{{"t.id", Value::integer(1)}, {"t.v", Value::str("x")}};
  const Row source{{"s.id", Value::integer(1)}};
  const std::uint64_t max_id = UINT64_MAX;
  auto pair = encode_merge_pair(true, max_id, target, source, kTarget, kSource);
  EXPECT_EQ(pair.at("__zoq_merge_pair_doc_id").as_str(), "18446744073709551615");
  auto decoded = decode_merge_pair(pair, kTarget, kSource);
  ASSERT_TRUE(decoded) << decoded.error().to_string();
  EXPECT_EQ(decoded->doc_id, max_id);
  EXPECT_TRUE(decoded->decoded);
  EXPECT_EQ(to_debug_string(decoded->target), to_debug_string(target));
  // A source column the row lacks comes back as NULL.
  EXPECT_TRUE(decoded->source.at("s.w").is_null());
  EXPECT_EQ(decoded->source.at("s.id").as_int(), 1);

  auto unmatched = decode_merge_pair(encode_merge_pair(false, 7, {}, source, kTarget, kSource), kTarget, kSource);
  ASSERT_TRUE(unmatched);
  EXPECT_FALSE(unmatched->doc_id);
  EXPECT_TRUE(unmatched->target.at("t.id").is_null());
  EXPECT_TRUE(unmatched->target.at("t.v").is_null());
}

TEST(MergePairs, DamagedDocumentIdsAreRefused) {
  struct Case {
    Value id;
    std::string message;
  };
  const Case cases[] = {
      {Value::str(""), "internal error: invalid spilled MERGE document id ``: cannot parse integer from empty string"},
      {Value::str("12a"), "internal error: invalid spilled MERGE document id `12a`: invalid digit found in string"},
      {Value::str("18446744073709551616"),
       "internal error: invalid spilled MERGE document id `18446744073709551616`: number too large to fit in target type"},
      {Value::integer(3), "internal error: invalid spilled MERGE document id value Int(3)"},
  };
  for (const auto& c : cases) {
    Row pair{{"__zoq_merge_pair_doc_id", c.id}};
    auto decoded = decode_merge_pair(pair, kTarget, kSource);
    ASSERT_FALSE(decoded) << c.message;
    EXPECT_EQ(decoded.error().to_string(), c.message);
  }
  Row plus{{"__zoq_merge_pair_doc_id", Value::str("+5")}};
  auto decoded = decode_merge_pair(plus, kTarget, kSource);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->doc_id, 5u);
  EXPECT_EQ(merge_source_index_row(12).at("source_index").as_str(), "12");
}

}  // namespace
}  // namespace zoq_engine::sql::dml
