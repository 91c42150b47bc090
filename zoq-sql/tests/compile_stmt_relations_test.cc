#include <gtest/gtest.h>

#include "compile_stmt_support.h"

namespace zoq_sql::compiler::testing {
namespace {

TEST(CompileViewsAndTableAs, BodiesAndRefusals) {
  check_golden({
      {"CREATE OR REPLACE VIEW v AS SELECT a FROM t", R"json({"CreateView":{"name":"v","body":{"projections":[{"expr":{"Column":"a"},"alias":null}],"from":{"Table":{"name":"t","alias":null}},"where":null,"group_by":[],"grouping_sets":[],"having":null,"order_by":[],"limit":null,"offset":null,"with":[],"set_op":null,"distinct":false,"distinct_on":[]},"or_replace":true}})json"},
      {"CREATE VIEW s.v AS SELECT 1 UNION SELECT 2", R"json({"CreateView":{"name":"s.v","body":{"projections":[{"expr":{"Literal":1},"alias":null}],"from":null,"where":null,"group_by":[],"grouping_sets":[],"having":null,"order_by":[],"limit":null,"offset":null,"with":[],"set_op":{"kind":"Union","all":false,"left":{"projections":[{"expr":{"Literal":1},"alias":null}],"from":null,"where":null,"group_by":[],"grouping_sets":[],"having":null,"order_by":[],"limit":null,"offset":null,"with":[],"set_op":null,"distinct":false,"distinct_on":[]},"right":{"projections":[{"expr":{"Literal":2},"alias":null}],"from":null,"where":null,"group_by":[],"grouping_sets":[],"having":null,"order_by":[],"limit":null,"offset":null,"with":[],"set_op":null,"distinct":false,"distinct_on":[]},"combined_order_by":[],"combined_limit":null,"combined_offset":null},"distinct":false,"distinct_on":[]},"or_replace":false}})json"},
      {"CREATE VIEW v (x) AS SELECT 1", "0A000: unsupported SQL feature: CREATE VIEW column aliases are not supported"},
      {"CREATE VIEW v WITH (security_barrier) AS SELECT 1", "0A000: unsupported SQL feature: CREATE VIEW options are not supported"},
      {"CREATE VIEW v AS SELECT 1 WITH LOCAL CHECK OPTION", "0A000: unsupported SQL feature: CREATE VIEW WITH CHECK OPTION is not supported"},
      {"CREATE TEMP VIEW v AS SELECT 1", "0A000: unsupported SQL feature: CREATE VIEW: TEMPORARY relations are not supported"},
      {"CREATE VIEW v AS VALUES (1)", "0A000: unsupported SQL feature: VALUES lists are supported only as a statement or a FROM item"},
      {"CREATE TABLE t2 AS SELECT * FROM t", R"json({"CreateTableAs":{"name":"t2","if_not_exists":false,"body":{"projections":[{"expr":"Star","alias":null}],"from":{"Table":{"name":"t","alias":null}},"where":null,"group_by":[],"grouping_sets":[],"having":null,"order_by":[],"limit":null,"offset":null,"with":[],"set_op":null,"distinct":false,"distinct_on":[]}}})json"},
      {"CREATE TABLE IF NOT EXISTS t2 AS SELECT 1", R"json({"CreateTableAs":{"name":"t2","if_not_exists":true,"body":{"projections":[{"expr":{"Literal":1},"alias":null}],"from":null,"where":null,"group_by":[],"grouping_sets":[],"having":null,"order_by":[],"limit":null,"offset":null,"with":[],"set_op":null,"distinct":false,"distinct_on":[]}}})json"},
      {"CREATE TABLE t2 AS SELECT 1 WITH NO DATA", "0A000: unsupported SQL feature: CREATE TABLE AS WITH NO DATA is not supported"},
      {"CREATE TABLE t2 (a) AS SELECT 1", "0A000: unsupported SQL feature: CREATE TABLE AS column-name lists are not supported"},
      {"CREATE TABLE t2 USING heap AS SELECT 1", "0A000: unsupported SQL feature: CREATE TABLE AS USING access methods are not supported"},
      {"CREATE TABLE t2 WITH (fillfactor = 70) AS SELECT 1", "0A000: unsupported SQL feature: CREATE TABLE AS storage options are not supported"},
      {"CREATE TABLE t2 TABLESPACE x AS SELECT 1", "0A000: unsupported SQL feature: CREATE TABLE AS TABLESPACE is not supported"},
      {"CREATE UNLOGGED TABLE t2 AS SELECT 1", "0A000: unsupported SQL feature: CREATE TABLE AS: UNLOGGED relations are not supported"},
      {"CREATE TABLE t2 AS EXECUTE q", R"json(0A000: unsupported SQL feature: CREATE TABLE AS body must be SELECT, got ExecuteStmt { name: "q", params: [] })json"},
      {"CREATE MATERIALIZED VIEW m AS SELECT 1", "0A000: unsupported SQL feature: CREATE MATERIALIZED VIEW is not supported"},
  });
}

TEST(CompileSchemasAndForeignData, NamesAndOptions) {
  check_golden({
      {"CREATE SCHEMA IF NOT EXISTS s", R"json({"CreateSchema":{"name":"s","if_not_exists":true}})json"},
      {R"(CREATE SCHEMA "My Schema")", R"json({"CreateSchema":{"name":"My Schema","if_not_exists":false}})json"},
      {"CREATE SCHEMA s CREATE TABLE t (a int)", "0A000: unsupported SQL feature: CREATE SCHEMA containing schema elements is not supported"},
      {"CREATE SCHEMA s AUTHORIZATION bob", "0A000: unsupported SQL feature: CREATE SCHEMA AUTHORIZATION is not supported"},
      {"CREATE SERVER s FOREIGN DATA WRAPPER duckdb OPTIONS (path 'x.parquet', path 'y')", R"json({"CreateForeignServer":{"name":"s","fdw_type":"duckdb","options":[["path","x.parquet"],["path","y"]],"if_not_exists":false}})json"},
      {"CREATE SERVER IF NOT EXISTS s TYPE 'x' VERSION '1' FOREIGN DATA WRAPPER duckdb", R"json({"CreateForeignServer":{"name":"s","fdw_type":"duckdb","options":[],"if_not_exists":true}})json"},
      {"CREATE FOREIGN TABLE f (a int, b text) SERVER s OPTIONS (format 'csv')", R"json({"CreateForeignTable":{"name":"f","server_name":"s","columns":[{"name":"a","ty":"Integer","primary_key":false,"not_null":false,"auto_increment":false,"unique":false},{"name":"b","ty":"Text","primary_key":false,"not_null":false,"auto_increment":false,"unique":false}],"options":[["format","csv"]],"if_not_exists":false}})json"},
      {"CREATE FOREIGN TABLE f (a int, PRIMARY KEY (a)) SERVER s", "0A000: unsupported SQL feature: CREATE FOREIGN TABLE supports column definitions only"},
      {"CREATE FOREIGN TABLE f (LIKE u) SERVER s", "0A000: unsupported SQL feature: CREATE FOREIGN TABLE supports column definitions only"},
  });
}

TEST(CompilePrepareExecute, BodiesAndParameters) {
  check_golden({
      {"PREPARE q (int) AS SELECT $1", R"json({"Prepare":{"name":"q","body":{"Select":{"projections":[{"expr":{"Param":1},"alias":null}],"from":null,"where":null,"group_by":[],"grouping_sets":[],"having":null,"order_by":[],"limit":null,"offset":null,"with":[],"set_op":null,"distinct":false,"distinct_on":[]}}}})json"},
      {"PREPARE q AS INSERT INTO t VALUES ($1)", R"json({"Prepare":{"name":"q","body":{"Insert":{"table":"t","columns":[],"with":[],"rows":[[{"Param":1}]],"select_source":null,"on_conflict":null,"returning":[]}}}})json"},
      {"PREPARE q AS DELETE FROM t", R"json({"Prepare":{"name":"q","body":{"Delete":{"table":"t","where":null,"with":[],"using":null,"returning":[]}}}})json"},
      {"EXECUTE q (1, 'a')", R"json({"Execute":{"name":"q","params":[{"Literal":1},{"Literal":"a"}]}})json"},
      {"EXECUTE q", R"json({"Execute":{"name":"q","params":[]}})json"},
  });
}

}  // namespace
}  // namespace zoq_sql::compiler::testing
