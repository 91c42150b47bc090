// Prepared statements in the session: registration through the optimiser, lookups, DEALLOCATE,
// all-or-nothing re-optimisation, and their place in transaction snapshots.
#include <gtest/gtest.h>

#include "engine_test_support.h"

namespace zoq_engine {
namespace {

using testing::ScratchDir;
using testing::open_engine;

// A plan that remembers which optimisation produced it.
struct TaggedPlan final : PlanHandle {
  explicit TaggedPlan(int g) : generation(g) {}
  int generation;
};

class EnginePrepared : public ::testing::Test {
 protected:
  void SetUp() override {
    engine = open_engine(dir.file("db.sqlite"));
    ASSERT_TRUE(engine);
    engine->hooks.optimize_engine_plan = [this](Engine&, const PlanHandle&) -> SQLResult<std::shared_ptr<const PlanHandle>> {
      if (fail_from && generation >= *fail_from) return std::unexpected(SQLError::internal("cannot plan"));
      return std::make_shared<TaggedPlan>(++generation);
    };
  }
  int tag(std::string_view name) {
    auto p = std::dynamic_pointer_cast<const TaggedPlan>(engine->lookup_prepared(name));
    return p ? p->generation : -1;
  }
  ScratchDir dir;
  std::shared_ptr<Engine> engine;
  int generation = 0;
  std::optional<int> fail_from;
};

TEST_F(EnginePrepared, RegisterLookupAndDeallocate) {
  ASSERT_TRUE(engine->register_prepared_plan("a", std::make_shared<PlanHandle>()));
  ASSERT_TRUE(engine->register_prepared_plan("b", std::make_shared<PlanHandle>()));
  EXPECT_EQ(tag("a"), 1);
  EXPECT_EQ(tag("b"), 2);
  EXPECT_EQ(engine->lookup_prepared("A"), nullptr);
  engine->deallocate_prepared("a");
  EXPECT_EQ(engine->lookup_prepared("a"), nullptr);
  engine->deallocate_prepared(std::nullopt);
  EXPECT_EQ(engine->lookup_prepared("b"), nullptr);
}

TEST_F(EnginePrepared, FailedRegistrationStoresNothing) {
  fail_from = 0;
  auto r = engine->register_prepared_plan("a", std::make_shared<PlanHandle>());
  ASSERT_FALSE(r);
  EXPECT_EQ(engine->lookup_prepared("a"), nullptr);
}

TEST_F(EnginePrepared, RebindIsAllOrNothing) {
  for (auto name : {"a", "b", "c"}) ASSERT_TRUE(engine->register_prepared_plan(name, std::make_shared<PlanHandle>()));
  ASSERT_TRUE(engine->rebind_prepared_plans());
  EXPECT_EQ(tag("a"), 4);
  EXPECT_EQ(tag("c"), 6);
  fail_from = 7;  // the second plan of the next rebind fails
  auto r = engine->rebind_prepared_plans();
  ASSERT_FALSE(r);
  EXPECT_EQ(tag("a"), 4);
  EXPECT_EQ(tag("b"), 5);
  EXPECT_EQ(tag("c"), 6);
}

TEST_F(EnginePrepared, ReloadAfterAnotherHandlesCommitReportsRebindFailure) {
  ASSERT_TRUE(engine->register_prepared_plan("a", std::make_shared<PlanHandle>()));
  auto other = open_engine(dir.file("db.sqlite"));
  ASSERT_TRUE(other->create_table("t", "", {}));
  fail_from = 0;
  auto r = engine->try_table("t");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "re-optimize prepared plans after table catalog refresh: internal error: cannot plan");
  fail_from.reset();
  auto again = engine->try_table("t");
  ASSERT_TRUE(again);
  EXPECT_TRUE(*again);
}

TEST_F(EnginePrepared, RollbackForgetsStatementsPreparedInside) {
  ASSERT_TRUE(engine->register_prepared_plan("kept", std::make_shared<PlanHandle>()));
  ASSERT_TRUE(engine->begin());
  ASSERT_TRUE(engine->register_prepared_plan("inside", std::make_shared<PlanHandle>()));
  engine->deallocate_prepared("kept");
  ASSERT_TRUE(engine->rollback());
  EXPECT_EQ(engine->lookup_prepared("inside"), nullptr);
  EXPECT_NE(engine->lookup_prepared("kept"), nullptr);
}

}  // namespace
}  // namespace zoq_engine
