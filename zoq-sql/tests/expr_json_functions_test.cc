// The JSON family through the function dispatcher, as a statement calls it.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "expr_values.h"
#include "zoq-sql/expr/families.h"
#include "zoq-sql/expr/json.h"
#include "zoq-sql/expr/scalar_dispatch.h"

namespace zoq_sql::expr::scalar_json {
namespace {

using namespace zoq_sql::expr::testing;

// The value a JSON text maps to (maps with sorted keys, lists, Int, Decimal).
Value J(std::string_view text) { return json::json_to_value(*json::parse_json(text)); }

struct CallCase {
  std::string name;
  std::vector<Value> args;
  std::string expected;
};

void run(const std::vector<CallCase>& cases) {
  for (const auto& c : cases) {
    std::string shown = c.name + "(";
    for (const auto& a : c.args) shown += zoq_core::types::value::to_debug_string(a) + ", ";
    EXPECT_EQ(outcome(scalar_dispatch::eval_scalar_function(c.name, c.args)), c.expected) << shown << ")";
  }
}

std::string mismatch(std::string_view text) { return err("type mismatch: " + std::string(text), "42804"); }

TEST(JsonFunctions, BuildingAndInspecting) {
  run({
      {"json_build_array", {}, ok(L({}))},
      {"jsonb_build_array", {I(1), F(2.5)}, ok(L({I(1), F(2.5)}))},
      {"json_build_array", {I(1), S("x")}, ok(L({S("1"), S("x")}))},
      {"json_build_array", {B(true), N()}, ok(L({S("true"), S("")}))},
      {"json_build_object", {S("b"), I(1), S("a"), I(2)}, ok(J(R"({"a":2,"b":1})"))},
      {"jsonb_build_object", {S("a"), I(1), S("a"), I(2)}, ok(J(R"({"a":2})"))},
      {"json_build_object", {S("a"), S("[1,2]"), N(), N()}, ok(J(R"({"":null,"a":[1,2]})"))},
      {"jsonb_build_object", {S("a")}, mismatch("json_build_object requires an even number of args")},
      {"json_build_object", {S("$zoq_type"), S("date"), S("days"), I(1)}, ok(Date(1))},
      {"json_typeof", {S("abc")}, ok(S("string"))},
      {"json_typeof", {S("12")}, ok(S("number"))},
      {"jsonb_typeof", {S("{\"a\":1}")}, ok(S("object"))},
      {"json_typeof", {N()}, ok(S("null"))},
      {"json_typeof", {D("1.5")}, ok(S("number"))},
      {"json_typeof", {L({I(1)})}, ok(S("array"))},
      {"json_typeof", {Date(0)}, mismatch("json_typeof: unsupported Temporal(Date { days: 0 })")},
      {"jsonb_typeof", {}, mismatch("json_typeof takes 1 arg")},
      {"json_array_length", {S("[]")}, ok(I(0))},
      {"jsonb_array_length", {L({I(1), I(2)})}, ok(I(2))},
      {"json_array_length", {S("{}")}, mismatch("json_array_length: argument is not an array")},
      {"jsonb_array_length", {S("[1]"), S("[1]")}, mismatch("json_array_length takes 1 arg")},
      {"jsonb_object_keys", {S(R"({"b":1,"a":2,"b":3})")}, ok(L({S("a"), S("b")}))},
      {"json_object_keys", {S("[1]")}, mismatch("json_object_keys: argument is not an object")},
      {"jsonb_pretty", {S(R"({"b":[1,2],"a":{}})")}, ok(S("{\n  \"a\": {},\n  \"b\": [\n    1,\n    2\n  ]\n}"))},
      {"jsonb_pretty", {}, mismatch("jsonb_pretty takes 1 arg")},
      {"json_strip_nulls", {S(R"({"a":null,"b":[null,{"c":null}]})")}, ok(J(R"({"b":[null,{}]})"))},
      {"jsonb_strip_nulls", {}, mismatch("json_strip_nulls takes 1 arg")},
  });
  // A NULL document has the empty text, which is no JSON.
  auto r = scalar_dispatch::eval_scalar_function("jsonb_object_keys", std::vector<Value>{N()});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().to_string().starts_with("type mismatch: invalid JSON: ")) << r.error().to_string();
  EXPECT_EQ(r.error().sqlstate(), "42804");
}

TEST(JsonFunctions, ExtractingAndTesting) {
  const Value doc = S(R"({"a":{"b":[10,20]},"n":null,"s":"x"})");
  run({
      {"json_extract_path", {doc, S("a"), S("b"), S("-1")}, ok(I(20))},
      {"jsonb_extract_path", {doc, S("a")}, ok(J(R"({"b":[10,20]})"))},
      {"json_extract_path_text", {doc, S("a"), S("b"), I(0)}, ok(S("10"))},
      {"json_extract_path_text", {doc, S("a")}, ok(S(R"({"b":[10,20]})"))},
      {"jsonb_extract_path_text", {doc, S("s")}, ok(S("x"))},
      {"json_extract_path", {doc, S("n")}, ok(N())},
      {"json_extract_path_text", {doc, S("missing")}, ok(N())},
      {"json_extract_path", {doc, S("a"), S("b"), S("0"), S("deeper")}, ok(N())},
      {"json_extract_path", {doc, S("{a,b}")}, ok(N())},
      {"json_extract_path_text", {doc}, mismatch("json_extract_path takes 2+ args")},
      {"json_contains", {S("[1,2,3]"), S("[3,1]")}, ok(B(true))},
      {"json_contains", {S("1"), S("1.0")}, ok(B(false))},
      {"json_contained_by", {S(R"({"a":{"b":1}})"), S(R"({"a":{"b":1,"c":2}})")}, ok(B(true))},
      {"json_contains", {S("[1]")}, mismatch("json_contains takes 2 args")},
      {"json_contained_by", {S("[1]")}, mismatch("json_contained_by takes 2 args")},
      {"json_has_key", {S(R"(["a",1])"), S("a")}, ok(B(true))},
      {"json_has_key", {S(R"(["a",1])"), S("1")}, ok(B(false))},
      {"json_has_any_key", {S(R"({"a":1})"), L({S("x"), S("a")})}, ok(B(true))},
      {"json_has_all_keys", {S(R"({"a":1})"), L({S("x"), S("a")})}, ok(B(false))},
      {"json_has_all_keys", {S("5"), L({})}, ok(B(true))},
      {"json_has_any_key", {S(R"({"a":1})"), L({})}, ok(B(false))},
      {"json_has_any_key", {S(R"({"a":1})"), S("{a}")}, mismatch("json key list must be array, got Str(\"{a}\")")},
      {"json_has_all_keys", {S("{}")}, mismatch("json_has_keys takes 2 args")},
      {"json_delete_path", {S(R"({"a":[1,2,3]})"), S("{a,-1}")}, ok(J(R"({"a":[1,2]})"))},
      {"json_delete_path", {S(R"({"a":1})"), I(1)}, mismatch("JSON path must be an array, got Int(1)")},
  });
}

TEST(JsonFunctions, ConversionAndEdits) {
  run({
      {"to_json", {S(R"({"a":1})")}, ok(J(R"({"a":1})"))},
      {"to_jsonb", {S("[1")}, ok(S("[1"))},
      {"row_to_json", {F(1.5)}, ok(D("1.5"))},
      {"to_json", {F(std::nan(""))}, ok(S("NaN"))},
      {"to_json", {N()}, ok(N())},
      {"to_json", {Value::bytes({1, 0xAB})}, ok(S("0x01ab"))},
      {"to_json", {}, mismatch("to_json takes 1 arg")},
      {"jsonb_set", {S(R"({"a":1})"), S("{b}"), S("2")}, ok(J(R"({"a":1,"b":2})"))},
      {"jsonb_set", {S(R"({"a":1})"), S("{b}"), S("2"), B(false)}, ok(J(R"({"a":1})"))},
      {"jsonb_set", {S(R"({"a":1})"), S("{b}"), S("2"), N()}, ok(J(R"({"a":1})"))},
      {"jsonb_set", {S(R"({"a":1})"), S("{b}"), S("2"), S("TRUE")}, ok(J(R"({"a":1,"b":2})"))},
      {"jsonb_set", {S(R"({"a":1})"), S("{b}"), S("2"), S("t")}, ok(J(R"({"a":1})"))},
      {"jsonb_set", {S(R"({"a":1})"), S("{b}"), S("hello")}, ok(J(R"({"a":1,"b":"hello"})"))},
      {"jsonb_set", {S(R"({"a":1})"), S("{}"), S("[7]")}, ok(L({I(7)}))},
      {"jsonb_set", {S(R"({"a":1})"), S("{b}")}, mismatch("jsonb_set takes 3-4 args")},
      {"jsonb_insert", {S("[1,2,3]"), S("{1}"), S("9")}, ok(J("[1,9,2,3]"))},
      {"jsonb_insert", {S("[1,2,3]"), S("{1}"), S("9"), S("True")}, ok(J("[1,2,9,3]"))},
      {"jsonb_insert", {S("[1,2,3]"), S("{1}"), S("9"), N()}, ok(J("[1,9,2,3]"))},
      {"jsonb_insert", {S(R"({"a":1})"), S("{a}"), S("9")}, ok(J(R"({"a":1})"))},
      {"jsonb_insert", {S("[]")}, mismatch("jsonb_insert takes 3-4 args")},
  });
}

TEST(JsonFunctions, PathQueries) {
  const Value doc = S(R"({"a":[1,5]})");
  run({
      {"jsonpath_exists", {doc, S("$.a[*] ? (@ > 3)")}, ok(B(true))},
      {"jsonb_path_exists", {doc, S("$.a[*] ? (@ > 9)")}, ok(B(false))},
      {"jsonpath_exists", {doc, S("strict $.a")}, ok(B(true))},
      {"jsonpath_exists", {doc, S("$.b")}, ok(B(false))},
      {"jsonpath_exists", {doc, S("$.a[*] ? (@)")}, ok(B(true))},
      {"jsonpath_exists", {S(R"({"a":[{"x":1},{"x":4}]})"), S("$.a[*] ? (@.x >= 4)")}, ok(B(true))},
      {"jsonpath_exists", {S(R"({"a":[1],"f":2})"), S("$.a[*] ? ($.f == 2)")}, ok(B(true))},
      {"jsonpath_exists", {doc, S("$.a[*] ? (@.x)")}, mismatch("jsonpath selector must start with $, got \"@.x\"")},
      {"jsonpath_exists", {doc, S("$.zz ? (@ == bad)")}, ok(B(false))},
      {"jsonpath_exists", {doc, S("$.a[*] ? (@ == bad)")}, mismatch("unsupported jsonpath literal \"bad\"")},
      {"jsonpath_exists", {doc}, mismatch("jsonpath_exists takes at least 2 args")},
      {"jsonb_path_match", {S(R"({"a":1})"), S("$.a == 1")}, ok(B(true))},
      {"jsonpath_match", {S(R"({"a":true})"), S("$.a")}, ok(B(true))},
      {"jsonpath_match", {doc}, mismatch("jsonpath_match takes at least 2 args")},
  });
}

TEST(JsonFunctions, OtherNamesAreNotHandled) {
  auto r = eval_json_functions("jsonb_each", std::vector<Value>{});
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->has_value());
}

}  // namespace
}  // namespace zoq_sql::expr::scalar_json
