// The session: settings and their parsers, the random generator, sequences, schemas and
// relation name resolution along the search path.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine_test_support.h"
#include "zoq-engine/session_settings.h"

namespace zoq_engine {
namespace {

using testing::open_engine;

using EngineSession = testing::EngineFixture;

TEST(WorkMem, ParsesSizesAndRefusesTheRest) {
  struct Case {
    std::string text;
    std::optional<std::uint64_t> bytes;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"64MB", 64ULL << 20, ""},
      {"1024", 1024ULL * 1024, ""},
      {" 2 g b ", 2ULL << 30, ""},
      {"512kB", 512ULL * 1024, ""},
      {"7b", 7, ""},
      {"1TiB", 1ULL << 40, ""},
      {"0", std::nullopt, "type mismatch: work_mem must be greater than zero"},
      {"-1MB", std::nullopt, "type mismatch: work_mem must be a positive byte size, got \"-1MB\""},
      {"MB", std::nullopt, "type mismatch: work_mem must be a positive byte size, got \"MB\""},
      {"10 parsecs", std::nullopt, "type mismatch: unsupported work_mem unit in \"10 parsecs\""},
      {"99999999999999999999", std::nullopt,
       "type mismatch: work_mem is outside the supported range: \"99999999999999999999\""},
      {"17179869184TB", std::nullopt, "type mismatch: work_mem is outside the supported range: \"17179869184TB\""},
  };
  for (const auto& c : cases) {
    auto r = Engine::parse_work_mem_bytes(c.text);
    if (c.bytes) {
      ASSERT_TRUE(r) << c.text << ": " << r.error().to_string();
      EXPECT_EQ(*r, *c.bytes) << c.text;
    } else {
      ASSERT_FALSE(r) << c.text;
      EXPECT_EQ(r.error().to_string(), c.error);
      EXPECT_EQ(r.error().sqlstate(), "42804");
    }
  }
}

TEST(SearchPath, ParsesQuotedAndBareNames) {
  struct Case {
    std::string text;
    std::vector<std::string> names;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"app, public", {"app", "public"}, ""},
      {"  ", {}, ""},
      {"\"My Schema\", 'it''s', $user", {"My Schema", "it's", "$user"}, ""},
      {"Upper", {"Upper"}, ""},
      {"a,", {}, "type mismatch: trailing comma in search_path `a,`"},
      {"a,,b", {}, "type mismatch: invalid schema list in search_path `a,,b`"},
      {"\"\"", {}, "type mismatch: invalid schema list in search_path `\"\"`"},
      {"\"open", {}, "type mismatch: unterminated quoted schema in search_path `\"open`"},
      {"\"a\" b", {}, "type mismatch: invalid schema list in search_path `\"a\" b`"},
  };
  for (const auto& c : cases) {
    auto r = parse_search_path_list(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << c.text << ": " << r.error().to_string();
      EXPECT_EQ(*r, c.names) << c.text;
    } else {
      ASSERT_FALSE(r) << c.text;
      EXPECT_EQ(r.error().to_string(), c.error);
    }
  }
}

TEST_F(EngineSession, SetShowAndDiscard) {
  EXPECT_EQ(*engine->show_variable("work_mem"), "64MB");
  EXPECT_EQ(*engine->work_mem_bytes(), 64ULL << 20);
  ASSERT_TRUE(engine->set_variable("WORK_MEM", "4MB"));
  EXPECT_EQ(*engine->show_variable("work_mem"), "4MB");
  EXPECT_EQ(*engine->work_mem_bytes(), 4ULL << 20);
  ASSERT_FALSE(engine->set_variable("work_mem", "0"));
  EXPECT_EQ(*engine->show_variable("work_mem"), "4MB");

  auto unknown = engine->set_variable("no_such_thing", "1");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().to_string(), "unrecognized configuration parameter \"no_such_thing\"");
  EXPECT_EQ(unknown.error().sqlstate(), "42704");
  auto fixed = engine->set_variable("server_version", "1");
  ASSERT_FALSE(fixed);
  EXPECT_EQ(fixed.error().to_string(), "parameter \"server_version\" cannot be changed");
  EXPECT_EQ(fixed.error().sqlstate(), "55P02");

  ASSERT_TRUE(engine->set_variable("search_path", ""));
  EXPECT_EQ(*engine->show_variable("search_path"), "public");
  ASSERT_TRUE(engine->set_variable("search_path", "app, \"X\""));
  EXPECT_EQ(*engine->show_variable("SEARCH_PATH"), "app,X");

  ASSERT_TRUE(engine->discard(zoq_sql::ast::DiscardTarget::All));
  EXPECT_EQ(engine->search_path(), std::vector<std::string>{"public"});
  EXPECT_EQ(*engine->show_variable("work_mem"), "64MB");
  auto temp = engine->discard(zoq_sql::ast::DiscardTarget::Temp);
  ASSERT_FALSE(temp);
  EXPECT_EQ(temp.error().to_string(), "unsupported SQL feature: DISCARD TEMP requires temporary-table support");
}

// RESET, SET ... TO DEFAULT and RESET ALL through SQL: the default comes back, whatever the
// spelling SET used; the fixed parameters stay refused.
TEST_F(EngineSession, ResetRestoresTheDefaults) {
  auto show = [&](const std::string& sql) {
    auto r = engine->sql(sql);
    EXPECT_TRUE(r) << sql << ": " << (r ? "" : r.error().to_string());
    return r && !r->rows.empty() && !r->rows.front().empty() ? r->rows.front().begin()->second.as_str() : std::string("?");
  };
  auto run = [&](const std::string& sql) {
    auto r = engine->sql(sql);
    EXPECT_TRUE(r) << sql << ": " << (r ? "" : r.error().to_string());
  };
  run("SET work_mem = '4MB'");
  run("SET Work_Mem = '8MB'");
  run("RESET work_mem");
  EXPECT_EQ(show("SHOW work_mem"), "64MB");
  run("SET TimeZone = 'Europe/Oslo'");
  run("SET timezone TO DEFAULT");
  EXPECT_EQ(show("SHOW TimeZone"), "UTC");

  run("SET work_mem = '1MB'");
  run("SET DateStyle = 'German'");
  run("SET search_path = app, public");
  run("RESET ALL");
  EXPECT_EQ(show("SHOW work_mem"), "64MB");
  EXPECT_EQ(show("SHOW DateStyle"), "ISO, MDY");
  EXPECT_EQ(show("SHOW search_path"), "public");

  auto fixed = engine->sql("RESET server_version");
  ASSERT_FALSE(fixed);
  EXPECT_EQ(fixed.error().sqlstate(), "55P02");
  auto unknown = engine->sql("RESET no_such_thing");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().sqlstate(), "42704");
}

TEST_F(EngineSession, RandomSeedsAndRange) {
  ASSERT_TRUE(engine->set_random_seed(0.0));
  const double a1 = engine->random_value(), a2 = engine->random_value();
  ASSERT_TRUE(engine->set_random_seed(-0.0));
  EXPECT_EQ(engine->random_value(), a1);
  EXPECT_EQ(engine->random_value(), a2);
  EXPECT_GE(a1, 0.0);
  EXPECT_LT(a1, 1.0);
  EXPECT_TRUE(engine->set_random_seed(1.0));
  EXPECT_TRUE(engine->set_random_seed(-1.0));
  const std::vector<std::pair<double, std::string>> refused = {
      {2.0, "setseed parameter 2 is out of allowed range [-1,1]"},
      {std::nan(""), "setseed parameter NaN is out of allowed range [-1,1]"},
      {std::numeric_limits<double>::infinity(), "setseed parameter inf is out of allowed range [-1,1]"},
  };
  ASSERT_TRUE(engine->set_random_seed(0.5));
  const double expected = [&] {
    auto probe = open_engine(dir.file("probe.sqlite"));
    EXPECT_TRUE(probe->set_random_seed(0.5));
    return probe->random_value();
  }();
  for (const auto& [seed, text] : refused) {
    auto r = engine->set_random_seed(seed);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), text);
  }
  // Refused seeds left the generator where setseed(0.5) put it.
  EXPECT_EQ(engine->random_value(), expected);
}

TEST_F(EngineSession, SequencesCountAndRefuse) {
  ASSERT_TRUE(engine->create_sequence("s", 5, 2, false));
  auto early = engine->currval("s");
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error(), "currval of sequence `public.s` is not yet defined in this session");
  EXPECT_EQ(*engine->nextval("s"), 5);
  EXPECT_EQ(*engine->nextval("s"), 7);
  EXPECT_EQ(*engine->nextval("s"), 9);
  EXPECT_EQ(*engine->currval("s"), 9);
  EXPECT_EQ(*engine->setval("s", 100), 100);
  EXPECT_EQ(*engine->nextval("s"), 102);

  ASSERT_TRUE(engine->alter_sequence_if_exists("s", zoq_sql::ast::SequenceRestart::FromStart{}, std::nullopt,
                                               std::nullopt, false));
  EXPECT_EQ(*engine->nextval("s"), 5);
  ASSERT_TRUE(engine->alter_sequence_if_exists("s", zoq_sql::ast::SequenceRestart::With{42}, std::nullopt,
                                               std::nullopt, false));
  EXPECT_EQ(*engine->nextval("s"), 42);
  auto zero = engine->alter_sequence_if_exists("s", {}, 0, std::nullopt, false);
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error(), "Sequence `s` increment must not be zero");
  EXPECT_EQ(*engine->alter_sequence_if_exists("missing", {}, std::nullopt, std::nullopt, true), false);
  EXPECT_EQ(*engine->create_sequence("s", 1, 1, true), false);

  ASSERT_TRUE(engine->create_sequence("big", 9223372036854775806LL, 1, false));
  EXPECT_EQ(*engine->nextval("big"), 9223372036854775806LL);
  EXPECT_EQ(*engine->nextval("big"), 9223372036854775807LL);
  auto overflow = engine->nextval("big");
  ASSERT_FALSE(overflow);
  EXPECT_TRUE(overflow.error().starts_with("allocate sequence value: ")) << overflow.error();

  ASSERT_TRUE(engine->create_table("t", "", {}));
  auto clash = engine->create_sequence("t", 1, 1, false);
  ASSERT_FALSE(clash);
  EXPECT_EQ(clash.error(), "Relation `public.t` already exists as table");
}

TEST_F(EngineSession, StoredSequenceReferences) {
  ASSERT_TRUE(engine->register_schema("other", false));
  ASSERT_TRUE(engine->create_sequence("s", 1, 1, false));
  ASSERT_TRUE(engine->create_sequence("other.s", 1, 1, false));
  auto ambiguous = engine->resolve_stored_sequence_reference("s");
  ASSERT_FALSE(ambiguous);
  EXPECT_EQ(ambiguous.error().display(), "ambiguous persisted sequence reference `s` matches other.s, public.s");
  EXPECT_EQ(*engine->resolve_stored_sequence_reference("other.s"), "other.s");
  auto dangling = engine->resolve_stored_sequence_reference("gone.s");
  ASSERT_FALSE(dangling);
  EXPECT_EQ(dangling.error().display(), "dangling persisted sequence reference `gone.s`");
}

TEST_F(EngineSession, NamesResolveAlongTheSearchPath) {
  ASSERT_TRUE(engine->register_schema("app", false));
  ASSERT_TRUE(engine->create_table("app.users", "", {}));
  ASSERT_TRUE(engine->create_table("public.users", "", {}));
  ASSERT_TRUE(engine->create_table("public.x", "", {}));
  ASSERT_TRUE(engine->create_sequence("app.x", 1, 1, false));
  ASSERT_TRUE(engine->create_table("\"Odd Name\"", "", {}));
  ASSERT_TRUE(engine->set_variable("search_path", "app, public"));

  EXPECT_EQ(**engine->try_resolve_table_name("users"), "app.users");
  EXPECT_EQ(**engine->try_resolve_table_name("public.users"), "public.users");
  EXPECT_EQ(**engine->try_resolve_table_name("x"), "public.x");
  auto kind = engine->try_resolve_relation_kind("x");
  ASSERT_TRUE(kind && *kind);
  EXPECT_EQ((**kind).first, "app.x");
  EXPECT_EQ((**kind).second, kKindSequence);
  EXPECT_EQ(**engine->relation_kind_at("x"), kKindTable);
  EXPECT_EQ(**engine->try_resolve_table_name("\"Odd Name\""), "public.\"Odd Name\"");
  EXPECT_FALSE(*engine->try_resolve_table_name("odd name"));

  auto unknown = engine->require_table("nothing");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().sqlstate(), "42P01");

  const std::vector<std::pair<std::string, std::string>> malformed = {
      {"", "persisted relation name is empty"},
      {"a.b.c", "invalid persisted relation name `a.b.c`"},
      {"\"open", "unterminated quoted relation name `\"open`"},
  };
  for (const auto& [name, text] : malformed) {
    auto r = engine->try_resolve_table_name(name);
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error().display(), text);
  }

  auto nosuch = engine->try_relation_name_for_create("nosuch.t");
  ASSERT_FALSE(nosuch);
  EXPECT_EQ(nosuch.error(), "schema `nosuch` does not exist");
  ASSERT_TRUE(engine->set_variable("search_path", "nosuch, public"));
  EXPECT_EQ(*engine->try_relation_name_for_create("t2"), "public.t2");
  ASSERT_TRUE(engine->set_variable("search_path", "nosuch"));
  auto none = engine->try_relation_name_for_create("t2");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "no schema has been selected to create in");
  EXPECT_FALSE(*engine->try_resolve_table_name("users"));

  auto dup = engine->create_table("public.x", "", {});
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().display(), "relation `public.x` already exists as table");
}

TEST_F(EngineSession, SchemasCreateCheckAndDrop) {
  ASSERT_TRUE(engine->register_schema("app", false));
  EXPECT_EQ(*engine->register_schema("app", true), false);
  const std::vector<std::pair<std::string, std::string>> refused_create = {
      {"app", "schema `app` already exists"},
      {"pg_catalog", "schema name `pg_catalog` is reserved"},
      {"", "invalid schema name ``"},
  };
  for (const auto& [name, text] : refused_create) {
    auto r = engine->register_schema(name, false);
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error().display(), text);
  }
  auto public_drop = engine->drop_schema("public");
  ASSERT_FALSE(public_drop);
  EXPECT_EQ(public_drop.error().display(), "schema `public` cannot be dropped");
  ASSERT_TRUE(engine->create_table("app.t", "", {}));
  auto busy = engine->drop_schema("app");
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().display(), "schema `app` is not empty");
  ASSERT_TRUE(engine->try_drop_tables({"app.t"}, false));
  EXPECT_EQ(*engine->drop_schema("app"), true);
  EXPECT_EQ(*engine->drop_schema("app"), false);
  EXPECT_EQ(*engine->list_schemas(), std::vector<std::string>{"public"});
}

}  // namespace
}  // namespace zoq_engine
