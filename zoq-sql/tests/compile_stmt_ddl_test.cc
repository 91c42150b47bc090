#include <gtest/gtest.h>

#include "compile_stmt_support.h"

namespace zoq_sql::compiler::testing {
namespace {

TEST(CompileCreateTable, ColumnsKeysAndFlags) {
  check_golden({
      {"CREATE TABLE t (id serial PRIMARY KEY, name text NOT NULL UNIQUE)", R"json({"CreateTable":{"name":"t","columns":[{"name":"id","ty":"Integer","primary_key":true,"not_null":true,"auto_increment":true,"unique":false},{"name":"name","ty":"Text","primary_key":false,"not_null":true,"auto_increment":false,"unique":true}],"if_not_exists":false,"checks":[],"foreign_keys":[],"key_constraints":[{"name":null,"kind":"PrimaryKey","columns":["id"],"nulls_not_distinct":false},{"name":null,"kind":"Unique","columns":["name"],"nulls_not_distinct":false}]}})json"},
      {"CREATE TABLE t (a int, b int, PRIMARY KEY (a, b))", R"json({"CreateTable":{"name":"t","columns":[{"name":"a","ty":"Integer","primary_key":false,"not_null":true,"auto_increment":false,"unique":false},{"name":"b","ty":"Integer","primary_key":false,"not_null":true,"auto_increment":false,"unique":false}],"if_not_exists":false,"checks":[],"foreign_keys":[],"key_constraints":[{"name":null,"kind":"PrimaryKey","columns":["a","b"],"nulls_not_distinct":false}]}})json"},
      {"CREATE TABLE t (a int, b int, CONSTRAINT u UNIQUE NULLS NOT DISTINCT (b), UNIQUE (a, b))", R"json({"CreateTable":{"name":"t","columns":[{"name":"a","ty":"Integer","primary_key":false,"not_null":false,"auto_increment":false,"unique":false},{"name":"b","ty":"Integer","primary_key":false,"not_null":false,"auto_increment":false,"unique":true}],"if_not_exists":false,"checks":[],"foreign_keys":[],"key_constraints":[{"name":"u","kind":"Unique","columns":["b"],"nulls_not_distinct":true},{"name":null,"kind":"Unique","columns":["a","b"],"nulls_not_distinct":false}]}})json"},
      {"CREATE TABLE IF NOT EXISTS app.t (a bigserial)", R"json({"CreateTable":{"name":"app.t","columns":[{"name":"a","ty":"Integer","primary_key":false,"not_null":true,"auto_increment":true,"unique":false}],"if_not_exists":true,"checks":[],"foreign_keys":[],"key_constraints":[]}})json"},
      {"CREATE TABLE t (a int GENERATED ALWAYS AS IDENTITY, b serial4)", R"json({"CreateTable":{"name":"t","columns":[{"name":"a","ty":"Integer","primary_key":false,"not_null":true,"auto_increment":true,"unique":false},{"name":"b","ty":"Integer","primary_key":false,"not_null":false,"auto_increment":false,"unique":false}],"if_not_exists":false,"checks":[],"foreign_keys":[],"key_constraints":[]}})json"},
      {"CREATE TABLE t (a int DEFAULT 1 DEFAULT 2 NULL CHECK (a > 0))", R"json({"CreateTable":{"name":"t","columns":[{"name":"a","ty":"Integer","primary_key":false,"not_null":false,"auto_increment":false,"unique":false,"default":{"Literal":2},"check":{"Binary":{"op":"Greater","lhs":{"Column":"a"},"rhs":{"Literal":0}}}}],"if_not_exists":false,"checks":[],"foreign_keys":[],"key_constraints":[]}})json"},
      {"CREATE TABLE t (a int REFERENCES u (x) MATCH FULL ON DELETE CASCADE ON UPDATE SET DEFAULT)", R"json({"CreateTable":{"name":"t","columns":[{"name":"a","ty":"Integer","primary_key":false,"not_null":false,"auto_increment":false,"unique":false,"references":{"table":"u","column":"x","on_update":"SetDefault","on_delete":"Cascade","match_type":"Full"}}],"if_not_exists":false,"checks":[],"foreign_keys":[],"key_constraints":[]}})json"},
      {"CREATE TABLE t (a int, b int, CONSTRAINT fk FOREIGN KEY (a, b) REFERENCES s.u (x, y) "
       "ON DELETE SET NULL (b) ON UPDATE RESTRICT)",
       R"json({"CreateTable":{"name":"t","columns":[{"name":"a","ty":"Integer","primary_key":false,"not_null":false,"auto_increment":false,"unique":false},{"name":"b","ty":"Integer","primary_key":false,"not_null":false,"auto_increment":false,"unique":false}],"if_not_exists":false,"checks":[],"foreign_keys":[{"name":"fk","local_columns":["a","b"],"ref_table":"s.u","ref_columns":["x","y"],"on_update":"Restrict","on_delete":"SetNull","on_delete_set_columns":["b"],"match_type":"Simple"}],"key_constraints":[]}})json"},
      {"CREATE TABLE t (a int, CONSTRAINT c CHECK (a <> 0), CHECK (a < 9))", R"json({"CreateTable":{"name":"t","columns":[{"name":"a","ty":"Integer","primary_key":false,"not_null":false,"auto_increment":false,"unique":false}],"if_not_exists":false,"checks":[{"name":"c","expr":{"Binary":{"op":"NotEqual","lhs":{"Column":"a"},"rhs":{"Literal":0}}}},{"name":null,"expr":{"Binary":{"op":"Less","lhs":{"Column":"a"},"rhs":{"Literal":9}}}}],"foreign_keys":[],"key_constraints":[]}})json"},
      {R"(CREATE TABLE "My T" ("A" int))", R"json({"CreateTable":{"name":"\"My T\"","columns":[{"name":"A","ty":"Integer","primary_key":false,"not_null":false,"auto_increment":false,"unique":false}],"if_not_exists":false,"checks":[],"foreign_keys":[],"key_constraints":[]}})json"},
  });
}

TEST(CompileCreateTable, Refusals) {
  check_golden({
      {"CREATE TABLE t (a int PRIMARY KEY, b int, PRIMARY KEY (b))", "42804: type mismatch: multiple PRIMARY KEY constraints are not allowed"},
      {"CREATE TABLE t (a int PRIMARY KEY, b int PRIMARY KEY)", "42804: type mismatch: multiple PRIMARY KEY constraints are not allowed"},
      {"CREATE TABLE t (a int, UNIQUE (a, a))", "42804: type mismatch: UNIQUE constraint names column `a` more than once"},
      {"CREATE TABLE t (a int, UNIQUE (z))", "42804: type mismatch: UNIQUE constraint references unknown column `z`"},
      {"CREATE TABLE t (a int, PRIMARY KEY (z))", "42804: type mismatch: PRIMARY KEY constraint references unknown column `z`"},
      {"CREATE TABLE t (a int CONSTRAINT k CHECK (a > 0), b int CONSTRAINT k NOT NULL)", "42804: type mismatch: constraint `k` is declared more than once"},
      {"CREATE TABLE t (a int CONSTRAINT k UNIQUE, CONSTRAINT k UNIQUE (a))", "42804: type mismatch: constraint `k` is declared more than once"},
      {"CREATE TABLE t (a int REFERENCES u)", "XX000: internal error: column REFERENCES must name exactly one referenced column"},
      {"CREATE TABLE t (a int, b int, FOREIGN KEY (a, b) REFERENCES u (x))", "42804: type mismatch: FOREIGN KEY has 2 local columns but 1 referenced columns"},
      {"CREATE TABLE t (a int, FOREIGN KEY (a) REFERENCES u)", "XX000: internal error: FOREIGN KEY without local or referenced columns"},
      {"CREATE TABLE t (a int, b int, FOREIGN KEY (a) REFERENCES u (x) ON DELETE SET NULL (b))", "0A000: unsupported SQL feature: FOREIGN KEY SET column `b` is not part of the local key"},
      {"CREATE TABLE t (a int GENERATED ALWAYS AS (1) STORED)", "0A000: unsupported SQL feature: column constraint ConstrGenerated is not supported"},
      {"CREATE TABLE t (a int UNIQUE DEFERRABLE)", "0A000: unsupported SQL feature: column constraint ConstrAttrDeferrable is not supported"},
      {"CREATE TABLE t (a int, EXCLUDE USING gist (a WITH =))", "0A000: unsupported SQL feature: table constraint ConstrExclusion is not supported"},
      {"CREATE TABLE t (LIKE u)", R"json(0A000: unsupported SQL feature: CREATE TABLE element TableLikeClause { relation: RangeVar { catalogname: "", schemaname: "", relname: "u", inh: true, relpersistence: "p", alias: null, location: 21 }, options: 0, relation_oid: 0 } is not supported)json"},
      {"CREATE TEMP TABLE t (a int)", "0A000: unsupported SQL feature: CREATE TABLE: TEMPORARY relations are not supported"},
      {"CREATE TABLE t (a int) WITH (fillfactor = 70)", "0A000: unsupported SQL feature: CREATE TABLE: table storage options are not supported"},
      {"CREATE TABLE t (a interval)", "0A000: unsupported SQL feature: column `a` type `interval` is not supported"},
  });
}

TEST(CompileCreateIndex, KeysMethodsAndOptions) {
  check_golden({
      {"CREATE INDEX ON t (a)", R"json({"CreateIndex":{"name":null,"table":"t","access_method":"btree","columns":["a"],"if_not_exists":false,"options":[]}})json"},
      {"CREATE INDEX IF NOT EXISTS idx ON s.t USING hnsw (embedding) WITH (m = 16, ef_construction = 200)", R"json({"CreateIndex":{"name":"idx","table":"s.t","access_method":"hnsw","columns":["embedding"],"if_not_exists":true,"options":[["m","16"],["ef_construction","200"]]}})json"},
      {"CREATE INDEX i ON t USING fts (body) WITH (analyzer = english, analyzer = 'english')", R"json({"CreateIndex":{"name":"i","table":"t","access_method":"fts","columns":["body"],"if_not_exists":false,"options":[["analyzer","english"],["analyzer","english"]]}})json"},
      {"CREATE INDEX i ON t (a) WITH (ratio = 0.25, flag = true, big = 9876543210)", R"json({"CreateIndex":{"name":"i","table":"t","access_method":"btree","columns":["a"],"if_not_exists":false,"options":[["ratio","0.25"],["flag","true"],["big","9876543210"]]}})json"},
      {"CREATE INDEX i ON t (a) WITH (analyzer = pg_catalog.simple)", R"json({"CreateIndex":{"name":"i","table":"t","access_method":"btree","columns":["a"],"if_not_exists":false,"options":[["analyzer","pg_catalog.simple"]]}})json"},
      {"CREATE INDEX u ON t (a) WHERE a > 0", R"json({"CreateIndex":{"name":"u","table":"t","access_method":"btree","columns":["a"],"if_not_exists":false,"options":[]}})json"},
      {"CREATE INDEX CONCURRENTLY ON t (a DESC NULLS LAST, b) INCLUDE (c)", R"json({"CreateIndex":{"name":null,"table":"t","access_method":"btree","columns":["a","b"],"if_not_exists":false,"options":[]}})json"},
      {"CREATE INDEX ON t (a) WITH (fastupdate)", "XX000: internal error: CREATE INDEX option `fastupdate` has no value"},
      {"CREATE INDEX ON t ((lower(a)))", "0A000: unsupported SQL feature: expression indexes are not supported"},
      {"CREATE UNIQUE INDEX u ON t (a)", "0A000: unsupported SQL feature: CREATE UNIQUE INDEX is not supported"},
  });
}

TEST(CompileDrop, KindsNamesAndFlags) {
  check_golden({
      {"DROP TABLE IF EXISTS a, s.b CASCADE", R"json({"Drop":{"kind":"Table","names":["a","s.b"],"if_exists":true,"cascade":true}})json"},
      {R"(DROP VIEW "My View", s."V")", R"json({"Drop":{"kind":"View","names":["\"My View\"","s.\"V\""],"if_exists":false,"cascade":false}})json"},
      {"DROP INDEX s.idx", R"json({"Drop":{"kind":"Index","names":["idx"],"if_exists":false,"cascade":false}})json"},
      {"DROP SCHEMA x RESTRICT", R"json({"Drop":{"kind":"Schema","names":["x"],"if_exists":false,"cascade":false}})json"},
      {"DROP SCHEMA IF EXISTS x, y CASCADE", R"json({"Drop":{"kind":"Schema","names":["x","y"],"if_exists":true,"cascade":true}})json"},
      {"DROP TABLE db.s.t", "0A000: unsupported SQL feature: cross-database DROP targets are not supported"},
      {"DROP SEQUENCE s", "0A000: unsupported SQL feature: DROP target ObjectSequence not supported"},
      {"DROP FOREIGN TABLE f", "0A000: unsupported SQL feature: DROP target ObjectForeignTable not supported"},
      {"DROP MATERIALIZED VIEW m", "0A000: unsupported SQL feature: DROP target ObjectMatview not supported"},
      {"DROP TYPE ty", "0A000: unsupported SQL feature: DROP target ObjectType not supported"},
  });
}

TEST(CompileAlterTable, OneActionPerStatement) {
  check_golden({
      {"ALTER TABLE t ADD COLUMN IF NOT EXISTS c int NOT NULL DEFAULT 0", R"json({"AlterTable":{"table":"t","if_exists":false,"action":{"AddColumn":{"column":{"name":"c","ty":"Integer","primary_key":false,"not_null":true,"auto_increment":false,"unique":false,"default":{"Literal":0}},"if_not_exists":true}}}})json"},
      {"ALTER TABLE t ALTER COLUMN c SET DEFAULT now()", R"json({"AlterTable":{"table":"t","if_exists":false,"action":{"SetDefault":{"name":"c","default":{"Func":{"name":"now","args":[],"distinct":false,"order_by":[],"filter":null}}}}}})json"},
      {"ALTER TABLE t ALTER COLUMN c DROP DEFAULT", R"json({"AlterTable":{"table":"t","if_exists":false,"action":{"DropDefault":{"name":"c"}}}})json"},
      {"ALTER TABLE t ALTER COLUMN c SET NOT NULL", R"json({"AlterTable":{"table":"t","if_exists":false,"action":{"SetNotNull":{"name":"c"}}}})json"},
      {"ALTER TABLE t ALTER COLUMN c DROP NOT NULL", R"json({"AlterTable":{"table":"t","if_exists":false,"action":{"DropNotNull":{"name":"c"}}}})json"},
      {"ALTER TABLE t ALTER COLUMN c TYPE bigint", R"json({"AlterTable":{"table":"t","if_exists":false,"action":{"AlterColumnType":{"name":"c","ty":"Integer"}}}})json"},
      {"ALTER TABLE t ALTER COLUMN c TYPE bigint USING c::bigint", "0A000: unsupported SQL feature: ALTER COLUMN TYPE ... USING is not supported"},
      {"ALTER TABLE IF EXISTS t DROP COLUMN IF EXISTS c CASCADE", R"json({"AlterTable":{"table":"t","if_exists":true,"action":{"DropColumn":{"name":"c","if_exists":true,"cascade":true}}}})json"},
      {"ALTER TABLE t DROP COLUMN c", R"json({"AlterTable":{"table":"t","if_exists":false,"action":{"DropColumn":{"name":"c","if_exists":false,"cascade":false}}}})json"},
      {"ALTER TABLE t ADD CONSTRAINT u UNIQUE (a, b)", R"json({"AlterTable":{"table":"t","if_exists":false,"action":{"AddKeyConstraint":{"constraint":{"name":"u","kind":"Unique","columns":["a","b"],"nulls_not_distinct":false}}}}})json"},
      {"ALTER TABLE s.t ADD PRIMARY KEY (a)", R"json({"AlterTable":{"table":"s.t","if_exists":false,"action":{"AddKeyConstraint":{"constraint":{"name":null,"kind":"PrimaryKey","columns":["a"],"nulls_not_distinct":false}}}}})json"},
      {"ALTER TABLE t ADD UNIQUE (a, a)", "42804: type mismatch: PRIMARY KEY / UNIQUE constraint names column `a` more than once"},
      {"ALTER TABLE t ADD CHECK (a > 0)", "0A000: unsupported SQL feature: ALTER TABLE ADD CONSTRAINT ConstrCheck is not supported"},
      {"ALTER TABLE t DROP CONSTRAINT k", "0A000: unsupported SQL feature: ALTER TABLE action AtDropConstraint"},
      {"ALTER TABLE t ALTER COLUMN c SET NOT NULL, ALTER COLUMN d SET NOT NULL", "0A000: unsupported SQL feature: ALTER TABLE with more than one subcommand is not supported"},
      {"ALTER TABLE t ADD CHECK (a > 0), ALTER COLUMN d SET NOT NULL", "0A000: unsupported SQL feature: ALTER TABLE ADD CONSTRAINT ConstrCheck is not supported"},
      {"ALTER TABLE t RENAME COLUMN a TO b", R"json({"AlterTable":{"table":"t","if_exists":false,"action":{"RenameColumn":{"from":"a","to":"b"}}}})json"},
      {R"(ALTER TABLE IF EXISTS s.t RENAME TO "New Name")", R"json({"AlterTable":{"table":"s.t","if_exists":true,"action":{"RenameTable":{"to":"\"New Name\""}}}})json"},
      {"ALTER TABLE t RENAME TO u", R"json({"AlterTable":{"table":"t","if_exists":false,"action":{"RenameTable":{"to":"u"}}}})json"},
      {"ALTER TABLE t RENAME CONSTRAINT a TO b", "0A000: unsupported SQL feature: RENAME target ObjectTabconstraint not supported"},
      {"ALTER INDEX i RENAME TO j", "0A000: unsupported SQL feature: RENAME target ObjectIndex not supported"},
  });
}

}  // namespace
}  // namespace zoq_sql::compiler::testing
