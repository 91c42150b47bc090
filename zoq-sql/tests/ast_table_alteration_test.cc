// ALTER TABLE actions and DROP statements: every field required, object and array forms,
// variant names and faults.
#include <gtest/gtest.h>

#include <string>

#include "ast_outcome.h"
#include "zoq-sql/ast/statement.h"

namespace zoq_sql::ast::testing {
namespace {

constexpr std::string_view kActions =
    "one of `AddColumn`, `AddKeyConstraint`, `DropColumn`, `RenameColumn`, `RenameTable`, `SetDefault`, "
    "`DropDefault`, `SetNotNull`, `DropNotNull`, `AlterColumnType`";

TEST(AstTableAlteration, Actions) {
  const BuiltCase cases[] = {
      {R"({"RenameTable":{"to":"t2"}})", R"({"RenameTable":{"to":"t2"}})"},
      {R"({"RenameTable":["t2"]})", R"({"RenameTable":{"to":"t2"}})"},
      {R"("SetNotNull")", "invalid type: unit variant, expected struct variant"},
      {R"({"SetNotNull":{}})", "missing field `name`"},
      {R"({"SetNotNull":{"name":"c","extra":true}})", R"({"SetNotNull":{"name":"c"}})"},
      {R"({"DropColumn":{"name":"c","if_exists":true}})", "missing field `cascade`"},
      {R"({"DropColumn":["c",true]})", "invalid length 2, expected struct variant AlterTableAction::DropColumn with 3 elements"},
      {R"({"SetDefault":{"default":{"Literal":0},"name":"c"}})", R"({"SetDefault":{"name":"c","default":{"Literal":0}}})"},
      {R"({"AlterColumnType":["c",{"Vector":3}]})", R"({"AlterColumnType":{"name":"c","ty":{"Vector":3}}})"},
      {R"({"AddColumn":[["c","Text",false,false],true]})",
       R"({"AddColumn":{"column":{"name":"c","ty":"Text","primary_key":false,"not_null":false,"auto_increment":false,)"
       R"("unique":false},"if_not_exists":true}})"},
      {R"({"AddKeyConstraint":{"constraint":{"kind":"Unique","columns":["a"]}}})",
       R"({"AddKeyConstraint":{"constraint":{"name":null,"kind":"Unique","columns":["a"],"nulls_not_distinct":false}}})"},
      {R"({"RenameColumn":["a","b","c"]})", "trailing characters"},
      {R"({"AddCheck":{}})", "unknown variant `AddCheck`, expected " + std::string(kActions)},
  };
  for (const auto& c : cases) EXPECT_EQ(message<AlterTableAction>(c.text), c.expected) << c.text;

  constexpr std::string_view kDropTitle =
      R"({"table":"notes","if_exists":true,"action":{"DropColumn":{"name":"title","if_exists":false,"cascade":true}}})";
  EXPECT_EQ(message<AlterTableStmt>(kDropTitle), kDropTitle);
  EXPECT_EQ(message<AlterTableStmt>(R"({"table":"t","action":{"DropNotNull":{"name":"c"}}})"), "missing field `if_exists`");
  EXPECT_EQ(message<AlterTableStmt>(R"(["t",false])"), "invalid length 2, expected struct AlterTableStmt with 3 elements");
  EXPECT_EQ(debug(read<AlterTableStmt>(R"(["t",false,{"DropDefault":["c"]}])")),
            R"(AlterTableStmt { table: "t", if_exists: false, action: DropDefault { name: "c" } })");
}

TEST(AstTableAlteration, Drop) {
  const Case cases[] = {
      {R"({"kind":"View","names":["daily","weekly"],"if_exists":true,"cascade":false})",
       R"({"kind":"View","names":["daily","weekly"],"if_exists":true,"cascade":false})"},
      {R"({"kind":"Table","names":[],"if_exists":false,"cascade":false})",
       R"({"kind":"Table","names":[],"if_exists":false,"cascade":false})"},
      {R"({"kind":{"Index":null},"names":["idx"],"if_exists":false,"cascade":false})",
       R"({"kind":"Index","names":["idx"],"if_exists":false,"cascade":false})"},
      {R"({"kind":"Table","names":["a"],"if_exists":false})", "missing field `cascade`"},
      {R"({"kind":"Sequence","names":[],"if_exists":false,"cascade":false})",
       "unknown variant `Sequence`, expected one of `Table`, `Index`, `View`, `Schema`"},
      {R"({"kind":"table","names":[],"if_exists":false,"cascade":false})",
       "unknown variant `table`, expected one of `Table`, `Index`, `View`, `Schema`"},
      {R"({"kind":"Table","names":[],"names":[],"if_exists":false,"cascade":false})", "duplicate field `names`"},
      {R"({"comment":{"x":[1,2]},"kind":"Schema","names":["s"],"if_exists":false,"cascade":true})",
       R"({"kind":"Schema","names":["s"],"if_exists":false,"cascade":true})"},
      {R"(["Table",["a"],false])", "invalid length 3, expected struct DropStmt with 4 elements"},
  };
  for (const auto& c : cases) EXPECT_EQ(message<DropStmt>(c.text), c.expected) << c.text;
  EXPECT_EQ(debug(DropStmt{DropKind::Table, {"a", "s.b"}, false, false}),
            R"(DropStmt { kind: Table, names: ["a", "s.b"], if_exists: false, cascade: false })");
}

}  // namespace
}  // namespace zoq_sql::ast::testing
