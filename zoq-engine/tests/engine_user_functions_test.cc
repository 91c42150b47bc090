// SQL and PL/pgSQL routines: canonical type names, overload and replacement rules, DROP with
// its notices, lookup along the search path, and the stored snapshot across a reopen.
#include <gtest/gtest.h>

#include "engine_test_support.h"
#include "zoq-engine/user_functions.h"

namespace zoq_engine {
namespace {

using testing::ScratchDir;
using testing::open_engine;
using zoq_sql::ast::CreateFunction;
using zoq_sql::ast::DropFunctionItem;
using zoq_sql::ast::DropFunctionStmt;
using zoq_sql::ast::FunctionParam;
using zoq_sql::ast::FunctionParamMode;
using zoq_sql::ast::FunctionReturns;

CreateFunction routine(std::string name, std::vector<std::string> types, bool procedure = false,
                       std::string returns = "int4", bool or_replace = false) {
  CreateFunction f;
  f.name = std::move(name);
  f.is_procedure = procedure;
  f.or_replace = or_replace;
  for (auto& t : types) f.params.push_back(FunctionParam{"", t, FunctionParamMode::In, std::nullopt});
  if (!procedure) f.returns = FunctionReturns::Scalar{returns};
  f.language = "sql";
  f.body = zoq_sql::ast::FunctionBody::Source{"SELECT 1"};
  return f;
}

DropFunctionStmt drop(std::vector<DropFunctionItem> items, bool if_exists = false, bool procedure = false) {
  DropFunctionStmt d;
  d.items = std::move(items);
  d.if_exists = if_exists;
  d.is_procedure = procedure;
  return d;
}

TEST(UserFunctions, CanonicalTypeNames) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"INTEGER", "int4"},         {"  character   varying(20) ", "varchar"}, {"pg_catalog.int4[]", "int4[]"},
      {"Numeric (10, 2)", "numeric"}, {"float", "float"},                    {"timestamp with time zone", "timestamptz"},
      {"", ""},
  };
  for (const auto& [written, canonical] : cases) {
    EXPECT_EQ(engine_user_functions::canonical_routine_type_name(written), canonical) << written;
  }
}

class EngineRoutines : public ::testing::Test {
 protected:
  void SetUp() override { engine = open_engine(dir.file("db.sqlite")); }
  std::string error_of(const SQLResult<void>& r) { return r ? "" : std::string(r.error().sqlstate()) + " " + r.error().to_string(); }
  ScratchDir dir;
  std::shared_ptr<Engine> engine;
};

TEST_F(EngineRoutines, OverloadAndReplacementRules) {
  ASSERT_TRUE(engine->register_sql_function(routine("f", {"int4"})));
  ASSERT_TRUE(engine->register_sql_function(routine("f", {"text"})));
  EXPECT_EQ(error_of(engine->register_sql_function(routine("f", {"integer"}))),
            "42723 function \"f\" already exists with same argument types");
  EXPECT_EQ(error_of(engine->register_sql_function(routine("f", {"int"}, false, "text", true))),
            "42P13 cannot change return type of existing function");
  EXPECT_EQ(error_of(engine->register_sql_function(routine("f", {"int"}, true, "", true))), "42809 cannot change routine kind");
  auto replaced = routine("f", {"int"}, false, "int4", true);
  replaced.body = zoq_sql::ast::FunctionBody::Source{"SELECT 2"};
  ASSERT_TRUE(engine->register_sql_function(replaced));
  auto other_language = routine("g", {});
  other_language.language = "perl";
  EXPECT_EQ(error_of(engine->register_sql_function(other_language)), "42704 language \"perl\" does not exist");

  auto all = engine->list_sql_functions();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0]->definition.name, "public.f");
  EXPECT_EQ(engine_user_functions::routine_signature_types(all[0]->definition), std::vector<std::string>{"int4"});
  EXPECT_EQ(std::get<zoq_sql::ast::FunctionBody::Source>(all[0]->definition.body.node).text, "SELECT 2");
}

TEST_F(EngineRoutines, DropRulesAndNotices) {
  ASSERT_TRUE(engine->register_sql_function(routine("f", {"int4"})));
  ASSERT_TRUE(engine->register_sql_function(routine("f", {"text"})));
  EXPECT_EQ(error_of(engine->drop_sql_functions(drop({{"f", std::nullopt}}))), "42725 function name \"f\" is not unique");
  EXPECT_EQ(error_of(engine->drop_sql_functions(drop({{"f", std::vector<std::string>{"int"}}}, false, true))),
            "42809 public.f(int4) is a function, not a procedure");
  EXPECT_EQ(error_of(engine->drop_sql_functions(drop({{"f", std::vector<std::string>{"int"}}, {"g", std::vector<std::string>{"int"}}}))),
            "42883 function g(int) does not exist");
  EXPECT_EQ(engine->list_sql_functions().size(), 2u);
  EXPECT_EQ(error_of(engine->drop_sql_functions(drop({{"h", std::nullopt}}))), "42883 could not find a function named \"h\"");

  ASSERT_TRUE(engine->drop_sql_functions(drop({{"g", std::vector<std::string>{"int"}}, {"h", std::nullopt}}, true)));
  auto notices = engine->take_notices();
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[0], (std::pair<std::string, std::string>{"NOTICE", "function g(int) does not exist, skipping"}));
  EXPECT_EQ(notices[1].second, "function h() does not exist, skipping");

  ASSERT_TRUE(engine->drop_sql_functions(drop({{"f", std::vector<std::string>{"integer"}}, {"f", std::vector<std::string>{"text"}}})));
  EXPECT_TRUE(engine->list_sql_functions().empty());
  auto stored = engine->storage.catalog->get_metadata("sql_functions_json");
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ(**stored, "{}");
}

TEST_F(EngineRoutines, LookupAlongSearchPathAndReopen) {
  ASSERT_TRUE(engine->register_schema("a", false));
  ASSERT_TRUE(engine->register_schema("b", false));
  ASSERT_TRUE(engine->register_sql_function(routine("a.f", {"int4"})));
  ASSERT_TRUE(engine->register_sql_function(routine("b.f", {"int4"})));
  ASSERT_TRUE(engine->register_sql_function(routine("b.f", {"text"})));
  ASSERT_TRUE(engine->set_variable("search_path", "a, b"));
  auto found = engine->lookup_sql_functions("f");
  ASSERT_TRUE(found);
  ASSERT_EQ(found->size(), 2u);
  EXPECT_EQ((*found)[0]->definition.name, "a.f");
  EXPECT_EQ((*found)[1]->definition.name, "b.f");
  EXPECT_EQ(engine_user_functions::routine_signature_types((*found)[1]->definition), std::vector<std::string>{"text"});
  EXPECT_FALSE(engine->lookup_sql_functions("a.b.c"));

  auto busy = engine->drop_schema("a");
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().display(), "schema `a` is not empty");

  ASSERT_TRUE(engine->begin());
  ASSERT_TRUE(engine->register_sql_function(routine("b.rolled_back", {})));
  ASSERT_TRUE(engine->rollback());
  engine.reset();
  engine = open_engine(dir.file("db.sqlite"));
  auto all = engine->list_sql_functions();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0]->definition.name, "a.f");
}

}  // namespace
}  // namespace zoq_engine
