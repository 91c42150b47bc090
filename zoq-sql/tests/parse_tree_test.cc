#include "compiler/parse_tree.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "compiler/node_debug.h"

namespace zoq_sql::compiler::parse {
namespace {

using error::SQLErrorKind;
using ::testing::HasSubstr;
using ::testing::StartsWith;

const PgQuery__Node* only_statement(const ParseTree& tree) {
  EXPECT_EQ(tree.size(), 1u);
  return tree.size() == 1 ? tree.statements()[0]->stmt : nullptr;
}

TEST(ParseSql, StatementsComeInSourceOrder) {
  auto tree = parse_sql("SELECT 1; INSERT INTO t VALUES (1); DELETE FROM t");
  ASSERT_TRUE(tree) << tree.error();
  ASSERT_EQ(tree->size(), 3u);
  EXPECT_EQ(tree->statements()[0]->stmt->node_case, PG_QUERY__NODE__NODE_SELECT_STMT);
  EXPECT_EQ(tree->statements()[1]->stmt->node_case, PG_QUERY__NODE__NODE_INSERT_STMT);
  EXPECT_EQ(tree->statements()[2]->stmt->node_case, PG_QUERY__NODE__NODE_DELETE_STMT);
  EXPECT_GE(tree->parser_version(), 170000);
  EXPECT_LT(tree->parser_version(), 180000);
}

TEST(ParseSql, TextWithoutStatementsGivesAnEmptyTree) {
  for (const char* text : {"", "   \n\t", "-- only a comment", "/* block */", ";;"}) {
    SCOPED_TRACE(text);
    auto tree = parse_sql(text);
    ASSERT_TRUE(tree) << tree.error();
    EXPECT_EQ(tree->size(), 0u);
    EXPECT_TRUE(tree->statements().empty());
  }
}

// Forms of the PostgreSQL 16 and 17 grammars: they must reach the compiler as parse trees
// (to be refused there with a feature error), never fail as syntax errors.
TEST(ParseSql, RecentGrammarFormsParse) {
  const struct {
    const char* sql;
    PgQuery__Node__NodeCase top;
  } cases[] = {
      {"MERGE INTO t USING s ON t.id = s.id WHEN MATCHED THEN UPDATE SET v = s.v "
       "WHEN NOT MATCHED THEN INSERT (id, v) VALUES (s.id, s.v) RETURNING merge_action(), t.*",
       PG_QUERY__NODE__NODE_MERGE_STMT},
      {"MERGE INTO t USING s ON t.id = s.id WHEN NOT MATCHED BY SOURCE THEN DELETE",
       PG_QUERY__NODE__NODE_MERGE_STMT},
      {"MERGE INTO t USING s ON t.id = s.id WHEN NOT MATCHED BY TARGET THEN DO NOTHING",
       PG_QUERY__NODE__NODE_MERGE_STMT},
      {"SELECT * FROM JSON_TABLE('[1,2]'::jsonb, '$[*]' COLUMNS (x int PATH '$')) AS jt",
       PG_QUERY__NODE__NODE_SELECT_STMT},
      {"SELECT JSON_QUERY('{\"a\":1}'::jsonb, '$.a'), JSON_VALUE('1'::jsonb, '$'), "
       "JSON_EXISTS('{}'::jsonb, '$.a')",
       PG_QUERY__NODE__NODE_SELECT_STMT},
      {"SELECT JSON_OBJECT('a': 1), JSON_ARRAY(1, 2), '1' IS JSON OBJECT",
       PG_QUERY__NODE__NODE_SELECT_STMT},
      {"SELECT JSON_SERIALIZE('{}'::json), JSON_SCALAR(1), JSON('{}')",
       PG_QUERY__NODE__NODE_SELECT_STMT},
      {"SELECT 0x1F, 0o17, 0b101, 1_000_000", PG_QUERY__NODE__NODE_SELECT_STMT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    auto tree = parse_sql(c.sql);
    ASSERT_TRUE(tree) << tree.error();
    const PgQuery__Node* top = only_statement(*tree);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->node_case, c.top);
  }
}

TEST(ParseSql, MergeKeepsMatchKindsAndReturning) {
  auto tree = parse_sql(
      "MERGE INTO t USING s ON t.id = s.id WHEN NOT MATCHED BY SOURCE THEN DELETE "
      "WHEN MATCHED THEN UPDATE SET v = s.v RETURNING *");
  ASSERT_TRUE(tree) << tree.error();
  const PgQuery__MergeStmt* merge = only_statement(*tree)->merge_stmt;
  ASSERT_EQ(merge->n_merge_when_clauses, 2u);
  EXPECT_EQ(merge->merge_when_clauses[0]->merge_when_clause->match_kind,
            PG_QUERY__MERGE_MATCH_KIND__MERGE_WHEN_NOT_MATCHED_BY_SOURCE);
  EXPECT_EQ(merge->merge_when_clauses[1]->merge_when_clause->match_kind,
            PG_QUERY__MERGE_MATCH_KIND__MERGE_WHEN_MATCHED);
  EXPECT_EQ(merge->n_returning_list, 1u);
}

TEST(ParseSql, UnquotedIdentifiersFoldToLowerCase) {
  auto tree = parse_sql(R"(SELECT * FROM Public.Orders, "Mixed"."Case")");
  ASSERT_TRUE(tree) << tree.error();
  const PgQuery__SelectStmt* select = only_statement(*tree)->select_stmt;
  ASSERT_EQ(select->n_from_clause, 2u);
  const PgQuery__RangeVar* a = select->from_clause[0]->range_var;
  const PgQuery__RangeVar* b = select->from_clause[1]->range_var;
  EXPECT_STREQ(a->schemaname, "public");
  EXPECT_STREQ(a->relname, "orders");
  EXPECT_STREQ(b->schemaname, "Mixed");
  EXPECT_STREQ(b->relname, "Case");
}

TEST(ParseSql, FailuresBecomeParseErrors) {
  const struct {
    std::string sql;
    std::string text;  // the Parse payload
  } cases[] = {
      // A syntax error anywhere fails the whole text; the position is not part of the text.
      {"SELECT 1; SELEC 2", "Invalid statement: syntax error at or near \"SELEC\""},
      {"SELECT (1", "Invalid statement: syntax error at end of input"},
      {"SELECT 'abc", "Invalid statement: unterminated quoted string at or near \"'abc\""},
      {std::string("SELECT 1;\0 DROP TABLE t", 22),
       "Invalid statement format: the text holds a NUL byte at offset 9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    auto tree = parse_sql(c.sql);
    ASSERT_FALSE(tree);
    EXPECT_EQ(tree.error().kind(), SQLErrorKind::Parse);
    EXPECT_EQ(tree.error(), error::SQLError::parse(c.text)) << tree.error();
    EXPECT_EQ(tree.error().sqlstate(), "42601");
  }
}

TEST(ParseSql, SyntaxErrorDisplaysThroughBothPrefixes) {
  auto tree = parse_sql("SELEC 1");
  ASSERT_FALSE(tree);
  EXPECT_THAT(tree.error().to_string(), StartsWith("parse error: Invalid statement: "));
}

TEST(ParseSql, ReleasedStatementsAreGoneAndOthersStay) {
  auto tree = parse_sql("SELECT 1; SELECT 2");
  ASSERT_TRUE(tree);
  tree->release_statement(0);
  tree->release_statement(0);  // twice is harmless
  tree->release_statement(7);  // out of range is harmless
  EXPECT_EQ(tree->statements()[0]->stmt, nullptr);
  ASSERT_NE(tree->statements()[1]->stmt, nullptr);
  EXPECT_EQ(tree->statements()[1]->stmt->node_case, PG_QUERY__NODE__NODE_SELECT_STMT);
}

TEST(ParsePlpgsql, FunctionBodyGivesJsonDescription) {
  auto json = parse_plpgsql_json(
      "CREATE FUNCTION f(a int4) RETURNS int4 AS $$ DECLARE x int4 := 1; "
      "BEGIN RETURN a + x; END $$ LANGUAGE plpgsql;");
  ASSERT_TRUE(json) << json.error();
  EXPECT_THAT(*json, StartsWith("["));
  EXPECT_THAT(*json, HasSubstr("\"PLpgSQL_function\""));
  EXPECT_THAT(*json, HasSubstr("\"refname\":\"x\""));
  EXPECT_THAT(*json, HasSubstr("\"PLpgSQL_stmt_return\""));
}

TEST(ParsePlpgsql, RecordVariablesParse) {
  auto json = parse_plpgsql_json(
      "CREATE FUNCTION f() RETURNS void AS $$ DECLARE r record; BEGIN "
      "FOR r IN SELECT 1 AS a LOOP RAISE NOTICE '%', r.a; END LOOP; END $$ LANGUAGE plpgsql;");
  ASSERT_TRUE(json) << json.error();
  EXPECT_THAT(*json, HasSubstr("\"PLpgSQL_rec\""));
  EXPECT_THAT(*json, HasSubstr("\"PLpgSQL_recfield\""));
}

TEST(ParsePlpgsql, BodyErrorsBecomeParseErrors) {
  auto json = parse_plpgsql_json(
      "CREATE FUNCTION f() RETURNS void AS $$ BEGIN RETURN 1 $$ LANGUAGE plpgsql;");
  ASSERT_FALSE(json);
  EXPECT_EQ(json.error().kind(), SQLErrorKind::Parse);
  EXPECT_THAT(json.error().to_string(), StartsWith("parse error: Invalid statement: "));

  auto nul = parse_plpgsql_json(std::string("CREATE FUNCTION\0", 16));
  ASSERT_FALSE(nul);
  EXPECT_THAT(nul.error().to_string(), HasSubstr("Invalid statement format: "));
}

TEST(NodeDebug, NamesTheKindAndShowsFields) {
  auto tree = parse_sql("SELECT 5 FROM s.t");
  ASSERT_TRUE(tree);
  const PgQuery__SelectStmt* select = only_statement(*tree)->select_stmt;
  const PgQuery__Node* from = select->from_clause[0];
  EXPECT_EQ(node_kind_name(*from), "RangeVar");
  EXPECT_EQ(node_debug(from),
            R"(RangeVar { catalogname: "", schemaname: "s", relname: "t", inh: true, )"
            R"(relpersistence: "p", alias: null, location: 14 })");
  const PgQuery__Node* value = select->target_list[0]->res_target->val;
  EXPECT_EQ(node_kind_name(*value), "A_Const");
  // Only the member of a one-of that is set is shown.
  EXPECT_EQ(node_debug(value), "A_Const { ival: Integer { ival: 5 }, isnull: false, location: 7 }");
  EXPECT_EQ(node_debug(nullptr), "null");
  PgQuery__Node empty = PG_QUERY__NODE__INIT;
  EXPECT_EQ(node_kind_name(empty), "");
  EXPECT_EQ(node_debug(&empty), "Node");
}

TEST(NodeDebug, RepeatedFieldsAndEnumsRender) {
  auto tree = parse_sql("SELECT a FROM t ORDER BY a DESC");
  ASSERT_TRUE(tree);
  const PgQuery__SelectStmt* select = only_statement(*tree)->select_stmt;
  const std::string text = node_debug(select->sort_clause[0]);
  EXPECT_THAT(text, StartsWith("SortBy { node: ColumnRef { fields: [String { sval: \"a\" }]"));
  EXPECT_THAT(text, HasSubstr("sortby_dir: SORTBY_DESC"));
}

}  // namespace
}  // namespace zoq_sql::compiler::parse
