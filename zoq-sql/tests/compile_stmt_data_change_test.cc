#include <gtest/gtest.h>

#include "compile_stmt_support.h"

namespace zoq_sql::compiler::testing {
namespace {

TEST(CompileInsert, RowSourcesAndTargets) {
  check_golden({
      {"INSERT INTO s.t (a, b) VALUES (1, 2), (3, 4)", R"json({"Insert":{"table":"s.t","columns":["a","b"],"with":[],"rows":[[{"Literal":1},{"Literal":2}],[{"Literal":3},{"Literal":4}]],"select_source":null,"on_conflict":null,"returning":[]}})json"},
      {"INSERT INTO t VALUES (1, 2)", R"json({"Insert":{"table":"t","columns":[],"with":[],"rows":[[{"Literal":1},{"Literal":2}]],"select_source":null,"on_conflict":null,"returning":[]}})json"},
      {"INSERT INTO t AS x (a) OVERRIDING SYSTEM VALUE VALUES (1)", R"json({"Insert":{"table":"t","columns":["a"],"with":[],"rows":[[{"Literal":1}]],"select_source":null,"on_conflict":null,"returning":[]}})json"},
      {"INSERT INTO t SELECT x FROM u WHERE y > 0", R"json({"Insert":{"table":"t","columns":[],"with":[],"rows":[],"select_source":{"projections":[{"expr":{"Column":"x"},"alias":null}],"from":{"Table":{"name":"u","alias":null}},"where":{"Binary":{"op":"Greater","lhs":{"Column":"y"},"rhs":{"Literal":0}}},"group_by":[],"grouping_sets":[],"having":null,"order_by":[],"limit":null,"offset":null,"with":[],"set_op":null,"distinct":false,"distinct_on":[]},"on_conflict":null,"returning":[]}})json"},
      {"INSERT INTO t SELECT a FROM u UNION ALL SELECT b FROM v", R"json({"Insert":{"table":"t","columns":[],"with":[],"rows":[],"select_source":{"projections":[{"expr":{"Column":"a"},"alias":null}],"from":{"Table":{"name":"u","alias":null}},"where":null,"group_by":[],"grouping_sets":[],"having":null,"order_by":[],"limit":null,"offset":null,"with":[],"set_op":{"kind":"Union","all":true,"left":{"projections":[{"expr":{"Column":"a"},"alias":null}],"from":{"Table":{"name":"u","alias":null}},"where":null,"group_by":[],"grouping_sets":[],"having":null,"order_by":[],"limit":null,"offset":null,"with":[],"set_op":null,"distinct":false,"distinct_on":[]},"right":{"projections":[{"expr":{"Column":"b"},"alias":null}],"from":{"Table":{"name":"v","alias":null}},"where":null,"group_by":[],"grouping_sets":[],"having":null,"order_by":[],"limit":null,"offset":null,"with":[],"set_op":null,"distinct":false,"distinct_on":[]},"combined_order_by":[],"combined_limit":null,"combined_offset":null},"distinct":false,"distinct_on":[]},"on_conflict":null,"returning":[]}})json"},
      {"WITH c AS (SELECT 1) INSERT INTO t SELECT * FROM c", R"json({"Insert":{"table":"t","columns":[],"with":[{"name":"c","columns":[],"recursive":false,"query":{"projections":[{"expr":{"Literal":1},"alias":null}],"from":null,"where":null,"group_by":[],"grouping_sets":[],"having":null,"order_by":[],"limit":null,"offset":null,"with":[],"set_op":null,"distinct":false,"distinct_on":[]}}],"rows":[],"select_source":{"projections":[{"expr":"Star","alias":null}],"from":{"Table":{"name":"c","alias":null}},"where":null,"group_by":[],"grouping_sets":[],"having":null,"order_by":[],"limit":null,"offset":null,"with":[],"set_op":null,"distinct":false,"distinct_on":[]},"on_conflict":null,"returning":[]}})json"},
      {"INSERT INTO t SELECT", R"json({"Insert":{"table":"t","columns":[],"with":[],"rows":[],"select_source":null,"on_conflict":null,"returning":[]}})json"},
      {"INSERT INTO t (a) VALUES (1) RETURNING *, a AS x", R"json({"Insert":{"table":"t","columns":["a"],"with":[],"rows":[[{"Literal":1}]],"select_source":null,"on_conflict":null,"returning":[{"expr":"Star","alias":null},{"expr":{"Column":"a"},"alias":"x"}]}})json"},
  });
}

TEST(CompileInsert, OnConflict) {
  check_golden({
      {"INSERT INTO t VALUES (1) ON CONFLICT DO NOTHING", R"json({"Insert":{"table":"t","columns":[],"with":[],"rows":[[{"Literal":1}]],"select_source":null,"on_conflict":{"conflict_columns":[],"action":"Nothing"},"returning":[]}})json"},
      {"INSERT INTO t VALUES (1) ON CONFLICT ON CONSTRAINT k DO NOTHING", R"json({"Insert":{"table":"t","columns":[],"with":[],"rows":[[{"Literal":1}]],"select_source":null,"on_conflict":{"conflict_columns":[],"action":"Nothing"},"returning":[]}})json"},
      {"INSERT INTO t (id, value) VALUES (1, 2) ON CONFLICT (id) DO UPDATE SET value = EXCLUDED.value", R"json({"Insert":{"table":"t","columns":["id","value"],"with":[],"rows":[[{"Literal":1},{"Literal":2}]],"select_source":null,"on_conflict":{"conflict_columns":["id"],"action":{"Update":{"assignments":[["value",{"QualifiedColumn":{"qualifier":"excluded","column":"value","key":"excluded.value"}}]],"where":null}}},"returning":[]}})json"},
      {"INSERT INTO t VALUES (1) ON CONFLICT (a) WHERE a > 0 DO UPDATE SET b = excluded.b WHERE t.c IS NULL", R"json({"Insert":{"table":"t","columns":[],"with":[],"rows":[[{"Literal":1}]],"select_source":null,"on_conflict":{"conflict_columns":["a"],"action":{"Update":{"assignments":[["b",{"QualifiedColumn":{"qualifier":"excluded","column":"b","key":"excluded.b"}}]],"where":{"IsNull":{"expr":{"QualifiedColumn":{"qualifier":"t","column":"c","key":"t.c"}},"negated":false}}}}},"returning":[]}})json"},
      {"INSERT INTO t VALUES (1) ON CONFLICT (lower(a)) DO NOTHING", R"json(0A000: unsupported SQL feature: ON CONFLICT inference target IndexElem { name: "", expr: FuncCall { funcname: [String { sval: "lower" }], args: [ColumnRef { fields: [String { sval: "a" }], location: 44 }], agg_order: [], agg_filter: null, over: null, agg_within_group: false, agg_star: false, agg_distinct: false, func_variadic: false, funcformat: COERCE_EXPLICIT_CALL, location: 38 }, indexcolname: "", collation: [], opclass: [], opclassopts: [], ordering: SORTBY_DEFAULT, nulls_ordering: SORTBY_NULLS_DEFAULT })json"},
      {"INSERT INTO t VALUES (1) ON CONFLICT (a) DO UPDATE SET b[1] = 2", "0A000: unsupported SQL feature: ON CONFLICT UPDATE SET target `b` with a subscript or field selection is not supported"},
      {"INSERT INTO t VALUES (1) ON CONFLICT (a) DO UPDATE SET (b, c) = (1, 2)", "0A000: unsupported SQL feature: expression form: MultiAssignRef { source: RowExpr { xpr: null, args: [A_Const { ival: Integer { ival: 1 }, isnull: false, location: 65 }, A_Const { ival: Integer { ival: 2 }, isnull: false, location: 68 }], row_typeid: 0, row_format: COERCE_IMPLICIT_CAST, colnames: [], location: 64 }, colno: 1, ncolumns: 2 }"},
  });
}

TEST(CompileInsert, Refusals) {
  check_golden({
      {"INSERT INTO t DEFAULT VALUES", "0A000: unsupported SQL feature: INSERT without VALUES"},
      {"INSERT INTO t VALUES (DEFAULT, 1)", "0A000: unsupported SQL feature: expression form: SetToDefault { xpr: null, type_id: 0, type_mod: 0, collation: 0, location: 22 }"},
      {"INSERT INTO t (a[1]) VALUES (1)", "0A000: unsupported SQL feature: INSERT column target `a` with a subscript or field selection is not supported"},
      {"INSERT INTO t (a.f) VALUES (1)", "0A000: unsupported SQL feature: INSERT column target `a` with a subscript or field selection is not supported"},
  });
}

TEST(CompileUpdateDelete, ShapesAndRefusals) {
  check_golden({
      {"UPDATE t SET a = 1", R"json({"Update":{"table":"t","assignments":[["a",{"Literal":1}]],"where":null,"with":[],"from":null,"returning":[]}})json"},
      {"UPDATE s.t AS x SET a = x.a + 1, b = 'z' WHERE x.id = $1 RETURNING x.id", R"json({"Update":{"table":"s.t","assignments":[["a",{"Binary":{"op":"Add","lhs":{"QualifiedColumn":{"qualifier":"x","column":"a","key":"x.a"}},"rhs":{"Literal":1}}}],["b",{"Literal":"z"}]],"where":{"Binary":{"op":"Equal","lhs":{"QualifiedColumn":{"qualifier":"x","column":"id","key":"x.id"}},"rhs":{"Param":1}}},"with":[],"from":null,"returning":[{"expr":{"QualifiedColumn":{"qualifier":"x","column":"id","key":"x.id"}},"alias":null}]}})json"},
      {"UPDATE t SET v = u.v FROM u WHERE t.id = u.id", R"json({"Update":{"table":"t","assignments":[["v",{"QualifiedColumn":{"qualifier":"u","column":"v","key":"u.v"}}]],"where":{"Binary":{"op":"Equal","lhs":{"QualifiedColumn":{"qualifier":"t","column":"id","key":"t.id"}},"rhs":{"QualifiedColumn":{"qualifier":"u","column":"id","key":"u.id"}}}},"with":[],"from":{"Table":{"name":"u","alias":null}},"returning":[]}})json"},
      {"UPDATE t SET v = u.v FROM u JOIN w ON u.id = w.id WHERE t.id = u.id", R"json({"Update":{"table":"t","assignments":[["v",{"QualifiedColumn":{"qualifier":"u","column":"v","key":"u.v"}}]],"where":{"Binary":{"op":"Equal","lhs":{"QualifiedColumn":{"qualifier":"t","column":"id","key":"t.id"}},"rhs":{"QualifiedColumn":{"qualifier":"u","column":"id","key":"u.id"}}}},"with":[],"from":{"Join":{"left":{"Table":{"name":"u","alias":null}},"right":{"Table":{"name":"w","alias":null}},"kind":"Inner","on":{"Binary":{"op":"Equal","lhs":{"QualifiedColumn":{"qualifier":"u","column":"id","key":"u.id"}},"rhs":{"QualifiedColumn":{"qualifier":"w","column":"id","key":"w.id"}}}},"lateral":false}},"returning":[]}})json"},
      {"WITH d AS (SELECT 1) UPDATE t SET a = 1", R"json({"Update":{"table":"t","assignments":[["a",{"Literal":1}]],"where":null,"with":[{"name":"d","columns":[],"recursive":false,"query":{"projections":[{"expr":{"Literal":1},"alias":null}],"from":null,"where":null,"group_by":[],"grouping_sets":[],"having":null,"order_by":[],"limit":null,"offset":null,"with":[],"set_op":null,"distinct":false,"distinct_on":[]}}],"from":null,"returning":[]}})json"},
      {"UPDATE t SET v = u.v FROM u, w WHERE t.id = u.id", "0A000: unsupported SQL feature: UPDATE ... FROM with more than one source is not supported"},
      {"UPDATE t SET a = a + 1, b = DEFAULT", "0A000: unsupported SQL feature: expression form: SetToDefault { xpr: null, type_id: 0, type_mod: 0, collation: 0, location: 28 }"},
      {"UPDATE t SET (a, b) = (1, 2)", "0A000: unsupported SQL feature: expression form: MultiAssignRef { source: RowExpr { xpr: null, args: [A_Const { ival: Integer { ival: 1 }, isnull: false, location: 23 }, A_Const { ival: Integer { ival: 2 }, isnull: false, location: 26 }], row_typeid: 0, row_format: COERCE_IMPLICIT_CAST, colnames: [], location: 22 }, colno: 1, ncolumns: 2 }"},
      {"UPDATE t SET a[2] = 5", "0A000: unsupported SQL feature: UPDATE SET target `a` with a subscript or field selection is not supported"},
      {"UPDATE t SET a = 1 WHERE CURRENT OF c", R"json(0A000: unsupported SQL feature: expression form: CurrentOfExpr { xpr: null, cvarno: 0, cursor_name: "c", cursor_param: 0 })json"},
      {"DELETE FROM t", R"json({"Delete":{"table":"t","where":null,"with":[],"using":null,"returning":[]}})json"},
      {"DELETE FROM t USING u WHERE t.id = u.id RETURNING t.id", R"json({"Delete":{"table":"t","where":{"Binary":{"op":"Equal","lhs":{"QualifiedColumn":{"qualifier":"t","column":"id","key":"t.id"}},"rhs":{"QualifiedColumn":{"qualifier":"u","column":"id","key":"u.id"}}}},"with":[],"using":{"Table":{"name":"u","alias":null}},"returning":[{"expr":{"QualifiedColumn":{"qualifier":"t","column":"id","key":"t.id"}},"alias":null}]}})json"},
      {"WITH d AS (SELECT 1) DELETE FROM t WHERE id IN (SELECT * FROM d)", R"json({"Delete":{"table":"t","where":{"InSubquery":{"expr":{"Column":"id"},"body":{"projections":[{"expr":"Star","alias":null}],"from":{"Table":{"name":"d","alias":null}},"where":null,"group_by":[],"grouping_sets":[],"having":null,"order_by":[],"limit":null,"offset":null,"with":[],"set_op":null,"distinct":false,"distinct_on":[]},"negated":false}},"with":[{"name":"d","columns":[],"recursive":false,"query":{"projections":[{"expr":{"Literal":1},"alias":null}],"from":null,"where":null,"group_by":[],"grouping_sets":[],"having":null,"order_by":[],"limit":null,"offset":null,"with":[],"set_op":null,"distinct":false,"distinct_on":[]}}],"using":null,"returning":[]}})json"},
      {"DELETE FROM t USING u, w WHERE t.id = u.id", "0A000: unsupported SQL feature: DELETE ... USING with more than one source is not supported"},
      {"DELETE FROM t WHERE CURRENT OF c", R"json(0A000: unsupported SQL feature: expression form: CurrentOfExpr { xpr: null, cvarno: 0, cursor_name: "c", cursor_param: 0 })json"},
  });
}

TEST(CompileMerge, WhenClausesAndRefusals) {
  check_golden({
      {"MERGE INTO t USING s ON t.id = s.id WHEN MATCHED THEN UPDATE SET v = s.v "
       "WHEN NOT MATCHED THEN INSERT (id, v) VALUES (s.id, s.v)",
       R"json({"Merge":{"target":"t","target_alias":null,"source":{"Table":{"name":"s","alias":null}},"join_condition":{"Binary":{"op":"Equal","lhs":{"QualifiedColumn":{"qualifier":"t","column":"id","key":"t.id"}},"rhs":{"QualifiedColumn":{"qualifier":"s","column":"id","key":"s.id"}}}},"when_clauses":[{"UpdateMatched":{"condition":null,"assignments":[["v",{"QualifiedColumn":{"qualifier":"s","column":"v","key":"s.v"}}]]}},{"InsertNotMatched":{"condition":null,"columns":["id","v"],"values":[{"QualifiedColumn":{"qualifier":"s","column":"id","key":"s.id"}},{"QualifiedColumn":{"qualifier":"s","column":"v","key":"s.v"}}]}}],"returning":[]}})json"},
      {"MERGE INTO app.t AS x USING (SELECT 1 AS id) AS s ON x.id = s.id WHEN MATCHED AND s.gone THEN DELETE "
       "WHEN MATCHED THEN DO NOTHING WHEN NOT MATCHED BY TARGET THEN DO NOTHING",
       R"json({"Merge":{"target":"app.t","target_alias":"x","source":{"Subquery":{"body":{"projections":[{"expr":{"Literal":1},"alias":"id"}],"from":null,"where":null,"group_by":[],"grouping_sets":[],"having":null,"order_by":[],"limit":null,"offset":null,"with":[],"set_op":null,"distinct":false,"distinct_on":[]},"alias":"s","column_aliases":[]}},"join_condition":{"Binary":{"op":"Equal","lhs":{"QualifiedColumn":{"qualifier":"x","column":"id","key":"x.id"}},"rhs":{"QualifiedColumn":{"qualifier":"s","column":"id","key":"s.id"}}}},"when_clauses":[{"DeleteMatched":{"condition":{"QualifiedColumn":{"qualifier":"s","column":"gone","key":"s.gone"}}}},{"NothingMatched":{"condition":null}},{"NothingNotMatched":{"condition":null}}],"returning":[]}})json"},
      {"MERGE INTO t USING s ON true WHEN NOT MATCHED THEN INSERT DEFAULT VALUES "
       "WHEN NOT MATCHED AND s.a > 0 THEN INSERT VALUES (1, 2)",
       R"json({"Merge":{"target":"t","target_alias":null,"source":{"Table":{"name":"s","alias":null}},"join_condition":{"Literal":true},"when_clauses":[{"InsertNotMatched":{"condition":null,"columns":[],"values":[]}},{"InsertNotMatched":{"condition":{"Binary":{"op":"Greater","lhs":{"QualifiedColumn":{"qualifier":"s","column":"a","key":"s.a"}},"rhs":{"Literal":0}}},"columns":[],"values":[{"Literal":1},{"Literal":2}]}}],"returning":[]}})json"},
      {"MERGE INTO t USING s ON t.id = s.id WHEN MATCHED THEN DELETE RETURNING merge_action(), t.id", R"json({"Merge":{"target":"t","target_alias":null,"source":{"Table":{"name":"s","alias":null}},"join_condition":{"Binary":{"op":"Equal","lhs":{"QualifiedColumn":{"qualifier":"t","column":"id","key":"t.id"}},"rhs":{"QualifiedColumn":{"qualifier":"s","column":"id","key":"s.id"}}}},"when_clauses":[{"DeleteMatched":{"condition":null}}],"returning":[{"expr":{"Func":{"name":"merge_action","args":[],"distinct":false,"order_by":[],"filter":null}},"alias":null},{"expr":{"QualifiedColumn":{"qualifier":"t","column":"id","key":"t.id"}},"alias":null}]}})json"},
      {"MERGE INTO t USING s ON t.id = s.id WHEN NOT MATCHED BY SOURCE THEN DELETE", "0A000: unsupported SQL feature: MERGE WHEN NOT MATCHED BY SOURCE is not supported"},
      {"MERGE INTO t USING s ON t.id = s.id WHEN MATCHED THEN UPDATE SET a[1] = 2", "0A000: unsupported SQL feature: MERGE UPDATE SET target `a` with a subscript or field selection is not supported"},
      {"WITH c AS (SELECT 1 AS id) MERGE INTO t USING c ON t.id = c.id WHEN MATCHED THEN DELETE", "0A000: unsupported SQL feature: MERGE with a WITH clause is not supported"},
  });
}

}  // namespace
}  // namespace zoq_sql::compiler::testing
