// Host-registered scalar, aggregate and table functions: normalised names, independent
// registries, calls that re-enter the engine, and the undo when prepared plans no longer
// optimise after a registration.
#include <gtest/gtest.h>

#include "engine_test_support.h"

namespace zoq_engine {
namespace {

using testing::ScratchDir;
using testing::open_engine;

class ConstantScalar final : public SQLScalarFunction {
 public:
  explicit ConstantScalar(std::int64_t v) : v_(v) {}
  SQLResult<Value> call(std::span<const Value>) const override { return Value::integer(v_); }

 private:
  std::int64_t v_;
};

// Calls back into the engine while it runs.
class NextvalScalar final : public SQLScalarFunction {
 public:
  explicit NextvalScalar(Engine& e) : e_(e) {}
  SQLResult<Value> call(std::span<const Value>) const override {
    auto v = e_.nextval("s");
    if (!v) return std::unexpected(SQLError::internal(v.error()));
    return Value::integer(*v);
  }

 private:
  Engine& e_;
};

class SumAggregate final : public SQLAggregateFunction {
  struct State final : SQLAggregateState {
    std::int64_t total = 0;
    SQLResult<void> observe(std::span<const Value> args) override {
      total += args[0].as_int();
      return {};
    }
    SQLResult<Value> finish() override { return Value::integer(total); }
  };

 public:
  std::unique_ptr<SQLAggregateState> create_state() const override { return std::make_unique<State>(); }
};

class RangeTable final : public SQLTableFunction {
 public:
  SQLResult<TableFunctionRows> call(std::span<const Value> args) const override {
    TableFunctionRows out{{"n"}, {}};
    for (std::int64_t i = 1; i <= args[0].as_int(); ++i) out.rows.push_back({Value::integer(i)});
    return out;
  }
  SQLResult<TableFunctionStream> stream(std::span<const Value>) const override {
    return std::unexpected(SQLError::unsupported("streaming"));
  }
};

TEST(HostFunctions, NamesAreNormalisedAndRegistriesIndependent) {
  ScratchDir dir;
  auto e = open_engine(dir.file("db.sqlite"));
  EXPECT_FALSE(e->has_scalar_functions());
  ASSERT_TRUE(e->register_scalar_function("  Note_Wiki_Freshness ", std::make_shared<ConstantScalar>(3)));
  EXPECT_TRUE(e->has_scalar_functions());
  EXPECT_TRUE(e->extensions.scalar_functions->read([](const auto& m) { return m.contains("note_wiki_freshness"); }));
  auto hit = e->call_registered_scalar_function("NOTE_WIKI_FRESHNESS", {});
  ASSERT_TRUE(hit && *hit);
  EXPECT_EQ(**hit, Value::integer(3));
  EXPECT_FALSE(e->call_registered_scalar_function(" note_wiki_freshness", {}));

  auto empty = e->register_scalar_function("   ", std::make_shared<ConstantScalar>(1));
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().to_string(), "type mismatch: SQL function name cannot be empty");

  ASSERT_TRUE(e->register_aggregate_function("note_wiki_freshness", std::make_shared<SumAggregate>()));
  auto opts = e->registered_runtime_function_options("Note_Wiki_Freshness");
  EXPECT_TRUE(opts.scalar);
  EXPECT_FALSE(opts.table);
  EXPECT_TRUE(opts.aggregate);
  auto agg = e->registered_aggregate_function("note_wiki_freshness");
  ASSERT_TRUE(agg);
  auto state = agg->create_state();
  const Value two = Value::integer(2), five = Value::integer(5);
  ASSERT_TRUE(state->observe({&two, 1}));
  ASSERT_TRUE(state->observe({&five, 1}));
  EXPECT_EQ(*state->finish(), Value::integer(7));
}

TEST(HostFunctions, TableFunctionsCanBeRegisteredAndCalled) {
  ScratchDir dir;
  auto e = open_engine(dir.file("db.sqlite"));
  EXPECT_FALSE(e->has_registered_table_function("range_rows"));
  auto stable_mutating = e->register_table_function(
      "range_rows", std::make_shared<RangeTable>(),
      SQLFunctionOptions{true, zoq_sql::ast::FunctionVolatility::Stable});
  ASSERT_FALSE(stable_mutating);
  EXPECT_EQ(stable_mutating.error().to_string(),
            "type mismatch: a callback that may mutate engine state must be VOLATILE");
  ASSERT_TRUE(e->register_table_function("range_rows", std::make_shared<RangeTable>(),
                                         SQLFunctionOptions{false, zoq_sql::ast::FunctionVolatility::Immutable}));
  EXPECT_TRUE(e->has_registered_table_function("RANGE_ROWS"));
  const Value three = Value::integer(3);
  auto rows = e->call_registered_table_function("range_rows", {&three, 1});
  ASSERT_TRUE(rows && *rows);
  EXPECT_EQ((*rows)->columns, std::vector<std::string>{"n"});
  ASSERT_EQ((*rows)->rows.size(), 3u);
  EXPECT_EQ((*rows)->rows[2], std::vector<Value>{Value::integer(3)});
  EXPECT_EQ(e->registered_runtime_function_options("range_rows").table,
            (SQLFunctionOptions{false, zoq_sql::ast::FunctionVolatility::Immutable}));
}

TEST(HostFunctions, CallbackIntoTheEngineDoesNotDeadlock) {
  ScratchDir dir;
  auto e = open_engine(dir.file("db.sqlite"));
  ASSERT_TRUE(e->create_sequence("s", 1, 1, false));
  ASSERT_TRUE(e->register_scalar_function("next_s", std::make_shared<NextvalScalar>(*e)));
  auto r = e->transaction([&](Engine& eng) -> SQLResult<Value> { return *eng.call_registered_scalar_function("next_s", {}); });
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, Value::integer(1));
}

TEST(HostFunctions, RegistrationIsUndoneWhenPreparedPlansNoLongerOptimise) {
  ScratchDir dir;
  auto e = open_engine(dir.file("db.sqlite"));
  ASSERT_TRUE(e->register_scalar_function("f", std::make_shared<ConstantScalar>(1)));
  ASSERT_TRUE(e->register_prepared_plan("q", std::make_shared<PlanHandle>()));
  e->hooks.optimize_engine_plan = [](Engine&, const PlanHandle&) -> SQLResult<std::shared_ptr<const PlanHandle>> {
    return std::unexpected(SQLError::internal("plan broke"));
  };
  auto r = e->register_scalar_function("f", std::make_shared<ConstantScalar>(2));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(),
            "internal error: internal error: plan broke; restoring prepared plans after scalar registration failure also "
            "failed: internal error: plan broke");
  // The earlier function is back in place.
  EXPECT_EQ(**e->call_registered_scalar_function("f", {}), Value::integer(1));

  int calls = 0;
  e->hooks.optimize_engine_plan = [&](Engine&, const PlanHandle&) -> SQLResult<std::shared_ptr<const PlanHandle>> {
    if (calls++ == 0) return std::unexpected(SQLError::internal("plan broke"));
    return std::make_shared<PlanHandle>();
  };
  auto once = e->register_scalar_function("g", std::make_shared<ConstantScalar>(2));
  ASSERT_FALSE(once);
  EXPECT_EQ(once.error().to_string(), "internal error: plan broke");
  EXPECT_FALSE(e->call_registered_scalar_function("g", {}));
}

}  // namespace
}  // namespace zoq_engine
