#include "zoq-execution/lateral_join.h"

#include "test_support.h"

namespace zoq_execution::testing {
namespace {

using lateral_join::LateralJoin;
using join::JoinKind;

// For left row a = n, yields right rows b = 0 .. n-1; matches when b is even.
class Counting final : public lateral_join::LateralSource {
 public:
  ExecResult<scan::RowIterator> rows_for(const Row& left) override {
    ++calls;
    const auto n = left.at("a").as_int();
    auto i = std::make_shared<std::int64_t>(0);
    return scan::RowIterator([n, i]() -> std::optional<ExecResult<Row>> {
      if (*i >= n) return std::nullopt;
      return ExecResult<Row>(row1("b", I((*i)++)));
    });
  }
  ExecResult<bool> matches(const Row& merged) override {
    ++match_calls;
    return merged.at("b").as_int() % 2 == 0;
  }
  int calls = 0, match_calls = 0;
};

std::vector<std::string> render(const std::vector<Row>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) {
    const auto& a = batch::row_value(r, "a");
    const auto& b = batch::row_value(r, "b");
    out.push_back((a.is_null() ? "-" : std::to_string(a.as_int())) + "/" + (b.is_null() ? "-" : std::to_string(b.as_int())));
  }
  return out;
}

TEST(LateralJoin, KindsTable) {
  using V = std::vector<std::string>;
  struct Case {
    JoinKind kind;
    V want;
  } cases[] = {
      {JoinKind::Inner, {"2/0"}},
      {JoinKind::Left, {"0/-", "2/0"}},
      {JoinKind::Right, {"2/0", "-/1"}},
      {JoinKind::Full, {"0/-", "2/0", "-/1"}},
      {JoinKind::Cross, {"2/0", "2/1"}},
  };
  for (const auto& c : cases) {
    auto src = std::make_unique<Counting>();
    auto* raw = src.get();
    LateralJoin j(scan_of({"a"}, int_rows("a", {0, 2})), std::move(src), c.kind, Row{{"a", N()}}, Row{{"b", N()}});
    EXPECT_EQ(physical::copy_columns(j.schema()), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(render(drain(j)), c.want) << static_cast<int>(c.kind);
    EXPECT_EQ(raw->calls, 2);
    if (c.kind == JoinKind::Cross) {
      EXPECT_EQ(raw->match_calls, 0);
    }
  }
}

TEST(LateralJoin, EmptyLeftNeverAsksTheSourceAndCloseEnds) {
  auto src = std::make_unique<Counting>();
  auto* raw = src.get();
  LateralJoin j(scan_of({"a"}, {}), std::move(src), JoinKind::Left, Row{{"a", N()}}, Row{{"b", N()}});
  EXPECT_TRUE(drain(j).empty());
  EXPECT_EQ(raw->calls, 0);
  EXPECT_FALSE(j.next().value().has_value());
}

}  // namespace
}  // namespace zoq_execution::testing
