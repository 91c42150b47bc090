// Parse trees of shapes the grammar does not produce, made by editing real ones: the statement
// compilers refuse them with their internal and unsupported texts instead of reading past them.
#include <gtest/gtest.h>

#include "compiler/parse_tree.h"
#include "compiler/stmt_common.h"
#include "compiler/stmt_data_change.h"
#include "compiler/stmt_drop_alter.h"

namespace zoq_sql::compiler {
namespace {

using error::SQLError;

parse::ParseTree parse_one(const char* sql) {
  auto tree = parse::parse_sql(sql);
  EXPECT_TRUE(tree) << sql;
  EXPECT_EQ(tree->size(), 1u);
  return std::move(*tree);
}

PgQuery__Node* top(const parse::ParseTree& tree) { return tree.statements()[0]->stmt; }

TEST(CompileMalformedTrees, MergeCommandNamesAndMatchKinds) {
  const struct {
    int command;
    int match_kind;
    SQLError expected;
  } cases[] = {
      {PG_QUERY__CMD_TYPE__CMD_SELECT, PG_QUERY__MERGE_MATCH_KIND__MERGE_WHEN_MATCHED,
       SQLError::unsupported("MERGE WHEN command CmdSelect")},
      {PG_QUERY__CMD_TYPE__CMD_UTILITY, PG_QUERY__MERGE_MATCH_KIND__MERGE_WHEN_MATCHED,
       SQLError::unsupported("MERGE WHEN command CmdUtility")},
      {99, PG_QUERY__MERGE_MATCH_KIND__MERGE_WHEN_MATCHED, SQLError::unsupported("MERGE WHEN command Undefined")},
      {PG_QUERY__CMD_TYPE__CMD_DELETE, 0, SQLError::internal("MERGE WHEN clause has no match kind")},
      {PG_QUERY__CMD_TYPE__CMD_DELETE, PG_QUERY__MERGE_MATCH_KIND__MERGE_WHEN_NOT_MATCHED_BY_TARGET,
       SQLError::internal("MERGE DELETE is only valid for WHEN MATCHED")},
      {PG_QUERY__CMD_TYPE__CMD_UPDATE, PG_QUERY__MERGE_MATCH_KIND__MERGE_WHEN_NOT_MATCHED_BY_TARGET,
       SQLError::internal("MERGE UPDATE is only valid for WHEN MATCHED")},
      {PG_QUERY__CMD_TYPE__CMD_INSERT, PG_QUERY__MERGE_MATCH_KIND__MERGE_WHEN_MATCHED,
       SQLError::internal("MERGE INSERT is only valid for WHEN NOT MATCHED")},
  };
  for (const auto& c : cases) {
    auto tree = parse_one("MERGE INTO t USING s ON t.id = s.id WHEN MATCHED THEN DELETE");
    PgQuery__MergeStmt& merge = *top(tree)->merge_stmt;
    PgQuery__MergeWhenClause& when = *merge.merge_when_clauses[0]->merge_when_clause;
    when.command_type = static_cast<PgQuery__CmdType>(c.command);
    when.match_kind = static_cast<PgQuery__MergeMatchKind>(c.match_kind);
    auto compiled = merge::compile_merge(merge);
    ASSERT_FALSE(compiled);
    EXPECT_EQ(compiled.error(), c.expected) << c.command << " " << c.match_kind;
  }
}

TEST(CompileMalformedTrees, MissingPartsOfDataChanges) {
  auto insert = parse_one("INSERT INTO t VALUES (1)");
  PgQuery__InsertStmt& ins = *top(insert)->insert_stmt;
  PgQuery__SelectStmt& body = *ins.select_stmt->select_stmt;
  // A VALUES entry that is not a row list.
  PgQuery__Node* row = body.values_lists[0];
  body.values_lists[0] = row->list->items[0];
  auto not_a_row = tree::insert::compile_insert(ins);
  ASSERT_FALSE(not_a_row);
  EXPECT_TRUE(not_a_row.error().to_string().starts_with("internal error: INSERT VALUES expected a row list, got A_Const"))
      << not_a_row.error();
  body.values_lists[0] = row;
  ins.relation = nullptr;
  EXPECT_EQ(tree::insert::compile_insert(ins).error(), SQLError::internal("INSERT without relation"));

  auto merge = parse_one("MERGE INTO t USING s ON true WHEN MATCHED THEN DELETE");
  PgQuery__MergeStmt& m = *top(merge)->merge_stmt;
  m.join_condition = nullptr;
  EXPECT_EQ(merge::compile_merge(m).error(), SQLError::internal("MERGE without ON"));
  m.source_relation = nullptr;
  EXPECT_EQ(merge::compile_merge(m).error(), SQLError::internal("MERGE without USING"));
}

TEST(CompileMalformedTrees, AlterTableWithoutCommandAndDropWithoutNames) {
  auto alter = parse_one("ALTER TABLE t DROP COLUMN c");
  PgQuery__AlterTableStmt& a = *top(alter)->alter_table_stmt;
  const std::size_t n = a.n_cmds;
  a.n_cmds = 0;
  EXPECT_EQ(drop_alter::compile_alter_table(a).error(), SQLError::internal("ALTER TABLE without command"));
  a.n_cmds = n;

  auto drop = parse_one("DROP TABLE t");
  PgQuery__DropStmt& d = *top(drop)->drop_stmt;
  d.n_objects = 0;
  EXPECT_EQ(drop_alter::compile_drop(d).error(), SQLError::internal("DROP without target name"));
}

TEST(EnumVariantName, DropsTheEnumerationPrefixAndCamelCases) {
  EXPECT_EQ(stmt::enum_variant_name(pg_query__constr_type__descriptor, PG_QUERY__CONSTR_TYPE__CONSTR_ATTR_DEFERRED),
            "ConstrAttrDeferred");
  EXPECT_EQ(stmt::enum_variant_name(pg_query__alter_table_type__descriptor,
                                    PG_QUERY__ALTER_TABLE_TYPE__AT_AlterColumnGenericOptions),
            "AtAlterColumnGenericOptions");
  EXPECT_EQ(stmt::enum_variant_name(pg_query__cmd_type__descriptor, PG_QUERY__CMD_TYPE__CMD_TYPE_UNDEFINED),
            "Undefined");
  EXPECT_EQ(stmt::enum_variant_name(pg_query__object_type__descriptor, PG_QUERY__OBJECT_TYPE__OBJECT_FDW),
            "ObjectFdw");
}

}  // namespace
}  // namespace zoq_sql::compiler
