#include "zoq-execution/external_sort.h"

#include <sys/resource.h>

#include <filesystem>

#include "zoq-execution/relational/sort.h"
#include "zoq-execution/spill_scan.h"
#include "test_support.h"

namespace zoq_execution::testing {
namespace {

namespace ev = relational::evaluator;
using external_sort::ExternalSort;
using relational::sort::SortKey;

std::unique_ptr<ExternalSort> sort_of(std::vector<Row> rows, std::vector<SortKey> keys, std::uint64_t work_mem,
                                      std::optional<std::uint64_t> limit = std::nullopt) {
  return std::make_unique<ExternalSort>(scan_of({"k", "s", "v"}, std::move(rows)), std::move(keys),
                                        ev::DefaultExpressionEvaluator::shared(), limit, work_mem);
}

TEST(CompareValues, Table) {
  using zoq_core::types::temporal::TemporalValue;
  const Value date = Value::temporal(TemporalValue::date(19723));  // 2024-01-01
  struct Case {
    Value a, b;
    std::strong_ordering want;
  } cases[] = {
      {N(), N(), std::strong_ordering::equal},
      {N(), I(0), std::strong_ordering::less},
      {I(0), N(), std::strong_ordering::greater},
      {S("2024-01-02"), date, std::strong_ordering::greater},
      {date, S("2024-01-02"), std::strong_ordering::less},
      {S("not a date"), date, std::strong_ordering::less},
      {I(1), Value::floating(1.0), std::strong_ordering::equal},
      {Value::floating(NAN), I(5), std::strong_ordering::greater},
  };
  for (const auto& c : cases) EXPECT_EQ(relational::sort::compare_values(c.a, c.b), c.want);
}

TEST(ExternalSort, NullPlacementByDirectionAndExplicitClause) {
  struct Case {
    bool desc;
    std::optional<bool> nulls_first;
    std::vector<std::int64_t> want;
  } cases[] = {
      {false, std::nullopt, {1, 2, -999}},
      {true, std::nullopt, {-999, 2, 1}},
      {false, true, {-999, 1, 2}},
      {true, false, {2, 1, -999}},
  };
  for (const auto& c : cases) {
    std::vector<Row> rows{row1("k", I(2)), row1("k", N()), row1("k", I(1))};
    auto s = sort_of(rows, {{col("k"), c.desc, c.nulls_first}}, kLargeWorkMem);
    EXPECT_EQ(ints(drain(*s), "k"), c.want);
  }
}

TEST(ExternalSort, ImpliedOrderingOnlyForColumnKeys) {
  auto s = sort_of({}, {{col("a"), true, std::nullopt}, {col("b"), false, true}}, 100);
  ASSERT_EQ(s->output_ordering().size(), 2u);
  EXPECT_EQ(s->output_ordering()[0], (physical::PhysicalOrder{"a", true, true, true}));
  EXPECT_EQ(s->output_ordering()[1], (physical::PhysicalOrder{"b", false, true, true}));
  // A literal, a qualified column or a computed value among the keys: no implied ordering.
  for (const auto& other : {lit(I(1)), scalar::qualified_column("t", "a"), bin(scalar::BinaryOp::Add, col("a"), lit(I(1)))}) {
    auto computed = sort_of({}, {{col("a"), false, {}}, {other, false, {}}}, 100);
    EXPECT_TRUE(computed->output_ordering().empty());
  }
}

// Stable multi-key order, the same rows at any budget, and no file left behind.
TEST(ExternalSort, SameRowsUnderTinyAndLargeWorkMem) {
  const auto rows = generated_rows(20000, 7);
  std::vector<SortKey> keys{{col("k"), true, std::nullopt}, {col("s"), false, std::nullopt}};
  const std::size_t before = temp_entries();
  auto tiny = sort_of(rows, keys, kTinyWorkMem);
  auto large = sort_of(rows, keys, kLargeWorkMem);
  auto a = drain(*tiny);
  auto b = drain(*large);
  EXPECT_GT(tiny->initial_runs(), 16u);
  EXPECT_EQ(tiny->merge_passes(), 2u);
  EXPECT_EQ(large->initial_runs(), 1u);
  ASSERT_EQ(a.size(), rows.size());
  EXPECT_EQ(a, b);
  for (std::size_t i = 1; i < a.size(); ++i) {
    const Value ka[] = {a[i - 1].at("k"), a[i - 1].at("s")};
    const Value kb[] = {a[i].at("k"), a[i].at("s")};
    auto c = relational::sort::compare_key_values(keys, ka, kb);
    ASSERT_TRUE(c < 0 || (c == 0 && a[i - 1].at("v").as_int() < a[i].at("v").as_int())) << i;
  }
  EXPECT_EQ(temp_entries(), before);
}

TEST(ExternalSort, TopNBoundAndZeroBound) {
  const auto rows = generated_rows(3000, 3);
  std::vector<SortKey> keys{{col("v"), true, std::nullopt}};
  auto top = sort_of(rows, keys, 2000, 5);
  EXPECT_EQ(ints(drain(*top), "v"), (std::vector<std::int64_t>{2999, 2998, 2997, 2996, 2995}));
  auto none = sort_of(rows, keys, 2000, 0);
  EXPECT_TRUE(drain(*none).empty());
}

// A bound gives exactly the first rows of the unbounded sort, ties in input order, whether the
// kept rows fit in work_mem (a heap of them) or outgrow it part way (runs, as unbounded).
TEST(ExternalSort, TopNBoundIsThePrefixOfTheFullSort) {
  const auto rows = generated_rows(5000, 11, 20);  // many equal keys, some NULL
  for (bool desc : {false, true}) {
    std::vector<SortKey> keys{{col("k"), desc, std::nullopt}};
    const auto full = drain(*sort_of(rows, keys, kLargeWorkMem));
    ASSERT_EQ(full.size(), rows.size());
    for (std::uint64_t bound : {1u, 7u, 250u, 4999u, 5000u, 9000u}) {
      for (std::uint64_t work_mem : {kLargeWorkMem, std::uint64_t{4096}}) {
        auto top = drain(*sort_of(rows, keys, work_mem, bound));
        const std::size_t want = std::min<std::size_t>(bound, full.size());
        ASSERT_EQ(top.size(), want) << desc << " " << bound << " " << work_mem;
        EXPECT_TRUE(std::equal(top.begin(), top.end(), full.begin())) << desc << " " << bound << " " << work_mem;
      }
    }
  }
}

TEST(ExternalSort, SeventeenAndTwoHundredFiftySevenRunsMergeInTwoAndThreePasses) {
  for (auto [n, passes] : {std::pair{16, 1}, std::pair{17, 2}, std::pair{257, 3}}) {
    std::vector<Row> rows;
    for (int i = 0; i < n; ++i) rows.push_back(row1("v", I(n - i)));
    // A budget of 1 byte puts every record into a run of its own.
    auto s = sort_of(rows, {{col("v"), false, std::nullopt}}, 1);
    auto out = drain(*s);
    EXPECT_EQ(s->initial_runs(), static_cast<std::size_t>(n));
    EXPECT_EQ(s->merge_passes(), static_cast<std::uint64_t>(passes)) << n;
    ASSERT_EQ(out.size(), static_cast<std::size_t>(n));
    EXPECT_EQ(out.front().at("v").as_int(), 1);
  }
}

// Every spilled run is an open file: a sort of more runs than the process may open files must
// merge while it reads instead of failing to create a spill file.
TEST(ExternalSort, MoreRunsThanOpenFilesAllowedStillSort) {
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  std::size_t open_now = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++open_now;
  const rlim_t cap = open_now + external_sort::kMaxOpenRuns + 64;
  if (saved.rlim_cur != RLIM_INFINITY && saved.rlim_cur < cap) GTEST_SKIP() << "open-file limit below " << cap;
  const int n = static_cast<int>(cap) * 2;
  std::vector<Row> rows;
  for (int i = 0; i < n; ++i) rows.push_back(row1("v", I(n - i)));
  rlimit lowered = saved;
  lowered.rlim_cur = cap;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
  const std::size_t before = temp_entries();
  // A budget of 1 byte puts every record into a run, and a file, of its own.
  auto s = sort_of(std::move(rows), {{col("v"), false, std::nullopt}}, 1);
  auto sorted = [&]() -> physical::ExecResult<std::vector<std::int64_t>> {
    if (auto st = s->open(); !st) return std::unexpected(st.error());
    std::vector<std::int64_t> out;
    for (;;) {
      auto b = s->next();
      if (!b) return std::unexpected(b.error());
      if (!*b) break;
      for (const auto& r : (*b)->rows) out.push_back(r.at("v").as_int());
    }
    if (auto st = s->close(); !st) return std::unexpected(st.error());
    return out;
  }();
  s.reset();
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  ASSERT_TRUE(sorted) << sorted.error().to_string();
  const auto& got = *sorted;
  ASSERT_EQ(got.size(), static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) ASSERT_EQ(got[i], i + 1) << i;
  EXPECT_EQ(temp_entries(), before);
}

TEST(ExternalSort, OpenTwiceSortsAfreshAndKeylessSortKeepsInputOrder) {
  auto s = std::make_unique<ExternalSort>(
      std::make_unique<spill_scan::SharedSpillScan>([] {
        spill::SpillBuffer b(1 << 20);
        EXPECT_TRUE(b.push(Batch{{{"v"}}, int_rows("v", {3, 1, 2})}));
        return std::move(b).into_shared({{"v"}}).value();
      }()),
      std::vector<SortKey>{}, ev::DefaultExpressionEvaluator::shared(), std::nullopt, 10);
  EXPECT_EQ(ints(drain(*s), "v"), (std::vector<std::int64_t>{3, 1, 2}));
  EXPECT_EQ(ints(drain(*s), "v"), (std::vector<std::int64_t>{3, 1, 2}));
}

TEST(ExternalSort, DecodeRecordChecksKeyCount) {
  auto rec = external_sort::encode_record({{I(1), I(2)}, 0, Row{}});
  auto r = external_sort::decode_record(rec, 3);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "invalid external sort run key count: expected 3, got 2");
  rec.erase("__zoq_external_sort_sequence");
  EXPECT_EQ(external_sort::decode_record(rec, 2).error().message(), "invalid external sort run sequence");
}

TEST(SpillScan, RecutsIntoFullBatchesAndRefusesReopen) {
  for (std::uint64_t budget : {1ull, 1ull << 24}) {
    spill::SpillBuffer buf(budget);
    int n = 0;
    for (int b = 0; b < 25; ++b) {
      std::vector<Row> rows;
      for (int i = 0; i < 100; ++i) rows.push_back(row1("a", I(n++)));
      ASSERT_TRUE(buf.push(Batch{{{"a"}}, std::move(rows)}));
    }
    spill_scan::SpillScan scan({{"a"}}, std::move(buf));
    EXPECT_FALSE(scan.next().value().has_value());
    EXPECT_EQ(batch_sizes(scan), (std::vector<std::size_t>{1024, 1024, 452}));
    auto again = scan.open();
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message(), "spill scan cannot be reopened");
  }
}

}  // namespace
}  // namespace zoq_execution::testing
