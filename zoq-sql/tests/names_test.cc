#include "compiler/names.h"

#include <gtest/gtest.h>

#include "compiler/parse_tree.h"
#include "compiler/tree/string_node.h"

namespace zoq_sql::compiler::names {
namespace {

using error::SQLError;

const PgQuery__Node* parse_one(const parse::ParseTree& tree) {
  EXPECT_EQ(tree.size(), 1u);
  return tree.statements()[0]->stmt;
}

TEST(RenderRelationComponent, QuotesAllButPlainLowerCaseIdentifiers) {
  const struct {
    std::string_view in, out;
  } cases[] = {
      {"orders", "orders"},   {"x1", "x1"},         {"_t", "_t"},
      {"a$b", "a$b"},         {"Orders", "\"Orders\""}, {"1x", "\"1x\""},
      {"$a", "\"$a\""},       {"", "\"\""},         {"a b", "\"a b\""},
      {"a.b", "\"a.b\""},     {"a\"b", "\"a\"\"b\""}, {"caf\xC3\xA9", "\"caf\xC3\xA9\""},
      {"a-b", "\"a-b\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(render_relation_component(c.in), c.out) << c.in;
  }
}

TEST(RangeVarName, RendersSchemaAndNameAndDropsTheCatalog) {
  const struct {
    const char* sql;
    const char* name;
  } cases[] = {
      {"SELECT * FROM public.Orders", "public.orders"},
      {R"(SELECT * FROM public."Orders")", R"(public."Orders")"},
      {R"(SELECT * FROM "my table")", R"("my table")"},
      {R"(SELECT * FROM "say ""hi""")", R"("say ""hi""")"},
      {"SELECT * FROM otherdb.public.t", "public.t"},
      {"SELECT * FROM T", "t"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    auto tree = parse::parse_sql(c.sql);
    ASSERT_TRUE(tree) << tree.error();
    const PgQuery__SelectStmt* select = parse_one(*tree)->select_stmt;
    EXPECT_EQ(range_var_name(*select->from_clause[0]->range_var), c.name);
  }
}

error::SQLResult<std::string> call_name(const char* sql) {
  auto tree = parse::parse_sql(sql);
  EXPECT_TRUE(tree) << tree.error();
  const PgQuery__FuncCall* call = parse_one(*tree)->call_stmt->funccall;
  return compile_qualified_name(tree::node_list(call->funcname, call->n_funcname), "CALL");
}

TEST(CompileQualifiedName, RendersOneOrTwoComponents) {
  EXPECT_EQ(call_name("CALL a.f()"), std::string("a.f"));
  EXPECT_EQ(call_name("CALL F()"), std::string("f"));
  EXPECT_EQ(call_name(R"(CALL "Sch".f())"), std::string(R"("Sch".f)"));
  EXPECT_EQ(call_name("CALL a.b.c()"),
            std::unexpected(SQLError::unsupported(
                "CALL: cross-database routine names are not supported")));
}

TEST(CompileQualifiedName, RefusesMalformedNameLists) {
  EXPECT_EQ(compile_qualified_name({}, "function call"),
            std::unexpected(SQLError::internal("function call without a routine name")));

  auto tree = parse::parse_sql("SELECT 1");
  ASSERT_TRUE(tree);
  PgQuery__Node* not_a_string = parse_one(*tree)->select_stmt->target_list[0];
  PgQuery__Node* list[] = {not_a_string};
  auto name = compile_qualified_name(list, "CALL");
  ASSERT_FALSE(name);
  EXPECT_EQ(name.error().kind(), error::SQLErrorKind::Internal);
  EXPECT_TRUE(name.error().as<SQLError::Internal>()->text.starts_with(
      "expected String node, got ResTarget {"))
      << name.error();

  PgQuery__Node* missing[] = {nullptr};
  EXPECT_EQ(compile_qualified_name(missing, "CALL"),
            std::unexpected(SQLError::internal("missing string node")));
}

// The refusal of a CREATE statement, checked through the parsed statement.
error::SQLResult<void> check_create(const char* sql) {
  auto tree = parse::parse_sql(sql);
  EXPECT_TRUE(tree) << tree.error();
  if (!tree) return {};
  const PgQuery__Node* node = parse_one(*tree);
  switch (node->node_case) {
    case PG_QUERY__NODE__NODE_CREATE_STMT:
      return validate_create_table_envelope(*node->create_stmt, "CREATE TABLE");
    case PG_QUERY__NODE__NODE_VIEW_STMT:
      return validate_durable_create_relation(*node->view_stmt->view, "CREATE VIEW");
    case PG_QUERY__NODE__NODE_CREATE_SEQ_STMT:
      return validate_durable_create_relation(*node->create_seq_stmt->sequence,
                                              "CREATE SEQUENCE");
    case PG_QUERY__NODE__NODE_CREATE_TABLE_AS_STMT:
      return validate_durable_create_relation(*node->create_table_as_stmt->into->rel,
                                              "CREATE TABLE AS");
    default: ADD_FAILURE() << "unexpected statement"; return {};
  }
}

TEST(CreateRelationChecks, RefuseWhatTheEngineDoesNotBuild) {
  const struct {
    const char* sql;
    const char* refusal;  // empty: accepted
  } cases[] = {
      {"CREATE TABLE t (a int, PRIMARY KEY (a))", ""},
      {"CREATE TABLE IF NOT EXISTS s.t (a int)", ""},
      {"CREATE TABLE otherdb.public.t (a int)",
       "CREATE TABLE: cross-database relation names are not supported"},
      // The catalog name is checked before the persistence.
      {"CREATE UNLOGGED TABLE otherdb.public.t (a int)",
       "CREATE TABLE: cross-database relation names are not supported"},
      {"CREATE UNLOGGED TABLE t (a int)", "CREATE TABLE: UNLOGGED relations are not supported"},
      {"CREATE TEMP TABLE t (a int) ON COMMIT DROP",
       "CREATE TABLE: TEMPORARY relations are not supported"},
      {"CREATE TABLE t (a int) INHERITS (p)", "CREATE TABLE: INHERITS is not supported"},
      {"CREATE TABLE t (a int) PARTITION BY RANGE (a)",
       "CREATE TABLE: partitioning is not supported"},
      {"CREATE TABLE t PARTITION OF p FOR VALUES FROM (1) TO (2)",
       "CREATE TABLE: INHERITS is not supported"},
      {"CREATE TABLE t OF some_type", "CREATE TABLE: typed tables are not supported"},
      {"CREATE TABLE t (a int) WITH (fillfactor = 70)",
       "CREATE TABLE: table storage options are not supported"},
      {"CREATE TABLE t (a int) ON COMMIT PRESERVE ROWS", "CREATE TABLE: ON COMMIT is not supported"},
      {"CREATE TABLE t (a int) TABLESPACE x", "CREATE TABLE: TABLESPACE is not supported"},
      {"CREATE TABLE t (a int) USING heap",
       "CREATE TABLE: USING access methods are not supported"},
      {"CREATE TEMP VIEW v AS SELECT 1", "CREATE VIEW: TEMPORARY relations are not supported"},
      {"CREATE VIEW v AS SELECT 1", ""},
      {"CREATE UNLOGGED SEQUENCE s", "CREATE SEQUENCE: UNLOGGED relations are not supported"},
      {"CREATE TABLE db.s.t AS SELECT 1",
       "CREATE TABLE AS: cross-database relation names are not supported"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    auto result = check_create(c.sql);
    if (*c.refusal == '\0') {
      EXPECT_TRUE(result) << result.error();
    } else {
      EXPECT_EQ(result, std::unexpected(SQLError::unsupported(c.refusal)));
    }
  }
}

TEST(CreateRelationChecks, OddPersistenceAndMissingRelation) {
  PgQuery__RangeVar rv = PG_QUERY__RANGE_VAR__INIT;
  char persistence[] = "xy";
  rv.relpersistence = persistence;
  EXPECT_EQ(validate_durable_create_relation(rv, "CREATE VIEW"),
            std::unexpected(SQLError::unsupported(
                "CREATE VIEW: relation persistence `xy` is not supported")));

  PgQuery__CreateStmt stmt = PG_QUERY__CREATE_STMT__INIT;
  EXPECT_EQ(validate_create_table_envelope(stmt, "CREATE FOREIGN TABLE"),
            std::unexpected(SQLError::internal("CREATE FOREIGN TABLE without relation")));
}

}  // namespace
}  // namespace zoq_sql::compiler::names
