#include "zoq-execution/spill/indexed.h"

#include <bit>
#include <cmath>
#include <limits>

#include "test_support.h"

namespace zoq_execution::testing {
namespace {

using spill::IndexedSpill;
using spill::format::indexed::decode_row;
using spill::format::indexed::encode_row;
using zoq_core::types::decimal::DecimalValue;
using zoq_core::types::temporal::TemporalValue;

TEST(IndexedSpill, EmptySpillRefusesRowZero) {
  auto s = IndexedSpill::create();
  ASSERT_TRUE(s);
  auto r = s->get(0);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "indexed spill row 0 is outside 0..0");
}

TEST(IndexedSpill, EncodesTheTaggedCompactForm) {
  Row row{{"b", Value::list({Value::map({{"z", I(1)}, {"a", N()}}), Value::boolean(true)})},
          {"a", S("q\"\n")},
          {"c", Value::floating(1.0)},
          {"d", Value::bytes({0, 255})},
          {"e", Value::temporal(TemporalValue::date(3))},
          {"f", Value::decimal(*DecimalValue::parse("1.50"))}};
  std::string out;
  encode_row(out, row);
  EXPECT_EQ(out,
            R"({"a":{"Str":"q\"\n"},"b":{"List":[{"Map":{"a":"Null","z":{"Int":1}}},{"Bool":true}]},)"
            R"("c":{"Float":4607182418800017408},"d":{"Bytes":[0,255]},)"
            R"("e":{"Temporal":{"$zoq_type":"date","days":3}},"f":{"Decimal":"1.50"}})");
  std::string empty;
  encode_row(empty, Row{});
  EXPECT_EQ(empty, "{}");
}

TEST(IndexedSpill, RowsRoundTripExactlyInAnyReadOrder) {
  const double nan = std::bit_cast<double>(0x7ff8000000000123ull);
  std::vector<Row> rows = {
      Row{},
      Row{{"f", Value::floating(nan)}, {"z", Value::floating(-0.0)}},
      Row{{"min", I(std::numeric_limits<std::int64_t>::min())}, {"max", I(std::numeric_limits<std::int64_t>::max())}},
      Row{{"inf", Value::floating(-INFINITY)}, {"t", Value::temporal(TemporalValue::interval(1, -2, 3))}},
      Row{{"nested", Value::list({Value::map({{"k", Value::list({S("é")})}, {"a", Value::bytes({})}})})}},
  };
  auto s = IndexedSpill::create();
  ASSERT_TRUE(s);
  for (const auto& r : rows) ASSERT_TRUE(s->push(r));
  EXPECT_EQ(s->rows(), rows.size());
  for (std::size_t i : {4u, 0u, 2u, 1u, 3u, 4u}) {
    auto got = s->get(i);
    ASSERT_TRUE(got) << got.error().to_string();
    EXPECT_EQ(*got, rows[i]);
  }
  auto special = s->get(1);
  EXPECT_EQ(std::bit_cast<std::uint64_t>(special->at("f").as_float()), 0x7ff8000000000123ull);
  EXPECT_TRUE(std::signbit(special->at("z").as_float()));
  // Appends after reads land after the last row.
  ASSERT_TRUE(s->push(row1("x", I(9))));
  EXPECT_EQ(s->get(5)->at("x").as_int(), 9);
  EXPECT_EQ(s->get(6).error().message(), "indexed spill row 6 is outside 0..6");
}

// Enough rows, of sizes from empty to beyond one write piece, that appends cross many
// pieces and reads cross many windows; read forwards, backwards, at random, and interleaved
// with further appends.
TEST(IndexedSpill, ManyRowsReadBackInEveryOrderAcrossBufferedPieces) {
  auto make = [](std::size_t i) {
    const std::size_t len = i == 777 ? 200'000 : (i * 37) % 300;
    return Row{{"i", I(static_cast<std::int64_t>(i))}, {"s", S(std::string(len, static_cast<char>('a' + i % 26)))}};
  };
  constexpr std::size_t kCount = 5000;
  auto s = IndexedSpill::create();
  ASSERT_TRUE(s);
  for (std::size_t i = 0; i < kCount; ++i) ASSERT_TRUE(s->push(make(i)));
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < kCount; ++i) order.push_back(i);
  for (std::size_t i = kCount; i-- > 0;) order.push_back(i);
  std::uint64_t x = 12345;
  for (int k = 0; k < 2000; ++k) {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    order.push_back(static_cast<std::size_t>((x >> 33) % kCount));
  }
  for (std::size_t i : order) {
    auto got = s->get(i);
    ASSERT_TRUE(got) << i << ": " << got.error().to_string();
    ASSERT_EQ(*got, make(i)) << i;
  }
  // Rows appended after reads, still pending or written, read back beside the older ones.
  for (std::size_t i = kCount; i < kCount + 600; ++i) {
    ASSERT_TRUE(s->push(make(i)));
    auto fresh = s->get(i);
    ASSERT_TRUE(fresh) << fresh.error().to_string();
    ASSERT_EQ(*fresh, make(i));
    auto old = s->get(i - kCount);
    ASSERT_TRUE(old);
    ASSERT_EQ(*old, make(i - kCount));
  }
  EXPECT_EQ(s->rows(), kCount + 600);
}

TEST(IndexedSpill, DecodeAcceptsWhitespaceNullObjectsAndKeepsTheLastDuplicate) {
  auto r = decode_row(R"( { "a" : {"Null": null}, "b": "Null", "a": {"Int": -4} } )");
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_EQ(*r, (Row{{"a", I(-4)}, {"b", N()}}));
}

TEST(IndexedSpill, DecodeRefusesMalformedRecords) {
  struct Case {
    const char* payload;
    const char* prefix;
  } cases[] = {
      {R"({"a":{"Int":9223372036854775808}})", "failed to deserialize indexed spill row: "},
      {R"({"a":{"Float":-1}})", "failed to deserialize indexed spill row: "},
      {R"({"a":{"Bytes":[256]}})", "failed to deserialize indexed spill row: "},
      {R"({"a":{"Text":"x"}})", "failed to deserialize indexed spill row: "},
      {R"({"a":{"Decimal":"x1"}})", "invalid decimal in spill file: "},
      {R"({"a":)", "failed to deserialize indexed spill row: "},
      {R"([1])", "failed to deserialize indexed spill row: "},
  };
  for (const auto& c : cases) {
    auto r = decode_row(c.payload);
    ASSERT_FALSE(r) << c.payload;
    EXPECT_TRUE(r.error().message().starts_with(c.prefix)) << r.error().message();
  }
}

TEST(IndexedSpill, FilesAreRemovedWithTheSpill) {
  const auto before = temp_entries();
  {
    auto s = IndexedSpill::create();
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->push(row1("a", I(1))));
    EXPECT_EQ(temp_entries(), before + 2);
  }
  EXPECT_EQ(temp_entries(), before);
}

}  // namespace
}  // namespace zoq_execution::testing
