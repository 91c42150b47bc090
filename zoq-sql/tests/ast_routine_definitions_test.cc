// Routine definitions: record forms, output and signature parameters, overload order, and the
// user-function snapshot with its key order and the checks of a restore.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ast_outcome.h"
#include "zoq-sql/ast/statement.h"

namespace zoq_sql::ast::testing {
namespace {

std::string def_json(std::string_view name, std::string_view params, bool is_procedure = false) {
  return std::string(R"({"name":")") + std::string(name) + R"(","or_replace":false,"is_procedure":)" +
         (is_procedure ? "true" : "false") + R"(,"params":)" + std::string(params) +
         R"(,"returns":{"Scalar":{"type_name":"int4"}},"language":"plpgsql","body":{"Source":"BEGIN END"},)"
         R"("volatility":"Immutable","strict":false})";
}

TEST(AstRoutines, RecordForms) {
  const std::string add_one = def_json("public.add_one", R"([{"name":"x","type_name":"int4","mode":"In"}])");
  EXPECT_EQ(message<CreateFunction>(add_one), add_one);
  const Case params[] = {
      {R"({"name":"x","type_name":"int4","mode":"In"})", R"({"name":"x","type_name":"int4","mode":"In"})"},
      {R"({"name":"x","type_name":"int4","mode":"In","default":null})", R"({"name":"x","type_name":"int4","mode":"In"})"},
      {R"(["x","int4","Out"])", R"({"name":"x","type_name":"int4","mode":"Out"})"},
      {R"(["x","int4","InOut",{"Literal":1}])",
       R"({"name":"x","type_name":"int4","mode":"InOut","default":{"Literal":1}})"},
      {R"(["x","int4"])", "invalid length 2, expected struct FunctionParam with 4 elements"},
      {R"({"name":"x","type_name":"int4","mode":"Inout"})",
       "unknown variant `Inout`, expected one of `In`, `Out`, `InOut`, `Table`"},
  };
  for (const auto& c : params) EXPECT_EQ(message<FunctionParam>(c.text), c.expected) << c.text;

  const Case drops[] = {
      {R"({"is_procedure":false,"if_exists":false,"items":[]})",
       R"({"is_procedure":false,"if_exists":false,"cascade":false,"items":[]})"},
      {R"({"is_procedure":false,"items":[]})", "missing field `if_exists`"},
      {R"({"is_procedure":false,"if_exists":false,"cascade":null,"items":[]})",
       "invalid type: null, expected a boolean"},
      {R"([false,true])", "invalid length 3, expected struct DropFunctionStmt with 4 elements"},
      {R"([false,true,false,[["f",null],["g",["int4"]]]])",
       R"({"is_procedure":false,"if_exists":true,"cascade":false,"items":[{"name":"f","arg_types":null},)"
       R"({"name":"g","arg_types":["int4"]}]})"},
      {R"({"is_procedure":false,"if_exists":true,"items":[{"name":"f"},{"name":"g","arg_types":[]}]})",
       R"({"is_procedure":false,"if_exists":true,"cascade":false,"items":[{"name":"f","arg_types":null},)"
       R"({"name":"g","arg_types":[]}]})"},
      {R"({"is_procedure":false,"if_exists":true,"items":[["f"]]})",
       "invalid length 1, expected struct DropFunctionItem with 2 elements"},
  };
  for (const auto& c : drops) EXPECT_EQ(message<DropFunctionStmt>(c.text), c.expected) << c.text;

  const Case returns[] = {
      {R"({"Scalar":["int4"]})", R"({"Scalar":{"type_name":"int4"}})"},
      {R"({"Scalar":{"type_name":"int4","extra":1}})", R"({"Scalar":{"type_name":"int4"}})"},
      {R"("Scalar")", "invalid type: unit variant, expected struct variant"},
      {R"({"Scalar":{}})", "missing field `type_name`"},
      {R"({"SetOf":[]})", "invalid length 0, expected struct variant FunctionReturns::SetOf with 1 element"},
      {R"({"None":1})", "invalid type: integer `1`, expected unit"},
      {R"({"Table":null})", R"("Table")"},
  };
  for (const auto& c : returns) EXPECT_EQ(message<FunctionReturns>(c.text), c.expected) << c.text;

  const Case bodies[] = {
      {R"({"Source":"SELECT 1"})", R"({"Source":"SELECT 1"})"},
      {R"("Source")", "invalid type: unit variant, expected newtype variant"},
      {R"({"Source":null})", "invalid type: null, expected a string"},
      {R"({"Statements":[{"Vacuum":{}}]})", "unknown variant `Vacuum`"},
  };
  for (const auto& c : bodies) {
    std::string got = message<FunctionBody>(c.text);
    EXPECT_EQ(got.substr(0, c.expected.size()), c.expected) << c.text;
  }

  std::string missing = add_one;
  missing.replace(missing.find(R"(,"strict":false)"), 15, "");
  EXPECT_EQ(message<CreateFunction>(missing), "missing field `strict`");
  EXPECT_EQ(message<CreateFunction>(R"({"or_replace":false})"), "missing field `name`");
  EXPECT_EQ(message<CreateFunction>(R"({"params":[],"params":[]})"), "duplicate field `params`");
  EXPECT_EQ(message<CreateFunction>(R"(["f",false,false,[],"None","sql",{"Source":""},"Stable"])"),
            "invalid length 8, expected struct CreateFunction with 9 elements");
}

TEST(AstRoutines, OutputAndSignatureParameters) {
  auto f = read<CreateFunction>(def_json("f", R"([["a","int4","In"],["b","int4","Out"],["c","int4","InOut"],)"
                                              R"(["d","int4","Table"]])"));
  auto names = [](const std::vector<const FunctionParam*>& ps) {
    std::string out;
    for (const auto* p : ps) out += p->name;
    return out;
  };
  EXPECT_EQ(names(f.output_params()), "bcd");
  EXPECT_EQ(names(f.signature_params()), "ac");
  EXPECT_EQ(f.signature_arity(), 2u);
  f.is_procedure = true;
  EXPECT_EQ(names(f.output_params()), "bcd");
  EXPECT_EQ(names(f.signature_params()), "abc");
  EXPECT_EQ(f.signature_arity(), 3u);
  f.params.clear();
  EXPECT_TRUE(f.output_params().empty());
  EXPECT_EQ(f.signature_arity(), 0u);
}

// A stand-in canonical mapping: integer is int4.
std::string canonical(std::string_view t) { return t == "integer" ? "int4" : std::string(t); }

TEST(AstRoutines, OverloadOrder) {
  std::vector<CreateFunction> defs;
  for (std::string_view params :
       {R"([["a","int4","In"],["b","text","In"]])", R"([["a","text","In"]])", R"([["a","integer","In"]])", "[]"}) {
    defs.push_back(read<CreateFunction>(def_json("public.t", params)));
  }
  defs.push_back(read<CreateFunction>(def_json("public.t", R"([["a","int4","Out"]])", true)));
  sort_overloads(defs, canonical);
  std::vector<std::string> order;
  for (const auto& d : defs) {
    std::string sig = d.is_procedure ? "proc(" : "(";
    for (const auto& s : overload_signature(d, canonical)) sig += s + ",";
    order.push_back(sig + ")");
  }
  EXPECT_EQ(order, (std::vector<std::string>{"()", "(int4,)", "proc(int4,)", "(int4,text,)", "(text,)"}));
}

TEST(AstRoutines, SnapshotKeyOrderAndForms) {
  FunctionSnapshot snap;
  for (std::string_view key : {"public.b", "public_x.a", "public.x", "public.a", "public.\"Big\""}) {
    snap[std::string(key)].push_back(read<CreateFunction>(def_json(key == "public.\"Big\"" ? "public.\\\"Big\\\"" : key, "[]")));
  }
  auto text = write_function_snapshot(snap);
  ASSERT_TRUE(text);
  std::vector<std::string> keys;
  auto back = read_function_snapshot(*text);
  ASSERT_TRUE(back) << back.error().display();
  for (const auto& [k, v] : *back) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"public.\"Big\"", "public.a", "public.b", "public.x", "public_x.a"}));
  EXPECT_EQ(text->find(R"({"public.\"Big\"":[{"name":"public.\"Big\"")"), 0u);
  auto again = write_function_snapshot(*back);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *text);

  EXPECT_EQ(*write_function_snapshot({}), "{}");
  const Case cases[] = {
      {"{}", "0"},
      {" {} \n", "0"},
      {"[]", "invalid type: sequence, expected a map at line 1 column 0"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {R"({"public.f":[{"name":"public.f"}]})", "missing field `or_replace` at line 1 column 32"},
      {R"({"public.f":{}})", "invalid type: map, expected a sequence at line 1 column 12"},
  };
  for (const auto& c : cases) {
    auto r = read_function_snapshot(c.text);
    EXPECT_EQ(r ? std::to_string(r->size()) : r.error().display(), c.expected) << c.text;
  }
  // The later of two equal keys wins.
  auto twice = read_function_snapshot(R"({"public.f":[)" + def_json("public.f", "[]") + R"(],"public.f":[]})");
  ASSERT_TRUE(twice);
  EXPECT_TRUE(twice->at("public.f").empty());
}

TEST(AstRoutines, SnapshotNestingLimit) {
  // Snapshot object, list, definition, body variant, statement list: five levels before the
  // statements; each EXPLAIN adds two.
  auto doc = [](int explains) {
    std::string body;
    for (int i = 0; i < explains; ++i) body += R"({"Explain":{"analyze":false,"verbose":false,"format":null,"body":)";
    body += R"({"Transaction":"Begin"})";
    for (int i = 0; i < explains; ++i) body += "}}";
    return std::string(R"({"public.f":[{"name":"public.f","or_replace":false,"is_procedure":false,"params":[],)"
                       R"("returns":"None","language":"sql","body":{"Statements":[)") +
           body + R"(]},"volatility":"Volatile","strict":false}]})";
  };
  // 5 + 2*60 + 1 = 126 levels; 61 EXPLAINs make 128.
  auto ok = read_function_snapshot(doc(60));
  ASSERT_TRUE(ok) << ok.error().display();
  EXPECT_EQ(*write_function_snapshot(*ok), doc(60));
  auto refused = read_function_snapshot(doc(61));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "recursion limit exceeded");

  // A registry the reader could not read back is not written.
  Statement deep = read<Statement>(R"({"Transaction":"Begin"})");
  for (int i = 0; i < 61; ++i) deep = Statement(Statement::Explain{false, false, std::nullopt, Box<Statement>(deep)});
  FunctionSnapshot snap;
  auto def = read<CreateFunction>(def_json("public.f", "[]"));
  def.body = FunctionBody::Statements{{deep}};
  snap["public.f"].push_back(def);
  auto written = write_function_snapshot(snap);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message, "recursion limit exceeded");
}

TEST(AstRoutines, SnapshotRestoreChecks) {
  auto schemas = [](std::string_view s) { return s == "public" || s == "Sales"; };
  auto restore = [&](std::string_view text) -> std::string {
    auto snap = read_function_snapshot(text);
    if (!snap) return snap.error().display();
    auto r = restore_function_snapshot(std::move(*snap), canonical, schemas);
    if (!r) return r.error().message;
    return *write_function_snapshot(*r);
  };
  // No schema means public; the definition takes the key's qualified form.
  EXPECT_EQ(restore("{\"add_one\":[" + def_json("add_one", "[]") + "]}"),
            "{\"public.add_one\":[" + def_json("public.add_one", "[]") + "]}");
  EXPECT_EQ(restore("{\"\\\"Sales\\\".f\":[" + def_json("\\\"Sales\\\".f", "[]") + "]}"),
            "{\"\\\"Sales\\\".f\":[" + def_json("\\\"Sales\\\".f", "[]") + "]}");
  EXPECT_EQ(restore("{\"public.f\":[" + def_json("public.g", "[]") + "]}"),
            "stored routine `public.f` holds a definition named `public.g`");
  EXPECT_EQ(restore("{\"public.f\":[" + def_json("public.f", R"([["a","integer","In"]])") + "," +
                    def_json("public.f", R"([["a","int4","Out"]])", true) + "]}"),
            "stored routine `public.f` has two definitions with one signature");
  EXPECT_EQ(restore("{\"nowhere.f\":[]}"), "stored routine `nowhere.f` names the missing schema `nowhere`");
  EXPECT_EQ(restore("{\"a.b.c\":[]}"), "stored routine key `a.b.c` is not a routine name");
  // Overloads come back in overload order, whatever order was stored.
  const std::string p_text = R"([{"name":"a","type_name":"text","mode":"In"}])";
  const std::string p_int = R"([{"name":"a","type_name":"int4","mode":"In"}])";
  EXPECT_EQ(restore("{\"public.t\":[" + def_json("public.t", p_text) + "," + def_json("public.t", p_int) + "]}"),
            "{\"public.t\":[" + def_json("public.t", p_int) + "," + def_json("public.t", p_text) + "]}");
}

TEST(AstRoutines, DebugText) {
  EXPECT_EQ(debug(read<FunctionParam>(R"(["x","int4","In"])")),
            R"(FunctionParam { name: "x", type_name: "int4", mode: In, default: None })");
  EXPECT_EQ(debug(read<FunctionReturns>(R"({"SetOf":["text"]})")), R"(SetOf { type_name: "text" })");
  EXPECT_EQ(debug(read<FunctionBody>(R"({"Source":"x"})")), R"(Source("x"))");
  EXPECT_EQ(debug(read<DropFunctionItem>(R"(["f",null])")), R"(DropFunctionItem { name: "f", arg_types: None })");
}

}  // namespace
}  // namespace zoq_sql::ast::testing
