#include "zoq-execution/spill/format.h"

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "zoq-execution/spill.h"
#include "test_support.h"

namespace zoq_execution::testing {
namespace {

namespace enc = spill::format::binary::encode;
namespace dec = spill::format::binary::decode;
using zoq_core::types::decimal::DecimalValue;
using zoq_core::types::temporal::TemporalValue;

std::vector<std::uint8_t> file_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(SpillFormat, OneIntRowFileIsSeventyBytesExactly) {
  auto file = io::create_temp_file();
  ASSERT_TRUE(file);
  ASSERT_TRUE(io::write_all((*file)->fd(), spill::format::kSpillHeader.data(), 11));
  std::vector<Batch> batches{Batch{{{"a"}}, {row1("a", I(1))}}};
  ASSERT_EQ(enc::encoded_size(batches[0]).value(), 59u);
  ASSERT_TRUE(enc::append_batches((*file)->fd(), batches));
  const std::vector<std::uint8_t> want{
      'Z', 'O', 'Q', '-', 'S', 'P', 'I', 'L', 'L', 0x02, 0x0A,  // header
      51, 0, 0, 0, 0, 0, 0, 0,                                  // payload length
      1, 0, 0, 0, 0, 0, 0, 0,                                   // column count
      1, 0, 0, 0, 0, 0, 0, 0, 'a',                              // column a
      1, 0, 0, 0, 0, 0, 0, 0,                                   // row count
      1, 0, 0, 0, 0, 0, 0, 0,                                   // field count
      1, 0, 0, 0, 0, 0, 0, 0, 'a',                              // key a
      2, 1, 0, 0, 0, 0, 0, 0, 0};                               // Int 1
  EXPECT_EQ(file_bytes((*file)->path()), want);
}

TEST(SpillFormat, EmptyBatchIsTwentyFourBytes) {
  EXPECT_EQ(enc::encoded_size(Batch{}).value(), 24u);
}

TEST(SpillFormat, ValuesRoundTripExactly) {
  Row row;
  row.emplace("nan", Value::floating(std::nan("")));
  row.emplace("negz", Value::floating(-0.0));
  row.emplace("inf", Value::floating(INFINITY));
  row.emplace("min", I(INT64_MIN));
  row.emplace("dec", Value::decimal(*DecimalValue::parse("-12.500")));
  row.emplace("tz", Value::temporal(TemporalValue::time_tz(123, -330)));
  row.emplace("iv", Value::temporal(TemporalValue::interval(1, -2, 3)));
  row.emplace("d", Value::temporal(TemporalValue::date(-5)));
  row.emplace("b", Value::bytes({0, 255}));
  row.emplace("m", Value::map({{"z", Value::list({N(), Value::boolean(true)})}, {"a", S("é")}}));
  Batch b{{{"x", "y"}}, {row, Row{}}};
  auto file = io::create_temp_file();
  ASSERT_TRUE(io::write_all((*file)->fd(), spill::format::kSpillHeader.data(), 11));
  ASSERT_TRUE(enc::append_batches((*file)->fd(), std::vector<Batch>{b}));
  auto reader = spill::format::open_spill_reader(**file);
  ASSERT_TRUE(reader);
  const auto size = enc::encoded_size(b).value();
  auto rec = spill::format::read_bounded_spill_record(*reader, size, "spill batch");
  ASSERT_TRUE(rec && *rec);
  EXPECT_EQ((*rec)->size() + 8, size);
  auto back = dec::decode_batch(**rec);
  ASSERT_TRUE(back) << back.error().to_string();
  EXPECT_EQ(back->schema.columns, (std::vector<std::string>{"x", "y"}));
  ASSERT_EQ(back->rows.size(), 2u);
  EXPECT_TRUE(back->rows[1].empty());
  for (const auto& [k, v] : row) {
    const auto& got = back->rows[0].at(k);
    EXPECT_EQ(zoq_core::types::value::to_debug_string(got), zoq_core::types::value::to_debug_string(v)) << k;
  }
  EXPECT_TRUE(std::signbit(back->rows[0].at("negz").as_float()));
  EXPECT_FALSE(spill::format::read_bounded_spill_record(*reader, size, "spill batch").value().has_value());
}

Value nested(int levels) {
  Value v = I(1);
  for (int i = 0; i < levels; ++i) v = Value::list({v});
  return v;
}

TEST(SpillFormat, NestingLimitHoldsOnBothSides) {
  std::uint64_t total = 0;
  EXPECT_TRUE(enc::add_value_size(total, nested(128), 0));
  total = 0;
  auto deep = enc::add_value_size(total, nested(129), 0);
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().message(), "spill value nesting exceeds 128 levels");
  auto file = io::create_temp_file();
  auto w = enc::append_batches((*file)->fd(), std::vector<Batch>{Batch{{}, {row1("a", nested(129))}}});
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().message(), "spill value nesting exceeds 128 levels");
  EXPECT_EQ(io::file_size((*file)->fd()).value(), 0u);  // rolled back
}

std::vector<std::uint8_t> record_payload(const Batch& b) {
  auto file = io::create_temp_file();
  EXPECT_TRUE(enc::append_batches((*file)->fd(), std::vector<Batch>{b}));
  auto bytes = file_bytes((*file)->path());
  return {bytes.begin() + 8, bytes.end()};
}

TEST(SpillFormat, DamagedPayloadsAreRefused) {
  auto payload = record_payload(Batch{{{"a"}}, {row1("a", S("xy"))}});
  struct Case {
    std::function<void(std::vector<std::uint8_t>&)> damage;
    std::string want;
  } cases[] = {
      {[](auto& p) { p.push_back(0); }, "spill batch has 1 trailing bytes"},
      {[](auto& p) { p[0] = 200; }, "invalid schema column count 200"},
      {[](auto& p) { p.back() = 0xff; }, "invalid UTF-8 in string value: invalid byte sequence"},
      {[](auto& p) { p.resize(p.size() - 1); }, "truncated string value"},
      {[](auto& p) { p[p.size() - 11] = 42; }, "invalid spill value tag 42"},
  };
  for (const auto& c : cases) {
    auto p = payload;
    c.damage(p);
    auto r = dec::decode_batch(p);
    ASSERT_FALSE(r) << c.want;
    EXPECT_EQ(r.error().message(), c.want);
  }
}

TEST(SpillFormat, RecordReaderChecksPrefixBoundAndTruncation) {
  auto make = [](std::vector<std::uint8_t> body) {
    auto file = io::create_temp_file();
    EXPECT_TRUE(io::write_all((*file)->fd(), spill::format::kSpillHeader.data(), 11));
    EXPECT_TRUE(io::write_all((*file)->fd(), body.data(), body.size()));
    return std::move(*file);
  };
  struct Case {
    std::vector<std::uint8_t> body;
    std::string want;
  } cases[] = {
      {{1, 0, 0}, "truncated spill batch length prefix: unexpected end of file"},
      {{100, 0, 0, 0, 0, 0, 0, 0}, "spill batch exceeds recorded maximum of 50 bytes"},
      {{10, 0, 0, 0, 0, 0, 0, 0, 1, 2}, "truncated spill batch payload: unexpected end of file"},
  };
  for (const auto& c : cases) {
    auto f = make(c.body);
    auto reader = spill::format::open_spill_reader(*f);
    ASSERT_TRUE(reader);
    auto r = spill::format::read_bounded_spill_record(*reader, 50, "spill batch");
    ASSERT_FALSE(r) << c.want;
    EXPECT_EQ(r.error().message(), c.want);
  }
  auto bad = io::create_temp_file();
  ASSERT_TRUE(io::write_all((*bad)->fd(), "ZOQ-SPILL\x03\n", 11));
  EXPECT_EQ(spill::format::open_spill_reader(**bad).error().message(), "invalid spill file header");
}

std::vector<Batch> numbered_batches(int count, int rows_each) {
  std::vector<Batch> out;
  int n = 0;
  for (int b = 0; b < count; ++b) {
    Batch batch{{{"a"}}, {}};
    for (int r = 0; r < rows_each; ++r) batch.rows.push_back(row1("a", I(n++)));
    out.push_back(std::move(batch));
  }
  return out;
}

std::vector<std::int64_t> drained(spill::SpillBuffer& buf) {
  auto rows = buf.drain_rows();
  EXPECT_TRUE(rows);
  std::vector<Row> out;
  for (;;) {
    auto r = rows->next();
    EXPECT_TRUE(r);
    if (!r || !*r) break;
    out.push_back(std::move(**r));
  }
  return ints(out, "a");
}

TEST(SpillBuffer, KeepsPushOrderWhetherOrNotItSpills) {
  for (std::uint64_t budget : {0ull, 1ull, 200ull, 1ull << 20}) {
    spill::SpillBuffer buf(budget);
    const std::size_t before = temp_entries();
    for (auto& b : numbered_batches(5, 3)) ASSERT_TRUE(buf.push(std::move(b)));
    EXPECT_EQ(buf.has_file(), budget < 1000) << budget;
    EXPECT_EQ(drained(buf), (std::vector<std::int64_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}));
    EXPECT_EQ(temp_entries(), before);
  }
}

TEST(SpillBuffer, ExactBudgetStaysInMemoryOneMoreByteSpills) {
  auto batches = numbered_batches(2, 1);
  const auto s = enc::encoded_size(batches[0]).value();
  spill::SpillBuffer exact(2 * s);
  EXPECT_FALSE(exact.push(batches[0]).value());
  EXPECT_FALSE(exact.push(batches[1]).value());
  EXPECT_FALSE(exact.has_file());
  spill::SpillBuffer tight(2 * s - 1);
  EXPECT_FALSE(tight.push(batches[0]).value());
  EXPECT_TRUE(tight.push(batches[1]).value());
}

TEST(SharedSpill, InterleavedReadersAndFileOutlivesHandle) {
  spill::SpillBuffer buf(1);
  for (auto& b : numbered_batches(3, 2)) ASSERT_TRUE(buf.push(std::move(b)));
  auto made = std::move(buf).into_shared({{"a"}});
  ASSERT_TRUE(made);
  auto shared = std::make_optional(std::move(*made));
  EXPECT_FALSE(shared->in_memory());
  EXPECT_EQ(shared->row_count(), 6u);
  auto r1 = shared->reader();
  auto r2 = shared->reader();
  ASSERT_TRUE(r1 && r2);
  shared.reset();
  std::vector<std::int64_t> a, b;
  for (int i = 0; i < 3; ++i) {
    auto b1 = r1->next().value();
    auto b2 = r2->next().value();
    for (auto& r : b1->rows) a.push_back(r.at("a").as_int());
    for (auto& r : b2->rows) b.push_back(r.at("a").as_int());
  }
  EXPECT_FALSE(r1->next().value().has_value());
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, (std::vector<std::int64_t>{0, 1, 2, 3, 4, 5}));
}

}  // namespace
}  // namespace zoq_execution::testing
