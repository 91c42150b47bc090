// The pg_catalog relations over a small schema: pg_class with document counts and index
// presence, the server, role and type tables, constraints, indexes, views and routines.
#include "sql_catalog_test_support.h"
#include "zoq-engine/sql/catalog/system_catalog.h"
#include "zoq-sql/registry/function_registry.h"

namespace zoq_engine {
namespace {

using testing::CatalogFixture;
namespace catalog = sql::catalog;

class SqlCatalogPg : public CatalogFixture {
 protected:
  void SetUp() override {
    CatalogFixture::SetUp();
    exec("CREATE TABLE notes (id INTEGER PRIMARY KEY, title TEXT UNIQUE, parent INTEGER UNIQUE REFERENCES "
         "notes(id), score INTEGER CHECK (score > 0))");
    for (std::uint64_t id = 1; id <= 3; ++id) add_row("notes", id, {{"id", Value::integer(static_cast<std::int64_t>(id))}});
  }
};

TEST_F(SqlCatalogPg, PgClassForATableAndItsIndex) {
  const auto oid = std::to_string(catalog::relation_oid("r", "public", "notes"));
  check({
      {"SELECT oid, relkind, relnamespace, relnatts, reltuples, relhasindex, relhasrules, relowner FROM pg_class",
       "oid,relkind,relnamespace,relnatts,reltuples,relhasindex,relhasrules,relowner|" + oid +
           ",r,2200,4,3.0,f,f,10"},
      {"SELECT hasindexes, tableowner, table_type FROM pg_tables", "hasindexes,tableowner,table_type|f,zoq,BASE TABLE"},
      {"SELECT * FROM pg_index", ""},
  });
  ASSERT_TRUE(engine->try_register_catalog_index("notes_title_idx", "btree", "notes", {"title", "id"}, {}));
  ASSERT_TRUE(engine->try_register_catalog_index("notes_fts", "gin", "notes", {"title", "gone"}, {}));
  const auto index_oid = std::to_string(catalog::relation_oid("i", "public", "notes_title_idx"));
  check({
      {"SELECT relname, relkind, relhasindex FROM pg_class ORDER BY relname",
       "relname,relkind,relhasindex|notes,r,t|notes_fts,i,f|notes_title_idx,i,f"},
      {"SELECT hasindexes FROM pg_tables", "hasindexes|t"},
      {"SELECT indkey, indnatts, indisunique, indisvalid, indrelid = " + oid + " AS on_table FROM pg_index",
       "indkey,indnatts,indisunique,indisvalid,on_table|[2],2,f,t,t|[2 1],2,f,t,t"},
      {"SELECT i.indexrelid = c.oid AS same FROM pg_index i JOIN pg_class c ON c.relname = 'notes_title_idx' "
       "WHERE i.indexrelid = " + index_oid,
       "same|t"},
      {"SELECT schemaname, tablename, indexname, tablespace, indexdef FROM pg_indexes",
       "schemaname,tablename,indexname,tablespace,indexdef"
       "|public,notes,notes_fts,NULL,CREATE INDEX notes_fts ON notes USING gin (title, gone)"
       "|public,notes,notes_title_idx,NULL,CREATE INDEX notes_title_idx ON notes USING btree (title, id)"},
  });
}

TEST_F(SqlCatalogPg, Constraints) {
  const auto table_oid = std::to_string(catalog::relation_oid("r", "public", "notes"));
  check({
      {"SELECT conname, contype, conkey, connamespace, conrelid = " + table_oid +
           " AS on_table FROM pg_constraint",
       "conname,contype,conkey,connamespace,on_table|notes_id_pkey,p,[1],2200,t|notes_title_key,u,[2],2200,t"
       "|notes_parent_key,u,[3],2200,t|notes_parent_fkey,f,[3],2200,t|notes_score_check,c,[4],2200,t"},
      {"SELECT constraint_name, constraint_type, nulls_distinct, enforced FROM information_schema.table_constraints",
       "constraint_name,constraint_type,nulls_distinct,enforced|notes_id_pkey,PRIMARY KEY,YES,YES"
       "|notes_title_key,UNIQUE,YES,YES|notes_parent_key,UNIQUE,YES,YES|notes_parent_fkey,FOREIGN KEY,YES,YES"
       "|notes_score_check,CHECK,YES,YES"},
      {"SELECT constraint_name, column_name, ordinal_position, position_in_unique_constraint "
       "FROM information_schema.key_column_usage",
       "constraint_name,column_name,ordinal_position,position_in_unique_constraint|notes_id_pkey,id,1,NULL"
       "|notes_title_key,title,2,NULL|notes_parent_key,parent,3,NULL|notes_parent_fkey,parent,3,NULL"},
  });
}

TEST_F(SqlCatalogPg, ServerRoleAndTypeTables) {
  check({
      {"SELECT oid, datname, datdba, encoding, datcollate FROM pg_database", "oid,datname,datdba,encoding,datcollate|5,zoq,10,6,C"},
      {"SELECT usename, usesysid, usesuper, passwd FROM pg_user", "usename,usesysid,usesuper,passwd|zoq,10,t,********"},
      {"SELECT oid, rolname, rolcanlogin, rolpassword FROM pg_roles", "oid,rolname,rolcanlogin,rolpassword|10,zoq,t,********"},
      {"SELECT oid FROM pg_type WHERE typname = 'bool'", "oid|16"},
      {"SELECT typname, typlen, typbyval FROM pg_type WHERE typname IN ('int2', 'float4', 'date', 'text', 'numeric', "
       "'vector', 'void') ORDER BY oid",
       "typname,typlen,typbyval|int2,2,t|text,-1,f|float4,4,t|date,4,t|numeric,-1,f|void,4,t|vector,-1,f"},
      {"SELECT count(*) AS n FROM pg_type WHERE typarray <> 0 OR typelem <> 0", "n|0"},
      {"SELECT name, setting, category, source, context FROM pg_settings WHERE name IN ('server_version', 'TimeZone')",
       "name,setting,category,source,context|server_version,17.0-zoq,Version and compatibility,default,user"
       "|TimeZone,UTC,Locale and formatting,default,user"},
  });
  exec("SET work_mem = '8MB'");
  exec("CREATE SCHEMA app");
  exec("SET search_path = app, public");
  const auto shown = run("SHOW work_mem");
  ASSERT_TRUE(shown.starts_with("work_mem|")) << shown;
  const auto work_mem = shown.substr(shown.find('|') + 1);
  check({
      {"SELECT setting, boot_val, reset_val, source FROM pg_settings WHERE name = 'work_mem'",
       "setting,boot_val,reset_val,source|" + work_mem + "," + work_mem + "," + work_mem + ",default"},
      {"SELECT setting FROM pg_settings WHERE name = 'search_path'", "setting|app,public"},
  });
}

TEST_F(SqlCatalogPg, Views) {
  exec("CREATE VIEW titles AS SELECT title FROM notes");
  const auto plan = engine->view("titles");
  ASSERT_TRUE(plan && *plan);
  check({
      {"SELECT table_name, table_type, is_insertable_into FROM information_schema.tables ORDER BY table_name",
       "table_name,table_type,is_insertable_into|notes,BASE TABLE,YES|titles,VIEW,NO"},
      {"SELECT relname, relkind, relnatts, relhasrules FROM pg_class WHERE relkind = 'v'",
       "relname,relkind,relnatts,relhasrules|titles,v,0,t"},
      {"SELECT viewname, viewowner, definition LIKE 'QueryPlan { ctes: [], root: %' AS plan FROM pg_views",
       "viewname,viewowner,plan|titles,zoq,t"},
      {"SELECT table_name, check_option, is_updatable, view_definition LIKE 'QueryPlan {%' AS plan "
       "FROM information_schema.views",
       "table_name,check_option,is_updatable,plan|titles,NONE,NO,t"},
  });
}

TEST_F(SqlCatalogPg, BuiltinRoutinesWithoutUserRoutines) {
  const auto names = zoq_sql::registry::registered_names();
  ASSERT_FALSE(names.empty());
  auto rows = catalog::build_pg_proc(*engine);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), names.size());
  EXPECT_EQ(rows->front().at("proname").as_str(), names.front());
  EXPECT_EQ(rows->front().at("pronamespace").as_int(), 11);
  EXPECT_EQ(rows->front().at("oid").as_int(), catalog::catalog_oid("proc", names.front()));
  check({
      {"SELECT routine_schema, specific_name, external_language FROM information_schema.routines WHERE "
       "routine_name = '" + names.front() + "'",
       "routine_schema,specific_name,external_language|pg_catalog," + names.front() + "_0,c++"},
  });
}

TEST_F(SqlCatalogPg, UserRoutines) {
  using zoq_sql::ast::FunctionParam;
  using zoq_sql::ast::FunctionParamMode;
  zoq_sql::ast::CreateFunction f;
  f.name = "public.f";
  f.params = {FunctionParam{"a", "int", FunctionParamMode::In, std::nullopt},
              FunctionParam{"b", "text", FunctionParamMode::In, zoq_sql::ast::Expr(zoq_sql::ast::Expr::Literal{Value::str("x")})}};
  f.returns = zoq_sql::ast::FunctionReturns::Scalar{"integer"};
  f.language = "sql";
  f.volatility = zoq_sql::ast::FunctionVolatility::Immutable;
  f.body = zoq_sql::ast::FunctionBody::Source{"SELECT a"};
  ASSERT_TRUE(engine->register_sql_function(f));
  zoq_sql::ast::CreateFunction p;
  p.name = "public.p";
  p.is_procedure = true;
  p.params = {FunctionParam{"x", "int", FunctionParamMode::InOut, std::nullopt},
              FunctionParam{"y", "int", FunctionParamMode::Out, std::nullopt}};
  p.language = "plpgsql";
  p.body = zoq_sql::ast::FunctionBody::Source{"BEGIN END"};
  ASSERT_TRUE(engine->register_sql_function(p));
  check({
      {"SELECT proname, pronamespace, pronargs, pronargdefaults, proargtypes, proargmodes, proargnames, "
       "proretset, prorows, prokind, prorettype, provolatile, prosrc FROM pg_proc WHERE pronamespace = 2200",
       "proname,pronamespace,pronargs,pronargdefaults,proargtypes,proargmodes,proargnames,proretset,prorows,prokind,"
       "prorettype,provolatile,prosrc|f,2200,2,1,[23 25],[i i],[a b],f,0.0,f,25,i,SELECT a"
       "|p,2200,2,0,[23 23],[b o],[x y],f,0.0,p,25,v,BEGIN END"},
      {"SELECT routine_name, routine_type, data_type, routine_body, external_language, is_deterministic "
       "FROM information_schema.routines WHERE routine_schema = 'public'",
       "routine_name,routine_type,data_type,routine_body,external_language,is_deterministic"
       "|f,FUNCTION,integer,SQL,SQL,YES|p,PROCEDURE,NULL,EXTERNAL,PLPGSQL,NO"},
  });
  const auto key = "public.f:function:int4,text";
  check({
      {"SELECT oid = " + std::to_string(catalog::catalog_oid("proc", key)) + " AS stable FROM pg_proc WHERE proname = 'f'",
       "stable|t"},
      {"SELECT specific_name FROM information_schema.routines WHERE routine_name = 'f'",
       "specific_name|f_" + std::to_string(catalog::catalog_oid("routine", key))},
  });
}

TEST_F(SqlCatalogPg, RoutineTypeOids) {
  EXPECT_EQ(catalog::routine_type_oid("integer"), 23);
  EXPECT_EQ(catalog::routine_type_oid("text"), 25);
  EXPECT_EQ(catalog::routine_type_oid("bigint"), 20);
  EXPECT_EQ(catalog::routine_type_oid("record"), 2249);
  EXPECT_EQ(catalog::routine_type_oid("interval"), catalog::catalog_oid("type", "interval"));
}

}  // namespace
}  // namespace zoq_engine
