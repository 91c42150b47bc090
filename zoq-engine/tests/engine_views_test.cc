// Views through the view-plan seam: creation with its name checks, lookup along the search
// path, dependency refusals of DROP TABLE, ALTER TABLE RENAME and DROP VIEW, and restore.
#include <gtest/gtest.h>

#include "engine_test_support.h"

namespace zoq_engine {
namespace {

using testing::ScratchDir;
using testing::open_engine;

// A stand-in plan: the qualified names of the relations the query reads, one per line.
struct SourcesPlan final : PlanHandle {
  std::vector<std::string> sources;
};

void install_plan_support(Engine& e) {
  auto& vp = e.hooks.view_plans;
  vp.bind_for_create = [](Engine& eng, const PlanHandle& lowered) -> SQLResult<std::shared_ptr<const PlanHandle>> {
    auto bound = std::make_shared<SourcesPlan>();
    for (const auto& s : static_cast<const SourcesPlan&>(lowered).sources) {
      auto kind = eng.try_resolve_relation_kind(s);
      if (!kind || !*kind) return std::unexpected(SQLError::unsupported(fmt::format("CREATE VIEW source relation `{}` does not exist", s)));
      bound->sources.push_back((**kind).first);
    }
    return bound;
  };
  vp.to_json = [](const PlanHandle& p) -> SQLResult<std::string> {
    std::string out;
    for (const auto& s : static_cast<const SourcesPlan&>(p).sources) out += s + "\n";
    return out;
  };
  vp.bind_stored = [](Engine&, std::string_view json, const std::set<RelationIdentity>&) -> StorageResult<std::shared_ptr<const PlanHandle>> {
    auto plan = std::make_shared<SourcesPlan>();
    std::size_t start = 0;
    for (std::size_t nl; (nl = json.find('\n', start)) != std::string_view::npos; start = nl + 1) {
      plan->sources.emplace_back(json.substr(start, nl - start));
    }
    return plan;
  };
  vp.references_relation = [](const PlanHandle& p, const RelationIdentity& id) {
    const auto& s = static_cast<const SourcesPlan&>(p).sources;
    return std::find(s.begin(), s.end(), id.qualified_name()) != s.end();
  };
}

std::shared_ptr<SourcesPlan> reading(std::vector<std::string> sources) {
  auto p = std::make_shared<SourcesPlan>();
  p->sources = std::move(sources);
  return p;
}

TEST(EngineViews, CreateLookupDependenciesAndRestore) {
  ScratchDir dir;
  const auto path = dir.file("db.sqlite");
  {
    auto e = open_engine(path);
    install_plan_support(*e);
    ASSERT_TRUE(e->create_table("notes", "", {}));
    ASSERT_TRUE(e->register_view_plan("recent", reading({"notes"})));
    ASSERT_TRUE(e->register_view_plan("recent_again", reading({"recent"})));
    auto clash = e->register_view_plan("notes", reading({}));
    ASSERT_FALSE(clash);
    EXPECT_EQ(clash.error().to_string(), "unsupported SQL feature: relation `public.notes` already exists as table");
    EXPECT_EQ(*e->list_views(), (std::vector<std::string>{"public.recent", "public.recent_again"}));

    auto drop_table = e->try_drop_tables({"notes"}, false);
    ASSERT_FALSE(drop_table);
    EXPECT_EQ(drop_table.error().display(),
              "DROP TABLE `public.notes` rejected: dependent view(s) `public.recent` use stored relation names that cannot be "
              "rewritten safely");
    auto rename = e->try_rename_table("notes", "memos");
    ASSERT_FALSE(rename);
    EXPECT_TRUE(rename.error().display().starts_with("ALTER TABLE RENAME `public.notes` rejected"));
    auto drop_view = e->drop_views({"public.recent"});
    ASSERT_FALSE(drop_view);
    EXPECT_EQ(drop_view.error().to_string(),
              "unsupported SQL feature: DROP VIEW `public.recent` rejected: dependent view(s) `public.recent_again` still "
              "reference it");
  }
  auto e = open_engine(path);
  EXPECT_EQ(*e->list_views(), (std::vector<std::string>{"public.recent", "public.recent_again"}));
  install_plan_support(*e);
  ASSERT_TRUE(e->restore_views_from_catalog(*e->storage.catalog));
  auto plan = e->view("recent");
  ASSERT_TRUE(plan && *plan && **plan);
  EXPECT_EQ(static_cast<const SourcesPlan&>(***plan).sources, std::vector<std::string>{"public.notes"});
  EXPECT_FALSE(*e->view("nothing"));
  ASSERT_TRUE(e->drop_views({"public.recent", "public.recent_again"}));
  EXPECT_TRUE(e->list_views()->empty());
  EXPECT_TRUE(e->try_drop_tables({"notes"}, false));
}

TEST(EngineViews, CreateViewWithoutThePlannerIsRefused) {
  ScratchDir dir;
  auto e = open_engine(dir.file("db.sqlite"));
  auto r = e->register_view_plan("v", reading({}));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "unsupported SQL feature: CREATE VIEW requires the query planner");
  EXPECT_TRUE(e->list_views()->empty());
}

}  // namespace
}  // namespace zoq_engine
