// Golden tests of column types from PostgreSQL type names, and of the FOREIGN KEY MATCH kind.
#include "compiler/type_names.h"

#include <gtest/gtest.h>

#include "compile_golden.h"
#include "compiler/parse_tree.h"

namespace zoq_sql::compiler::types {
namespace {

// The JSON of the column type of `CREATE TABLE t (c <type>)`, or the error.
std::string column_type_json(std::string_view type) {
  auto tree = parse::parse_sql(fmt::format("CREATE TABLE t (c {})", type));
  if (!tree) return golden::error_text(tree.error());
  const PgQuery__Node* stmt = tree->statements()[0]->stmt;
  const PgQuery__ColumnDef* column = stmt->create_stmt->table_elts[0]->column_def;
  auto compiled = compile_pg_type_name(*column->type_name, "c");
  if (!compiled) return golden::error_text(compiled.error());
  return zoq_core::json::to_json(*compiled);
}

TEST(CompilePgTypeName, MapsTypeNamesOntoColumnTypes) {
  const golden::Case cases[] = {
      {"INTEGER", R"("Integer")"},
      {"INT", R"("Integer")"},
      {"pg_catalog.int4", R"("Integer")"},
      {"SERIAL", R"("Integer")"},
      {"BIGSERIAL", R"("Integer")"},
      {"SMALLINT", R"("Integer")"},
      {"BOOLEAN", R"("Boolean")"},
      {"VARCHAR(255)", R"("Text")"},
      {"CHAR(2)", R"("Text")"},
      {"UUID", R"("Text")"},
      {"DOUBLE PRECISION", R"("Real")"},
      {"FLOAT", R"("Real")"},
      {"REAL", R"("Real")"},
      {"NUMERIC", R"({"Numeric":{"precision":null,"scale":null}})"},
      {"NUMERIC(10)", R"({"Numeric":{"precision":10,"scale":0}})"},
      {"NUMERIC(10, 2)", R"({"Numeric":{"precision":10,"scale":2}})"},
      {"DECIMAL(5, -3)", R"({"Numeric":{"precision":5,"scale":-3}})"},
      {"NUMERIC(0)", "42804 type mismatch: NUMERIC precision must be between 1 and 1000, got 0"},
      {"NUMERIC(1001)", "42804 type mismatch: NUMERIC precision must be between 1 and 1000, got 1001"},
      {"NUMERIC(5, 1001)", "42804 type mismatch: NUMERIC scale must be between -1000 and 1000, got 1001"},
      {"NUMERIC(1, 2, 3)", "42804 type mismatch: NUMERIC accepts at most precision and scale, got 3 modifiers"},
      {"JSON", R"("Json")"},
      {"JSONB", R"("JsonB")"},
      {"BYTEA", R"("Bytea")"},
      {"DATE", R"("Date")"},
      {"TIME", R"("Time")"},
      {"TIME WITH TIME ZONE", R"("TimeTz")"},
      {"TIMESTAMP(3)", R"("Timestamp")"},
      {"TIMESTAMP WITH TIME ZONE", R"("TimestampTz")"},
      {"TIMESTAMPTZ", R"("TimestampTz")"},
      {"VECTOR(384)", R"({"Vector":384})"},
      {"TENSOR(2)", R"({"Tensor":2})"},
      {"VECTOR", "0A000 unsupported SQL feature: VECTOR requires exactly one dimension"},
      {"VECTOR(3, 4)", "0A000 unsupported SQL feature: VECTOR requires exactly one dimension"},
      {"VECTOR(0)", "42804 type mismatch: VECTOR dimension must be greater than zero"},
      {"VECTOR(-1)", "42804 type mismatch: VECTOR dimension must be between 1 and 4294967295, got -1"},
      {"VECTOR(4294967296)", "42804 type mismatch: VECTOR dimension must be between 1 and 4294967295, got 4294967296"},
      {"TEXT[]", R"({"Array":"Text"})"},
      {"INT[][]", R"({"Array":{"Array":"Integer"}})"},
      {"VECTOR(3)[]", R"({"Array":{"Vector":3}})"},
      {"INTERVAL", "0A000 unsupported SQL feature: column `c` type `interval` is not supported"},
      {"MONEY", "0A000 unsupported SQL feature: column `c` type `money` is not supported"},
      {"SMALLSERIAL", "0A000 unsupported SQL feature: column `c` type `smallserial` is not supported"},
      {"my_type", "0A000 unsupported SQL feature: column `c` type `my_type` is not supported"},
  };
  for (const auto& c : cases) golden::expect_matches(column_type_json(c.sql), c);
}

TEST(CompileForeignKeyMatch, DecodesTheMatchByte) {
  EXPECT_EQ(compile_foreign_key_match(""), ast::ForeignKeyMatch::Simple);
  EXPECT_EQ(compile_foreign_key_match("s"), ast::ForeignKeyMatch::Simple);
  EXPECT_EQ(compile_foreign_key_match(std::string_view("\0", 1)), ast::ForeignKeyMatch::Simple);
  EXPECT_EQ(compile_foreign_key_match("f"), ast::ForeignKeyMatch::Full);
  const struct {
    std::string_view in, error;
  } refused[] = {
      {"p", "0A000 unsupported SQL feature: FOREIGN KEY MATCH PARTIAL is not implemented by PostgreSQL"},
      {"x", "0A000 unsupported SQL feature: unsupported FOREIGN KEY match byte 120"},
  };
  for (const auto& r : refused) {
    auto m = compile_foreign_key_match(r.in);
    ASSERT_FALSE(m) << r.in;
    EXPECT_EQ(golden::error_text(m.error()), r.error);
  }
}

}  // namespace
}  // namespace zoq_sql::compiler::types
