#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "test_support.h"
#include "zoq-storage/btree_index.h"
#include "zoq-storage/index_manager.h"

namespace zoq_storage::testing {
namespace {

using index_abc::Index;
using index_abc::IndexDefinition;
using index_manager::CoveringIndex;
using index_manager::IndexManager;
using zoq_core::predicate::Predicate;
using zoq_core::types::value::Value;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// An index kind for the registry's own tests: its cost is whatever the test computes.
class ScriptedIndex final : public Index {
 public:
  ScriptedIndex(IndexDefinition def, std::function<double(const Predicate&)> cost)
      : def_(std::move(def)), cost_(std::move(cost)) {}
  const IndexDefinition& definition() const override { return def_; }
  double estimate_cost(const Predicate& predicate) const override { return cost_(predicate); }

 private:
  IndexDefinition def_;
  std::function<double(const Predicate&)> cost_;
};

std::unique_ptr<Index> fixed(std::string name, std::string table, std::vector<std::string> columns, double cost) {
  return std::make_unique<ScriptedIndex>(IndexDefinition{std::move(name), std::move(table), std::move(columns)},
                                         [cost](const Predicate&) { return cost; });
}

Predicate equals(std::int64_t v) { return Predicate{Predicate::Equals{Value::integer(v)}}; }

class IndexManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto db = sqlite::connection::ManagedConnection::open(dir_.file("indexes.db"));
    ASSERT_TRUE(db) << db.error().display();
    manager_.emplace(std::move(*db));
  }
  IndexManager& manager() { return *manager_; }

  ScratchDir dir_;
  std::optional<IndexManager> manager_;
};

struct Registered {
  std::string name;
  std::string table;
  std::vector<std::string> columns;
  double cost;
};

struct LookupCase {
  std::string label;
  std::vector<Registered> indexes;  // registered in this order
  std::optional<std::string> expected_name;
  double expected_cost = 0.0;
};

TEST_F(IndexManagerTest, ChoosesTheCheapestIndexLedByTheField) {
  const std::vector<LookupCase> cases = {
      {"empty registry", {}, std::nullopt},
      {"field is only a later column", {{"by_name_age", "people", {"name", "age"}, 1.0}}, std::nullopt},
      {"other table", {{"by_age", "pets", {"age"}, 1.0}}, std::nullopt},
      {"table compared byte for byte", {{"by_age", "People", {"age"}, 1.0}}, std::nullopt},
      {"field compared byte for byte", {{"by_age", "people", {"Age"}, 1.0}}, std::nullopt},
      {"no columns", {{"by_nothing", "people", {}, 1.0}}, std::nullopt},
      {"leading column of a compound index", {{"by_age_name", "people", {"age", "name"}, 7.5}}, "by_age_name", 7.5},
      {"cheaper one wins whatever its name",
       {{"a_idx", "people", {"age"}, 9.0}, {"b_idx", "people", {"age"}, 2.0}, {"c_idx", "people", {"age"}, 4.0}},
       "b_idx",
       2.0},
      {"equal costs keep the first name",
       {{"b_idx", "people", {"age"}, 3.0}, {"a_idx", "people", {"age", "name"}, 3.0}},
       "a_idx",
       3.0},
      {"names ordered by bytes, not case-folded",
       {{"a_idx", "people", {"age"}, 3.0}, {"Z_idx", "people", {"age"}, 3.0}},
       "Z_idx",
       3.0},
      {"non-qualifying cheaper index ignored",
       {{"a_idx", "people", {"name", "age"}, 0.5}, {"b_idx", "people", {"age"}, 6.0}},
       "b_idx",
       6.0},
      {"NaN never replaces a choice", {{"a_idx", "people", {"age"}, 5.0}, {"b_idx", "people", {"age"}, kNaN}}, "a_idx",
       5.0},
      {"NaN choice gives way to a real estimate",
       {{"a_idx", "people", {"age"}, kNaN}, {"b_idx", "people", {"age"}, 50.0}},
       "b_idx",
       50.0},
      {"infinite cost loses to a finite one",
       {{"a_idx", "people", {"age"}, kInf}, {"b_idx", "people", {"age"}, 1e12}},
       "b_idx",
       1e12},
      {"a lone infinite cost is still a choice", {{"a_idx", "people", {"age"}, kInf}}, "a_idx", kInf},
      {"negative cost is cheapest",
       {{"a_idx", "people", {"age"}, 0.0}, {"b_idx", "people", {"age"}, -1.0}},
       "b_idx",
       -1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    IndexManager m(manager().connection());
    for (const auto& r : c.indexes) ASSERT_EQ(m.add_index(fixed(r.name, r.table, r.columns, r.cost)), nullptr);
    const auto got = m.find_covering_index_with_cost("people", "age", equals(1));
    if (!c.expected_name) {
      EXPECT_FALSE(got.has_value()) << got->name;
      continue;
    }
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->name, *c.expected_name);
    EXPECT_EQ(got->cost, c.expected_cost);
  }
}

TEST_F(IndexManagerTest, OnlyNotANumberEstimatesStillNameTheFirstIndex) {
  manager().add_index(fixed("b_idx", "people", {"age"}, kNaN));
  manager().add_index(fixed("a_idx", "people", {"age"}, kNaN));
  const auto got = manager().find_covering_index_with_cost("people", "age", equals(1));
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->name, "a_idx");
  EXPECT_TRUE(std::isnan(got->cost));
}

// The estimate follows the filter: an index that counts its matching entries in a real
// ordered index is cheap for a rare value and dear for a wide range.
TEST_F(IndexManagerTest, PassesTheFilterToTheEstimate) {
  auto ordered = std::make_shared<btree_index::BTreeIndex>("age");
  for (std::uint64_t id = 1; id <= 40; ++id) ordered->insert(id, Value::integer(static_cast<std::int64_t>(id % 10)));
  manager().add_index(std::make_unique<ScriptedIndex>(
      IndexDefinition{"by_age", "people", {"age"}},
      [ordered](const Predicate& p) { return static_cast<double>(ordered->estimate_cardinality(p)); }));
  manager().add_index(fixed("by_age_flat", "people", {"age"}, 10.0));

  const std::vector<std::tuple<std::string, Predicate, std::string, double>> cases = {
      {"one value", equals(3), "by_age", 4.0},
      {"absent value", equals(99), "by_age", 0.0},
      {"wide range", Predicate{Predicate::Between{Value::integer(0), Value::integer(6)}}, "by_age_flat", 10.0},
      {"narrow range", Predicate{Predicate::GreaterThan{Value::integer(8)}}, "by_age", 4.0},
  };
  for (const auto& [label, predicate, name, cost] : cases) {
    SCOPED_TRACE(label);
    const auto got = manager().find_covering_index_with_cost("people", "age", predicate);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->name, name);
    EXPECT_EQ(got->cost, cost);
  }
}

TEST_F(IndexManagerTest, ReplacingAndRemovingChangeWhatTheLookupSees) {
  EXPECT_EQ(manager().add_index(nullptr), nullptr);
  EXPECT_EQ(manager().add_index(fixed("by_age", "people", {"age"}, 8.0)), nullptr);

  auto displaced = manager().add_index(fixed("by_age", "people", {"age"}, 2.0));
  ASSERT_NE(displaced, nullptr);
  EXPECT_EQ(displaced->estimate_cost(equals(1)), 8.0);
  auto got = manager().find_covering_index_with_cost("people", "age", equals(1));
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->cost, 2.0);

  EXPECT_EQ(manager().remove_index("no_such_index"), nullptr);
  auto removed = manager().remove_index("by_age");
  ASSERT_NE(removed, nullptr);
  EXPECT_EQ(removed->definition().name, "by_age");
  EXPECT_FALSE(manager().find_covering_index_with_cost("people", "age", equals(1)).has_value());
}

}  // namespace
}  // namespace zoq_storage::testing
