// Foreign servers and foreign tables: registration checks, the catalog rows, the relation
// namespace, transactions and reopening.
#include <gtest/gtest.h>

#include "engine_test_support.h"

namespace zoq_engine {
namespace {

using testing::ScratchDir;
using testing::open_engine;

zoq_sql::ast::ColumnDef text_column(std::string name) {
  zoq_sql::ast::ColumnDef c;
  c.name = std::move(name);
  c.ty = zoq_sql::ast::ColumnType::Text{};
  return c;
}

TEST(EngineFdw, ServersAndTablesRegisterAndSurviveReopen) {
  ScratchDir dir;
  const auto path = dir.file("db.sqlite");
  {
    auto e = open_engine(path);
    ASSERT_TRUE(e->register_foreign_server("mem", "memory_fdw", {{"b", "1"}, {"a", "x"}, {"b", "2"}}, false));
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"mem", "Foreign server `mem` already exists"},
        {"other", "Unsupported FDW type: `MEMORY_FDW`"},
    };
    for (const auto& [name, text] : refused) {
      auto r = e->register_foreign_server(name, name == "mem" ? "memory_fdw" : "MEMORY_FDW", {}, false);
      ASSERT_FALSE(r) << name;
      EXPECT_EQ(r.error(), text);
    }
    EXPECT_TRUE(e->register_foreign_server("mem", "memory_fdw", {}, true));

    ASSERT_TRUE(e->register_foreign_table("remote_notes", "mem", {text_column("title")}, {{"path", "/x"}}, false));
    auto dup = e->register_foreign_table("remote_notes", "mem", {}, {}, false);
    ASSERT_FALSE(dup);
    EXPECT_EQ(dup.error(), "Foreign table `public.remote_notes` already exists");
    auto no_server = e->register_foreign_table("t2", "nowhere", {}, {}, false);
    ASSERT_FALSE(no_server);
    EXPECT_EQ(no_server.error(), "Foreign server `nowhere` does not exist");
    ASSERT_TRUE(e->create_table("local", "", {}));
    auto clash = e->register_foreign_table("local", "mem", {}, {}, false);
    ASSERT_FALSE(clash);
    EXPECT_EQ(clash.error(), "Relation `public.local` already exists as table");

    ASSERT_TRUE(e->begin());
    ASSERT_TRUE(e->register_foreign_table("temporary", "mem", {}, {}, false));
    ASSERT_TRUE(e->rollback());
    EXPECT_FALSE(*e->resolve_foreign_table_name("temporary"));
  }
  auto e = open_engine(path);
  auto server = e->durable_catalog.foreign_servers.copy().at("mem");
  EXPECT_EQ(server.fdw_type, "memory_fdw");
  EXPECT_EQ(server.options, (std::map<std::string, std::string>{{"a", "x"}, {"b", "2"}}));
  EXPECT_EQ(**e->resolve_foreign_table_name("remote_notes"), "public.remote_notes");
  auto kind = e->try_resolve_relation_kind("remote_notes");
  ASSERT_TRUE(kind && *kind);
  EXPECT_EQ((**kind).second, kKindForeignTable);
  auto table = e->durable_catalog.foreign_tables.copy().at(RelationIdentity{"public", "remote_notes"});
  ASSERT_EQ(table.columns.size(), 1u);
  EXPECT_EQ(table.columns[0].name, "title");
  EXPECT_EQ(table.options.at("path"), "/x");
}

}  // namespace
}  // namespace zoq_engine
