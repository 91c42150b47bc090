// Table constraints and the stored constraint set: JSON forms, defaults of older stored sets,
// faults, debug text and deep copies.
#include <gtest/gtest.h>

#include <string>

#include "ast_outcome.h"
#include "zoq-sql/ast/table_constraints.h"

namespace zoq_sql::ast::testing {
namespace {

using expressions::Expr;

constexpr std::string_view kEmptySet = R"({"checks":[],"foreign_keys":[],"key_constraints":[]})";

TEST(AstTableConstraints, StoredSetReadsOlderAndEmptyForms) {
  for (std::string_view text : {std::string_view(), std::string_view("{}"), std::string_view("[]"), kEmptySet,
                                std::string_view(" {} ")}) {
    auto set = read_stored_constraint_set(text);
    ASSERT_TRUE(set) << text << ": " << set.error().display();
    auto written = write_stored_constraint_set(*set);
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, kEmptySet) << text;
  }
  const Case cases[] = {
      {R"({"checks":[{"name":"c","expr":{"Column":"ok"}}]})",
       R"({"checks":[{"name":"c","expr":{"Column":"ok"}}],"foreign_keys":[],"key_constraints":[]})"},
      {R"({"key_constraints":[{"kind":"Unique","columns":["a","b"]}]})",
       R"({"checks":[],"foreign_keys":[],"key_constraints":[{"name":null,"kind":"Unique","columns":["a","b"],)"
       R"("nulls_not_distinct":false}]})"},
      {R"([[],[],[],[]])", "trailing characters at line 1 column 11"},
      {R"({"checks":null})", "invalid type: null, expected a sequence at line 1 column 14"},
      {"  ", "EOF while parsing a value at line 1 column 2"},
      {R"("x")", "invalid type: string \"x\", expected struct TableConstraintSet at line 1 column 3"},
  };
  for (const auto& c : cases) {
    auto set = read_stored_constraint_set(c.text);
    EXPECT_EQ(set ? zoq_core::json::to_json(*set) : set.error().display(), c.expected) << c.text;
  }
}

TEST(AstTableConstraints, RecordForms) {
  // ForeignKey with only its required keys, and in its shortest array form.
  constexpr std::string_view kMinimalKey =
      R"({"name":null,"local_columns":["a"],"ref_table":"t","ref_columns":["b"],"on_update":"NoAction",)"
      R"("on_delete":"NoAction","on_delete_set_columns":[],"match_type":"Simple"})";
  EXPECT_EQ(message<ForeignKey>(R"({"local_columns":["a"],"ref_table":"t","ref_columns":["b"]})"), kMinimalKey);
  EXPECT_EQ(message<ForeignKey>(R"([null,["a"],"t",["b"]])"), kMinimalKey);
  EXPECT_EQ(message<ForeignKey>(R"([null,["a"],"t"])"), "invalid length 3, expected struct ForeignKey with 8 elements");
  EXPECT_EQ(message<ForeignKey>(R"({"local_columns":["a"],"ref_columns":["b"]})"), "missing field `ref_table`");
  constexpr std::string_view kSetNull =
      R"({"name":"fk","local_columns":["folder_id","parent_id"],"ref_table":"notes","ref_columns":["id","parent_id"],)"
      R"("on_update":"NoAction","on_delete":"SetNull","on_delete_set_columns":["folder_id"],"match_type":"Simple"})";
  EXPECT_EQ(message<ForeignKey>(kSetNull), kSetNull);

  const Case refs[] = {
      {R"({"table":"notes","column":"id"})",
       R"({"table":"notes","column":"id","on_update":"NoAction","on_delete":"NoAction","match_type":"Simple"})"},
      {R"({"table":"notes","column":"id","on_delete":"Cascade","match_type":{"Full":null}})",
       R"({"table":"notes","column":"id","on_update":"NoAction","on_delete":"Cascade","match_type":"Full"})"},
      {R"(["notes","id"])",
       R"({"table":"notes","column":"id","on_update":"NoAction","on_delete":"NoAction","match_type":"Simple"})"},
      {R"(["notes"])", "invalid length 1, expected struct ForeignKeyRef with 5 elements"},
      {R"({"table":"notes"})", "missing field `column`"},
      {R"({"table":"t","column":"c","match_type":"Partial"})", "unknown variant `Partial`, expected `Simple` or `Full`"},
      {R"({"table":"t","column":"c","match_type":{"Full":true}})", "invalid type: boolean `true`, expected unit"},
      {R"({"table":"t","column":"c","on_delete":"set_null"})",
       "unknown variant `set_null`, expected one of `NoAction`, `Restrict`, `Cascade`, `SetNull`, `SetDefault`"},
      {R"({"table":"t","column":"c","on_delete":"CASCADE"})",
       "unknown variant `CASCADE`, expected one of `NoAction`, `Restrict`, `Cascade`, `SetNull`, `SetDefault`"},
  };
  for (const auto& c : refs) EXPECT_EQ(message<ForeignKeyRef>(c.text), c.expected) << c.text;

  const Case keys[] = {
      {R"({"kind":"PrimaryKey","columns":["id"]})",
       R"({"name":null,"kind":"PrimaryKey","columns":["id"],"nulls_not_distinct":false})"},
      {R"({"name":"u","kind":"Unique","columns":["a"],"nulls_not_distinct":true})",
       R"({"name":"u","kind":"Unique","columns":["a"],"nulls_not_distinct":true})"},
      {R"({"name":"u","columns":["a"]})", "missing field `kind`"},
      {R"([null,"Unique",["a"]])", R"({"name":null,"kind":"Unique","columns":["a"],"nulls_not_distinct":false})"},
      {R"([null,"Unique"])", "invalid length 2, expected struct TableKeyConstraint with 4 elements"},
      {R"({"kind":"Primary","columns":[]})", "unknown variant `Primary`, expected `PrimaryKey` or `Unique`"},
  };
  for (const auto& c : keys) EXPECT_EQ(message<TableKeyConstraint>(c.text), c.expected) << c.text;

  const Case checks[] = {
      {R"({"expr":{"Column":"ok"}})", R"({"name":null,"expr":{"Column":"ok"}})"},
      {R"({"name":"positive"})", "missing field `expr`"},
      {R"([null])", "invalid length 1, expected struct TableCheck with 2 elements"},
      {R"(["c","Star"])", R"({"name":"c","expr":"Star"})"},
  };
  for (const auto& c : checks) EXPECT_EQ(message<TableCheck>(c.text), c.expected) << c.text;
}

TEST(AstTableConstraints, DebugText) {
  EXPECT_EQ(debug(ForeignKeyAction::NoAction), "NoAction");
  EXPECT_EQ(debug(TableKeyConstraintKind::PrimaryKey), "PrimaryKey");
  EXPECT_EQ(debug(ForeignKeyRef{"notes", "id", ForeignKeyAction::NoAction, ForeignKeyAction::Cascade,
                                ForeignKeyMatch::Simple}),
            R"(ForeignKeyRef { table: "notes", column: "id", on_update: NoAction, on_delete: Cascade, match_type: Simple })");
  EXPECT_EQ(debug(TableKeyConstraint{std::nullopt, TableKeyConstraintKind::PrimaryKey, {"id"}, false}),
            R"(TableKeyConstraint { name: None, kind: PrimaryKey, columns: ["id"], nulls_not_distinct: false })");
  EXPECT_EQ(debug_pretty(TableCheck{std::string("c"), Expr()}),
            "TableCheck {\n"
            "    name: Some(\n"
            "        \"c\",\n"
            "    ),\n"
            "    expr: Star,\n"
            "}");
}

TEST(AstTableConstraints, CopiedSetChangesAlone) {
  auto set = read_stored_constraint_set(
      R"({"checks":[{"name":"c","expr":{"Binary":{"op":"Greater","lhs":{"Column":"a"},"rhs":{"Literal":0}}}}],)"
      R"("foreign_keys":[{"local_columns":["a"],"ref_table":"t","ref_columns":["b"]}]})");
  ASSERT_TRUE(set);
  const std::string before = zoq_core::json::to_json(*set);
  TableConstraintSet copy = *set;
  *std::get<Expr::Binary>(copy.checks[0].expr.node).rhs = Expr(Expr::Param{1});
  copy.foreign_keys[0].local_columns.push_back("z");
  EXPECT_EQ(zoq_core::json::to_json(*set), before);
  EXPECT_NE(zoq_core::json::to_json(copy), before);
}

}  // namespace
}  // namespace zoq_sql::ast::testing
