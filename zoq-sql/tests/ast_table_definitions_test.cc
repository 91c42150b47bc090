// Column types, column definitions, CREATE TABLE / INDEX / SERVER / FOREIGN TABLE and the
// stored column list: JSON forms, defaults, faults and debug text.
#include <gtest/gtest.h>

#include <string>

#include "ast_outcome.h"
#include "zoq-sql/ast/statement.h"

namespace zoq_sql::ast::testing {
namespace {

TEST(AstTableDefinitions, ColumnTypeForms) {
  const Case cases[] = {
      {R"("Integer")", R"("Integer")"},
      {R"({"Integer":null})", R"("Integer")"},
      {R"({"Integer":1})", "invalid type: integer `1`, expected unit"},
      {R"("TimestampTz")", R"("TimestampTz")"},
      {R"({"Numeric":{"precision":null,"scale":null}})", R"({"Numeric":{"precision":null,"scale":null}})"},
      {R"({"Numeric":{}})", R"({"Numeric":{"precision":null,"scale":null}})"},
      {R"({"Numeric":[null,null]})", R"({"Numeric":{"precision":null,"scale":null}})"},
      {R"({"Numeric":[12]})", "invalid length 1, expected struct variant ColumnType::Numeric with 2 elements"},
      {R"({"Numeric":[12,0,1]})", "trailing characters"},
      {R"({"Numeric":{"precision":12,"scale":0}})", R"({"Numeric":{"precision":12,"scale":0}})"},
      {R"({"Numeric":{"scale":-3,"precision":1000}})", R"({"Numeric":{"precision":1000,"scale":-3}})"},
      {R"({"Numeric":{"precision":-1}})", "invalid value: integer `-1`, expected u32"},
      {R"("Numeric")", "invalid type: unit variant, expected struct variant"},
      {R"("Array")", "invalid type: unit variant, expected newtype variant"},
      {R"("Vector")", "invalid type: unit variant, expected newtype variant"},
      {R"("Tensor")", "invalid type: unit variant, expected newtype variant"},
      {R"({"Array":{"Array":"Real"}})", R"({"Array":{"Array":"Real"}})"},
      {R"({"Vector":0})", R"({"Vector":0})"},
      {R"({"Tensor":384})", R"({"Tensor":384})"},
      {R"({"Vector":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"Vector":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"Vector":1.5})", "invalid type: floating point `1.5`, expected u32"},
      {R"("Interval")",
       "unknown variant `Interval`, expected one of `Integer`, `Boolean`, `Text`, `Real`, `Numeric`, `Json`, `JsonB`, "
       "`Bytea`, `Array`, `Date`, `Time`, `TimeTz`, `Timestamp`, `TimestampTz`, `Vector`, `Tensor`"},
      {R"("integer")",
       "unknown variant `integer`, expected one of `Integer`, `Boolean`, `Text`, `Real`, `Numeric`, `Json`, `JsonB`, "
       "`Bytea`, `Array`, `Date`, `Time`, `TimeTz`, `Timestamp`, `TimestampTz`, `Vector`, `Tensor`"},
      {"5", "expected value"},
  };
  for (const auto& c : cases) EXPECT_EQ(message<ColumnType>(c.text), c.expected) << c.text;
}

TEST(AstTableDefinitions, ColumnDefForms) {
  constexpr std::string_view kId =
      R"({"name":"id","ty":"Integer","primary_key":true,"not_null":true,"auto_increment":true,"unique":false})";
  constexpr std::string_view kNoteRef =
      R"({"name":"note_id","ty":"Integer","primary_key":false,"not_null":false,"auto_increment":false,"unique":false,)"
      R"("references":{"table":"notes","column":"id","on_update":"NoAction","on_delete":"Cascade","match_type":"Simple"}})";
  const Case cases[] = {
      {kId, kId},
      {kNoteRef, kNoteRef},
      {R"({"name":"a","ty":"Text","primary_key":false,"not_null":true})",
       R"({"name":"a","ty":"Text","primary_key":false,"not_null":true,"auto_increment":false,"unique":false})"},
      {R"({"name":"a","ty":"Text","primary_key":false})", "missing field `not_null`"},
      {R"({"ty":"Text"})", "missing field `name`"},
      {R"(["a","Text",false,true])",
       R"({"name":"a","ty":"Text","primary_key":false,"not_null":true,"auto_increment":false,"unique":false})"},
      {R"(["a","Text",false])", "invalid length 3, expected struct ColumnDef with 9 elements"},
      {R"(["a","Text",false,true,false,true,null,null,null,1])", "trailing characters"},
      // Present default, check left out: default comes after unique.
      {R"({"check":null,"default":{"Literal":0},"name":"n","ty":"Integer","primary_key":false,"not_null":false})",
       R"({"name":"n","ty":"Integer","primary_key":false,"not_null":false,"auto_increment":false,"unique":false,)"
       R"("default":{"Literal":0}})"},
      {R"({"name":"n","ty":"Integer","primary_key":false,"not_null":false,"default":{"Column":"x"},)"
       R"("check":{"Column":"ok"}})",
       R"({"name":"n","ty":"Integer","primary_key":false,"not_null":false,"auto_increment":false,"unique":false,)"
       R"("default":{"Column":"x"},"check":{"Column":"ok"}})"},
      {R"({"name":"a","name":"b"})", "duplicate field `name`"},
      {R"({"name":"a","ty":"Text","primary_key":false,"not_null":true,"auto_increment":null})",
       "invalid type: null, expected a boolean"},
      {R"("a")", "invalid type: string \"a\", expected struct ColumnDef"},
  };
  for (const auto& c : cases) EXPECT_EQ(message<ColumnDef>(c.text), c.expected) << c.text;
}

TEST(AstTableDefinitions, CreateRecords) {
  constexpr std::string_view kNotes =
      R"({"name":"notes","columns":[{"name":"id","ty":"Integer","primary_key":true,"not_null":true,)"
      R"("auto_increment":true,"unique":false},{"name":"body","ty":"Text","primary_key":false,"not_null":true,)"
      R"("auto_increment":false,"unique":false}],"if_not_exists":true,"checks":[],"foreign_keys":[],)"
      R"("key_constraints":[{"name":null,"kind":"PrimaryKey","columns":["id"],"nulls_not_distinct":false}]})";
  EXPECT_EQ(message<CreateTable>(kNotes), kNotes);
  EXPECT_EQ(message<CreateTable>(R"({"name":"t","columns":[],"if_not_exists":false,"checks":[],"foreign_keys":[]})"),
            R"({"name":"t","columns":[],"if_not_exists":false,"checks":[],"foreign_keys":[],"key_constraints":[]})");
  EXPECT_EQ(message<CreateTable>(R"(["t",[],false,[],[]])"),
            R"({"name":"t","columns":[],"if_not_exists":false,"checks":[],"foreign_keys":[],"key_constraints":[]})");
  EXPECT_EQ(message<CreateTable>(R"(["t",[],false,[]])"), "invalid length 4, expected struct CreateTable with 6 elements");
  EXPECT_EQ(message<CreateTable>(R"({"name":"t","columns":[],"if_not_exists":false,"foreign_keys":[]})"),
            "missing field `checks`");
  EXPECT_EQ(message<CreateTable>(R"("t")"), "invalid type: string \"t\", expected struct CreateTable");

  const Case indexes[] = {
      {R"({"table":"docs","access_method":"hnsw","columns":["v"],"if_not_exists":false,)"
       R"("options":[["m","16"],["ef_search","64"]]})",
       R"({"name":null,"table":"docs","access_method":"hnsw","columns":["v"],"if_not_exists":false,)"
       R"("options":[["m","16"],["ef_search","64"]]})"},
      {R"({"name":"i","table":"t","columns":[],"if_not_exists":false,"options":[]})", "missing field `access_method`"},
      {R"([null,"t","btree",["a"],false])", "invalid length 5, expected struct CreateIndex with 6 elements"},
      {R"({"table":"t","access_method":"","columns":[],"if_not_exists":false,"options":[["m"]]})",
       "invalid length 1, expected a tuple of size 2"},
      {R"({"table":"t","access_method":"","columns":[],"if_not_exists":false,"options":[["m","1","2"]]})",
       "trailing characters"},
  };
  for (const auto& c : indexes) EXPECT_EQ(message<CreateIndex>(c.text), c.expected) << c.text;

  const Case servers[] = {
      {R"({"name":"s","fdw_type":"duckdb_fdw","options":[],"if_not_exists":true})",
       R"({"name":"s","fdw_type":"duckdb_fdw","options":[],"if_not_exists":true})"},
      {R"(["s","memory_fdw",[["path","x"]],false])",
       R"({"name":"s","fdw_type":"memory_fdw","options":[["path","x"]],"if_not_exists":false})"},
      {R"({"name":"s","fdw_type":"f","options":[]})", "missing field `if_not_exists`"},
      {R"({"name":"s","fdw_type":"f","options":[{"a":"b"}],"if_not_exists":false})",
       "invalid type: map, expected a tuple of size 2"},
  };
  for (const auto& c : servers) EXPECT_EQ(message<CreateForeignServer>(c.text), c.expected) << c.text;

  EXPECT_EQ(message<CreateForeignTable>(R"({"name":"f","server_name":"s","columns":[["a","Text",false,false]],)"
                                        R"("options":[],"if_not_exists":false})"),
            R"({"name":"f","server_name":"s","columns":[{"name":"a","ty":"Text","primary_key":false,"not_null":false,)"
            R"("auto_increment":false,"unique":false}],"options":[],"if_not_exists":false})");
  EXPECT_EQ(message<CreateForeignTable>(R"(["f","s",[],[]])"),
            "invalid length 4, expected struct CreateForeignTable with 5 elements");
}

TEST(AstTableDefinitions, StoredColumnList) {
  for (std::string_view text : {std::string_view(), std::string_view("[]"), std::string_view(" [ ] ")}) {
    auto cols = read_stored_column_list(text);
    ASSERT_TRUE(cols) << text;
    EXPECT_TRUE(cols->empty());
  }
  const std::string one =
      R"([{"name":"v","ty":{"Vector":3},"primary_key":false,"not_null":false,"auto_increment":false,"unique":false}])";
  auto cols = read_stored_column_list(one);
  ASSERT_TRUE(cols);
  auto written = write_stored_column_list(*cols);
  ASSERT_TRUE(written);
  EXPECT_EQ(*written, one);

  const Case faults[] = {
      {"{}", "invalid type: map, expected a sequence at line 1 column 0"},
      {"[] x", "trailing characters at line 1 column 4"},
      {R"([{"name":"a"}])", "missing field `ty` at line 1 column 13"},
  };
  for (const auto& c : faults) {
    auto r = read_stored_column_list(c.text);
    EXPECT_EQ(r ? "read" : r.error().display(), c.expected) << c.text;
  }

  // A default nested deeper than the reader allows is refused instead of stored.
  Expr deep;
  for (int i = 0; i < 200; ++i) deep = Expr(Expr::Not{Box<Expr>(std::move(deep))});
  std::vector<ColumnDef> deep_cols(1);
  deep_cols[0].name = "d";
  deep_cols[0].default_value = std::move(deep);
  auto refused = write_stored_column_list(deep_cols);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "recursion limit exceeded");
}

TEST(AstTableDefinitions, DebugText) {
  EXPECT_EQ(debug(ColumnType(ColumnType::Integer{})), "Integer");
  EXPECT_EQ(debug(ColumnType(ColumnType::Numeric{10, 2})), "Numeric { precision: Some(10), scale: Some(2) }");
  EXPECT_EQ(debug(ColumnType(ColumnType::Array{ColumnType(ColumnType::Text{})})), "Array(Text)");
  EXPECT_EQ(debug(ColumnType(ColumnType::Vector{384})), "Vector(384)");
  ColumnDef id;
  id.name = "id";
  id.primary_key = id.not_null = id.auto_increment = true;
  EXPECT_EQ(debug(id),
            R"(ColumnDef { name: "id", ty: Integer, primary_key: true, not_null: true, auto_increment: true, )"
            R"(unique: false, default: None, check: None, references: None })");
}

TEST(AstTableDefinitions, CopyIsIndependent) {
  auto t = read<CreateTable>(R"({"name":"t","columns":[{"name":"a","ty":{"Array":{"Array":"Integer"}},)"
                             R"("primary_key":false,"not_null":false,"default":{"Literal":1}}],"if_not_exists":false,)"
                             R"("checks":[],"foreign_keys":[]})");
  const std::string before = zoq_core::json::to_json(t);
  CreateTable copy = t;
  *std::get<ColumnType::Array>(copy.columns[0].ty.node).element = ColumnType(ColumnType::Text{});
  copy.columns[0].default_value = Expr(Expr::Column{"x"});
  EXPECT_EQ(zoq_core::json::to_json(t), before);
  EXPECT_NE(zoq_core::json::to_json(copy), before);
}

}  // namespace
}  // namespace zoq_sql::ast::testing
