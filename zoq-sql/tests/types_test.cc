#include "compiler/types.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "compiler/parse_tree.h"

namespace zoq_sql::compiler::types {
namespace {

using error::SQLError;

// The first column definition of a one-column CREATE TABLE, with the tree that owns it.
struct Column {
  parse::ParseTree tree;
  const PgQuery__ColumnDef* def;
  std::span<PgQuery__Node* const> typmods() const {
    return {def->type_name->typmods, def->type_name->n_typmods};
  }
};

Column column(const std::string& type) {
  auto tree = parse::parse_sql("CREATE TABLE t (c " + type + ")");
  EXPECT_TRUE(tree) << tree.error();
  const PgQuery__ColumnDef* def = tree->statements()[0]->stmt->create_stmt->table_elts[0]->column_def;
  return Column{std::move(*tree), def};
}

TEST(TypeNameKey, LastComponentInLowerCase) {
  const struct {
    const char* type;
    const char* key;
  } cases[] = {
      {"INTEGER", "int4"},          {"INT", "int4"},
      {"pg_catalog.int4", "int4"},  {"SERIAL", "serial"},
      {"BIGSERIAL", "bigserial"},   {"VARCHAR(255)", "varchar"},
      {"DOUBLE PRECISION", "float8"}, {"FLOAT", "float8"},
      {"TIMESTAMP WITH TIME ZONE", "timestamptz"}, {"TIME WITH TIME ZONE", "timetz"},
      {"my_schema.\"MyType\"", "mytype"}, {"TEXT[]", "text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    Column col = column(c.type);
    EXPECT_EQ(type_name_key(*col.def->type_name, "c"), std::string(c.key));
    auto raw = raw_type_name(*col.def);
    ASSERT_TRUE(raw) << raw.error();
    EXPECT_EQ(*raw, std::optional<std::string>(c.key));
  }
}

TEST(TypeNameKey, NameWithoutComponents) {
  PgQuery__TypeName empty = PG_QUERY__TYPE_NAME__INIT;
  EXPECT_EQ(type_name_key(empty, "price"),
            std::unexpected(SQLError::internal("type name for `price` has no name components")));
  PgQuery__ColumnDef def = PG_QUERY__COLUMN_DEF__INIT;
  EXPECT_EQ(raw_type_name(def).value(), std::nullopt);
  def.type_name = &empty;
  EXPECT_EQ(raw_type_name(def).value(), std::nullopt);
}

TEST(NumericModifiers, PrecisionAndScaleWithTheirLimits) {
  using R = error::SQLResult<NumericModifiers>;
  auto mismatch = [](const char* text) -> R { return std::unexpected(SQLError::type_mismatch(text)); };
  const struct {
    const char* type;
    R want;
  } cases[] = {
      {"NUMERIC", NumericModifiers{}},
      {"NUMERIC(10)", NumericModifiers{10, 0}},
      {"DECIMAL(10, 2)", NumericModifiers{10, 2}},
      {"NUMERIC(5, -3)", NumericModifiers{5, -3}},
      {"NUMERIC(1000, 1000)", NumericModifiers{1000, 1000}},
      {"NUMERIC(0)", mismatch("NUMERIC precision must be between 1 and 1000, got 0")},
      {"NUMERIC(1001)", mismatch("NUMERIC precision must be between 1 and 1000, got 1001")},
      {"NUMERIC(5, 1001)", mismatch("NUMERIC scale must be between -1000 and 1000, got 1001")},
      {"NUMERIC(5, -1001)", mismatch("NUMERIC scale must be between -1000 and 1000, got -1001")},
      // The precision is checked before the scale is read.
      {"NUMERIC(0, 'x')", mismatch("NUMERIC precision must be between 1 and 1000, got 0")},
      {"NUMERIC(1, 2, 3)", mismatch("NUMERIC accepts at most precision and scale, got 3 modifiers")},
      {"NUMERIC(10.5)", mismatch("type modifier must be an integer, got `10.5`")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    Column col = column(c.type);
    EXPECT_EQ(numeric_modifiers(col.typmods()), c.want);
  }
}

TEST(DimensionModifier, ExactlyOnePositiveDimension) {
  using R = error::SQLResult<std::uint32_t>;
  auto mismatch = [](const char* text) -> R { return std::unexpected(SQLError::type_mismatch(text)); };
  const struct {
    const char* type;
    const char* label;
    R want;
  } cases[] = {
      {"VECTOR(384)", "VECTOR", 384u},
      {"TENSOR(4294967295)", "TENSOR", 4294967295u},
      {"VECTOR", "VECTOR",
       std::unexpected(SQLError::unsupported("VECTOR requires exactly one dimension"))},
      {"TENSOR(3, 4)", "TENSOR",
       std::unexpected(SQLError::unsupported("TENSOR requires exactly one dimension"))},
      {"VECTOR(0)", "VECTOR", mismatch("VECTOR dimension must be greater than zero")},
      {"VECTOR(-1)", "VECTOR", mismatch("VECTOR dimension must be between 1 and 4294967295, got -1")},
      {"TENSOR(4294967296)", "TENSOR",
       mismatch("TENSOR dimension must be between 1 and 4294967295, got 4294967296")},
      {"VECTOR(99999999999999999999)", "VECTOR",
       mismatch("type modifier must be an integer, got `99999999999999999999`")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    Column col = column(c.type);
    EXPECT_EQ(dimension_modifier(col.typmods(), c.label), c.want);
  }
}

TEST(ExpectIntegerConst, RefusesOtherConstantsAndNodes) {
  auto internal_prefix = [](const char* type, const char* prefix) {
    Column col = column(type);
    auto got = expect_integer_const(col.typmods()[0]);
    ASSERT_FALSE(got) << type;
    EXPECT_EQ(got.error().kind(), error::SQLErrorKind::Internal) << type;
    EXPECT_THAT(got.error().as<SQLError::Internal>()->text, ::testing::StartsWith(prefix)) << type;
  };
  internal_prefix("VECTOR('x')", "expected integer constant, got String { sval: \"x\" }");
  internal_prefix("VECTOR(true)", "expected integer constant, got Boolean { boolval: true }");
  internal_prefix("VECTOR(NULL)", "expected integer constant, got A_Const {");
  internal_prefix("VECTOR(1 + 1)", "expected A_Const, got A_Expr {");
  EXPECT_EQ(expect_integer_const(nullptr), std::unexpected(SQLError::internal("missing const node")));
  // Integers beyond 32 bits come as float constants and are read back exactly.
  Column big = column("VECTOR(-9223372036854775808)");
  EXPECT_EQ(expect_integer_const(big.typmods()[0]), std::numeric_limits<std::int64_t>::min());
}

TEST(ForeignKeySetColumns, OnlyForSetActionsAndLocalColumns) {
  const std::vector<std::string> local = {"a", "b"};
  using R = error::SQLResult<void>;
  auto refused = [](std::string text) -> R {
    return std::unexpected(SQLError::unsupported(std::move(text)));
  };
  const struct {
    std::vector<std::string> set;
    std::string action;
    R want;
  } cases[] = {
      {{}, "a", R{}},
      {{}, "z", R{}},
      {{"a"}, "n", R{}},
      {{"b", "a", "a"}, "d", R{}},
      {{"c"}, "n", refused("FOREIGN KEY SET column `c` is not part of the local key")},
      {{"A"}, "d", refused("FOREIGN KEY SET column `A` is not part of the local key")},
      {{"a"}, "", refused("FOREIGN KEY column lists are only valid for ON DELETE SET NULL/DEFAULT")},
      {{"a"}, "c", refused("FOREIGN KEY column lists are only valid for ON DELETE SET NULL/DEFAULT")},
      {{"a"}, std::string(1, '\0'),
       refused("FOREIGN KEY column lists are only valid for ON DELETE SET NULL/DEFAULT")},
      {{"a"}, "x", refused("unsupported FOREIGN KEY action byte 120")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(validate_foreign_key_set_columns(local, c.set, c.action), c.want) << c.action;
  }
}

TEST(ForeignKeySetColumns, ReadFromAParsedConstraint) {
  auto tree = parse::parse_sql(
      "CREATE TABLE t (a int, b int, FOREIGN KEY (a, b) REFERENCES p ON DELETE SET NULL (c))");
  ASSERT_TRUE(tree) << tree.error();
  const PgQuery__Constraint* fk =
      tree->statements()[0]->stmt->create_stmt->table_elts[2]->constraint;
  std::vector<std::string> local, set;
  for (std::size_t i = 0; i < fk->n_fk_attrs; ++i) local.push_back(fk->fk_attrs[i]->string->sval);
  for (std::size_t i = 0; i < fk->n_fk_del_set_cols; ++i) {
    set.push_back(fk->fk_del_set_cols[i]->string->sval);
  }
  EXPECT_EQ(validate_foreign_key_set_columns(local, set, fk->fk_del_action),
            std::unexpected(SQLError::unsupported(
                "FOREIGN KEY SET column `c` is not part of the local key")));
}

}  // namespace
}  // namespace zoq_sql::compiler::types
