// What every statement kind shares through the compiler's entry: unquoted identifiers fold to
// lower case while quoted ones keep their case, and forms of the newer grammar (PostgreSQL 16
// and 17) reach the compiler's own refusals rather than failing as syntax errors.
#include <gtest/gtest.h>

#include "compile_stmt_support.h"

namespace zoq_sql::compiler::testing {
namespace {

TEST(CompileGrammarForms, UnquotedIdentifiersFoldToLowerCase) {
  check_golden({
      {"SELECT Foo, T.Bar FROM App.Items AS T",
       R"json({"Select":{"projections":[{"expr":{"Column":"foo"},"alias":null},{"expr":{"QualifiedColumn":{"qualifier":"t","column":"bar","key":"t.bar"}},"alias":null}],"from":{"Table":{"name":"app.items","alias":"t"}},"where":null,"group_by":[],"grouping_sets":[],"having":null,"order_by":[],"limit":null,"offset":null,"with":[],"set_op":null,"distinct":false,"distinct_on":[]}})json"},
      {R"(SELECT "Foo" FROM "App"."Items")",
       R"json({"Select":{"projections":[{"expr":{"Column":"Foo"},"alias":null}],"from":{"Table":{"name":"\"App\".\"Items\"","alias":null}},"where":null,"group_by":[],"grouping_sets":[],"having":null,"order_by":[],"limit":null,"offset":null,"with":[],"set_op":null,"distinct":false,"distinct_on":[]}})json"},
      {"INSERT INTO MyTab (ColA) VALUES (1) ON CONFLICT (ColA) DO UPDATE SET ColA = EXCLUDED.ColA",
       R"json({"Insert":{"table":"mytab","columns":["cola"],"with":[],"rows":[[{"Literal":1}]],"select_source":null,"on_conflict":{"conflict_columns":["cola"],"action":{"Update":{"assignments":[["cola",{"QualifiedColumn":{"qualifier":"excluded","column":"cola","key":"excluded.cola"}}]],"where":null}}},"returning":[]}})json"},
      {"UPDATE MyTab SET ColA = 1 WHERE ColB = 2",
       R"json({"Update":{"table":"mytab","assignments":[["cola",{"Literal":1}]],"where":{"Binary":{"op":"Equal","lhs":{"Column":"colb"},"rhs":{"Literal":2}}},"with":[],"from":null,"returning":[]}})json"},
      {"DELETE FROM S.MyTab WHERE ColB = 2",
       R"json({"Delete":{"table":"s.mytab","where":{"Binary":{"op":"Equal","lhs":{"Column":"colb"},"rhs":{"Literal":2}}},"with":[],"using":null,"returning":[]}})json"},
      {"CREATE TABLE Notes (Id INT PRIMARY KEY, \"Title\" TEXT)",
       R"json({"CreateTable":{"name":"notes","columns":[{"name":"id","ty":"Integer","primary_key":true,"not_null":true,"auto_increment":false,"unique":false},{"name":"Title","ty":"Text","primary_key":false,"not_null":false,"auto_increment":false,"unique":false}],"if_not_exists":false,"checks":[],"foreign_keys":[],"key_constraints":[{"name":null,"kind":"PrimaryKey","columns":["id"],"nulls_not_distinct":false}]}})json"},
      {"CREATE INDEX Idx ON Notes USING BTREE (Title) WITH (Analyzer = English)",
       R"json({"CreateIndex":{"name":"idx","table":"notes","access_method":"btree","columns":["title"],"if_not_exists":false,"options":[["analyzer","english"]]}})json"},
      {"ALTER TABLE Notes RENAME COLUMN Title TO Heading",
       R"json({"AlterTable":{"table":"notes","if_exists":false,"action":{"RenameColumn":{"from":"title","to":"heading"}}}})json"},
      {"DROP TABLE S.Notes",
       R"json({"Drop":{"kind":"Table","names":["s.notes"],"if_exists":false,"cascade":false}})json"},
      {"MERGE INTO Tgt AS X USING Src ON X.Id = Src.Id WHEN MATCHED THEN UPDATE SET Val = Src.Val",
       R"json({"Merge":{"target":"tgt","target_alias":"x","source":{"Table":{"name":"src","alias":null}},"join_condition":{"Binary":{"op":"Equal","lhs":{"QualifiedColumn":{"qualifier":"x","column":"id","key":"x.id"}},"rhs":{"QualifiedColumn":{"qualifier":"src","column":"id","key":"src.id"}}}},"when_clauses":[{"UpdateMatched":{"condition":null,"assignments":[["val",{"QualifiedColumn":{"qualifier":"src","column":"val","key":"src.val"}}]]}}],"returning":[]}})json"},
  });
}

TEST(CompileGrammarForms, NewerFormsReachTheCompilersRefusals) {
  check_golden({
      {"MERGE INTO t USING s ON t.id = s.id WHEN NOT MATCHED BY SOURCE THEN DELETE",
       R"json(0A000: unsupported SQL feature: MERGE WHEN NOT MATCHED BY SOURCE is not supported)json"},
      {"MERGE INTO t USING s ON t.id = s.id WHEN NOT MATCHED BY SOURCE AND t.v > 0 THEN UPDATE SET v = 0",
       R"json(0A000: unsupported SQL feature: MERGE WHEN NOT MATCHED BY SOURCE is not supported)json"},
      {"SELECT * FROM JSON_TABLE(j, '$[*]' COLUMNS (id int PATH '$.id')) AS jt",
       R"json(0A000: unsupported SQL feature: FROM form: JsonTable...)json"},
      {"SELECT JSON_VALUE(j, '$.a' RETURNING int)",
       R"json(0A000: unsupported SQL feature: expression form: JsonFuncExpr...)json"},
      {"SELECT JSON_QUERY(j, '$.a' WITH WRAPPER)",
       R"json(0A000: unsupported SQL feature: expression form: JsonFuncExpr...)json"},
      {"SELECT JSON_EXISTS(j, '$.a')",
       R"json(0A000: unsupported SQL feature: expression form: JsonFuncExpr...)json"},
      {"SELECT JSON_SERIALIZE(j)",
       R"json(0A000: unsupported SQL feature: expression form: JsonSerializeExpr...)json"},
      {"SELECT JSON_ARRAY(1, 2)",
       R"json(0A000: unsupported SQL feature: expression form: JsonArrayConstructor...)json"},
      {"SELECT JSON_ARRAYAGG(a) FROM t",
       R"json(0A000: unsupported SQL feature: expression form: JsonArrayAgg...)json"},
      {"SELECT JSON_OBJECTAGG(k VALUE v) FROM t",
       R"json(0A000: unsupported SQL feature: expression form: JsonObjectAgg...)json"},
      {"SELECT JSON('{}')",
       R"json(0A000: unsupported SQL feature: expression form: JsonParseExpr...)json"},
      {"SELECT JSON_SCALAR(1)",
       R"json(0A000: unsupported SQL feature: expression form: JsonScalarExpr...)json"},
      {"SELECT SYSTEM_USER",
       R"json({"Select":{"projections":[{"expr":{"Func":{"name":"pg_catalog.system_user","args":[],"distinct":false,"order_by":[],"filter":null}},"alias":null}],"from":null,"where":null,"group_by":[],"grouping_sets":[],"having":null,"order_by":[],"limit":null,"offset":null,"with":[],"set_op":null,"distinct":false,"distinct_on":[]}})json"},
      {"COPY t FROM STDIN (ON_ERROR ignore)",
       R"json(0A000: unsupported SQL feature: unknown statement)json"},
  });
}

TEST(CompileGrammarForms, SecondSourcesActionsAndElementTargetsAreRefused) {
  check_golden({
      {"ALTER TABLE t ADD COLUMN a int, ADD COLUMN b int",
       R"json(0A000: unsupported SQL feature: ALTER TABLE with more than one subcommand is not supported)json"},
      {"ALTER TABLE t DROP COLUMN a, DROP COLUMN b",
       R"json(0A000: unsupported SQL feature: ALTER TABLE with more than one subcommand is not supported)json"},
      {"UPDATE t SET v = u.v FROM u, w WHERE t.id = u.id",
       R"json(0A000: unsupported SQL feature: UPDATE ... FROM with more than one source is not supported)json"},
      {"DELETE FROM t USING u, w WHERE t.id = u.id",
       R"json(0A000: unsupported SQL feature: DELETE ... USING with more than one source is not supported)json"},
      {"CREATE UNIQUE INDEX ON t (a)",
       R"json(0A000: unsupported SQL feature: CREATE UNIQUE INDEX is not supported)json"},
      {"CREATE UNIQUE INDEX IF NOT EXISTS u ON s.t USING btree (a, b)",
       R"json(0A000: unsupported SQL feature: CREATE UNIQUE INDEX is not supported)json"},
      {"UPDATE t SET a[2] = 5",
       R"json(0A000: unsupported SQL feature: UPDATE SET target `a` with a subscript or field selection is not supported)json"},
      {"UPDATE t SET a.f = 5",
       R"json(0A000: unsupported SQL feature: UPDATE SET target `a` with a subscript or field selection is not supported)json"},
      {"MERGE INTO t USING s ON t.id = s.id WHEN NOT MATCHED THEN INSERT (a[1]) VALUES (1)",
       R"json(0A000: unsupported SQL feature: MERGE INSERT column target `a` with a subscript or field selection is not supported)json"},
  });
}

}  // namespace
}  // namespace zoq_sql::compiler::testing
