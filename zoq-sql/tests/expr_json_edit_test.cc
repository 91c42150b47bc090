// Document edits, the || and - operators' JSON forms, containment and the JSON path subset.
#include <gtest/gtest.h>

#include <vector>

#include "expr/json/json_ops.h"
#include "expr_values.h"
#include "zoq-sql/expr/binary.h"

namespace zoq_sql::expr::json {
namespace {

using namespace zoq_sql::expr::testing;

JsonValue doc(std::string_view text) { return *parse_json(text); }
Value J(std::string_view text) { return json_to_value(doc(text)); }

std::string steps_of(const Value& v) {
  auto steps = path_arg(v);
  if (!steps) return steps.error().to_string();
  std::string out;
  for (const auto& s : *steps) out += "[" + s + "]";
  return out;
}

TEST(JsonEdits, PathArgumentsAndArrayIndexes) {
  EXPECT_EQ(steps_of(S("{a, b ,0}")), "[a][b][0]");
  EXPECT_EQ(steps_of(S("{}")), "");
  EXPECT_EQ(steps_of(S("{a,,b}")), "[a][b]");
  EXPECT_EQ(steps_of(S("{ a, ,b}")), "[a][][b]");
  EXPECT_EQ(steps_of(S("{\"x\"}")), "[\"x\"]");
  EXPECT_EQ(steps_of(L({S("a"), I(1)})), "[a][1]");
  EXPECT_EQ(steps_of(I(1)), "type mismatch: JSON path must be an array, got Int(1)");

  const struct {
    std::string_view step;
    std::optional<std::size_t> index;
  } cases[] = {{"2", 2}, {"-1", 2}, {"-4", std::nullopt}, {"3", std::nullopt}, {"+1", 1},
               {" 1", std::nullopt}, {"1.0", std::nullopt}, {"", std::nullopt}, {"-", std::nullopt},
               {"99999999999999999999", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(json_array_index(3, c.step), c.index) << c.step;
}

TEST(JsonEdits, SettingAndInserting) {
  const struct {
    std::string_view target;
    std::vector<std::string> steps;
    bool create;
    std::string_view expected;
  } sets[] = {
      {R"({"a":[1]})", {"a", "2"}, true, R"({"a":[1,null,9]})"},
      {R"({"a":[1]})", {"a", "x"}, true, R"({"a":[1]})"},
      {R"({"a":[1]})", {"a", "-5"}, true, R"({"a":[1]})"},
      {R"({"a":[1]})", {"a", "3", "b"}, true, R"({"a":[1]})"},
      {R"({"a":[1]})", {"a", "0", "b"}, true, R"({"a":[{"b":9}]})"},
      {R"({})", {"c", "d"}, true, R"({"c":{"d":9}})"},
      {R"({})", {"c"}, false, R"({})"},
      {R"({"a":1})", {"a"}, false, R"({"a":9})"},
      {R"([1])", {}, false, R"(9)"},
  };
  for (const auto& c : sets) {
    JsonValue target = doc(c.target);
    ASSERT_TRUE(json_set_path(target, c.steps, JsonValue(std::uint64_t{9}), c.create));
    EXPECT_EQ(json_to_text(target), c.expected) << c.target;
  }

  const struct {
    std::string_view step;
    bool after;
    std::string_view expected;
  } inserts[] = {{"1", false, "[1,9,2,3]"}, {"1", true, "[1,2,9,3]"},  {"10", false, "[1,2,3,9]"},
                 {"-1", false, "[1,2,9,3]"}, {"-1", true, "[1,2,3,9]"}, {"-10", false, "[9,1,2,3]"},
                 {"x", false, "[1,2,3]"}};
  for (const auto& c : inserts) {
    JsonValue target = doc("[1,2,3]");
    json_insert_path(target, std::vector<std::string>{std::string(c.step)}, JsonValue(std::uint64_t{9}), c.after);
    EXPECT_EQ(json_to_text(target), c.expected) << c.step << " " << c.after;
  }
  JsonValue object = doc(R"({"a":{"b":1}})");
  EXPECT_FALSE(json_insert_path(object, std::vector<std::string>{"a", "b"}, JsonValue(std::uint64_t{9}), false));
  EXPECT_TRUE(json_insert_path(object, std::vector<std::string>{"a", "c"}, JsonValue(std::uint64_t{9}), false));
  EXPECT_FALSE(json_insert_path(object, std::vector<std::string>{"x", "c"}, JsonValue(std::uint64_t{9}), false));
  EXPECT_EQ(json_to_text(object), R"({"a":{"b":1,"c":9}})");
}

TEST(JsonEdits, SettingRefusesWhatCannotBeReadBackOrAllocated) {
  // A long path of new members would nest the document past the reader's limit.
  JsonValue target = doc("{}");
  std::vector<std::string> deep(100'000, "k");
  auto r = json_set_path(target, deep, JsonValue(std::uint64_t{1}), true);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "type mismatch: jsonb_set: path nests the document too deeply");

  JsonValue fresh = doc("{}");
  std::vector<std::string> fits(126, "k");
  ASSERT_TRUE(json_set_path(fresh, fits, JsonValue(std::uint64_t{1}), true));
  EXPECT_TRUE(parse_json(json_to_text(fresh)));

  JsonValue array = doc("[]");
  auto huge = json_set_path(array, std::vector<std::string>{"9000000000000"}, JsonValue(std::uint64_t{1}), true);
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().sqlstate(), "53200");
}

TEST(JsonEdits, OperatorsDeleteAndConcat) {
  const auto del = [](Value a, Value b) { return outcome(binary::arith(a, b, ast::expressions::BinaryOp::Subtract)); };
  EXPECT_EQ(del(L({S("a"), S("b"), I(1)}), S("a")), ok(L({S("b"), I(1)})));
  EXPECT_EQ(del(L({S("a"), S("b"), I(1)}), I(-1)), ok(L({S("a"), S("b")})));
  EXPECT_EQ(del(L({S("a"), S("b"), I(1)}), I(5)), ok(L({S("a"), S("b"), I(1)})));
  EXPECT_EQ(del(L({S("a"), S("b"), I(1)}), S("1")), ok(L({S("a"), S("b"), I(1)})));
  EXPECT_EQ(del(J(R"({"a":1,"b":2,"c":3})"), L({S("a"), S("c")})), ok(J(R"({"b":2})")));
  EXPECT_EQ(del(J(R"({"a":1})"), I(0)), ok(J(R"({"a":1})")));
  auto text_operand = json_delete(std::vector<Value>{S("[1]"), I(0)});
  ASSERT_TRUE(text_operand);
  EXPECT_FALSE(text_operand->has_value());  // a text minus a number is arithmetic, not JSON
  EXPECT_EQ(json_delete(std::vector<Value>{L({})}).error().to_string(), "type mismatch: json_delete takes 2 args");

  const auto cat = [](Value a, Value b) -> std::string {
    auto r = json_concat(std::vector<Value>{a, b});
    if (!r) return r.error().to_string();
    return *r ? ok(**r) : "declined";
  };
  EXPECT_EQ(cat(L({I(1)}), I(2)), ok(L({I(1), I(2)})));
  EXPECT_EQ(cat(I(1), L({I(2)})), ok(L({I(1), I(2)})));
  EXPECT_EQ(cat(J(R"({"a":1})"), J(R"({"a":2,"b":3})")), ok(J(R"({"a":2,"b":3})")));
  EXPECT_EQ(cat(J(R"({"a":1})"), I(5)), ok(J(R"([{"a":1},5])")));
  EXPECT_EQ(cat(S("[1]"), S("[2]")), "declined");
}

TEST(JsonEdits, ContainmentAndKeys) {
  const struct {
    std::string_view a;
    std::string_view b;
    bool contains;
  } cases[] = {
      {"[1,2,3]", "[3,1]", true},   {"[1,[2]]", "2", true},       {R"({"a":{"b":1,"c":2}})", R"({"a":{"b":1}})", true},
      {"1", "1.0", false},          {R"({"a":1})", "[]", false},  {"[1,2]", "[]", true},
      {"[]", "[1]", false},         {R"({"a":1})", "{}", true},   {"null", "null", true},
      {R"("x")", R"("x")", true},   {"-1", "-1", true},           {R"({"a":[1,2]})", R"({"a":[2]})", true},
  };
  for (const auto& c : cases) EXPECT_EQ(json_contains_value(doc(c.a), doc(c.b)), c.contains) << c.a << " @> " << c.b;
}

TEST(JsonEdits, ValueMappings) {
  EXPECT_EQ(json_to_text(json::value_to_json(S(R"("x")"))), R"("\"x\"")");
  EXPECT_EQ(json_to_text(json::value_to_json(S("5"))), R"("5")");
  EXPECT_EQ(outcome(SQLResult<Value>(J("9223372036854775807"))), ok(I(9223372036854775807)));
  EXPECT_EQ(outcome(SQLResult<Value>(J("9223372036854775808"))), ok(D("9223372036854775808")));
  EXPECT_EQ(outcome(SQLResult<Value>(J(R"({"$zoq_type":"bytes","hex":"00"})"))).substr(0, 7), "Ok(Map(");
}

// ---- JSON path queries ----

std::string select(std::string_view document, std::string_view path) {
  auto r = jsonpath_select(doc(document), path);
  if (!r) return r.error().to_string();
  std::string out;
  for (const auto& v : *r) out += (out.empty() ? "" : " ") + json_to_text(v);
  return out;
}

TEST(JsonPath, Selection) {
  const std::string_view d = R"({"a":{"b":[1,2,3]},"my key":7,"my":{"x":1}})";
  const struct {
    std::string_view path;
    std::string_view expected;
  } cases[] = {
      {"$.a.b[1]", "2"},
      {"$.a.b[-1]", "3"},
      {"$.a.b[*]", "1 2 3"},
      {"$.a.b[9]", ""},
      {"$.x", ""},
      {"$.a.b[ 1]", ""},
      {"$.a.b[*].c", ""},
      {"$.a[\"b\"]", ""},
      {" $.\"my key\" ", "7"},
      {"$.my-key", "type mismatch: unsupported jsonpath selector tail \"-key\""},
      {"$.\"a", "type mismatch: unterminated quoted jsonpath key"},
      {"a.b", "type mismatch: jsonpath selector must start with $, got \"a.b\""},
      {"", "type mismatch: jsonpath selector must start with $, got \"\""},
      {"$.a[0", "type mismatch: unterminated jsonpath array index in \"$.a[0\""},
      {"$.*", "type mismatch: expected jsonpath key in \"*\""},
      {"$.", "type mismatch: expected jsonpath key in \"\""},
      {"$ .a", "type mismatch: unsupported jsonpath selector tail \" .a\""},
      {"$.x.y[0", "type mismatch: unterminated jsonpath array index in \"$.x.y[0\""},
  };
  for (const auto& c : cases) EXPECT_EQ(select(d, c.path), c.expected) << c.path;
  EXPECT_EQ(select(d, "$"), json_to_text(doc(d)));
}

TEST(JsonPath, NormalizeSplitLiteralsAndComparison) {
  EXPECT_EQ(normalize_jsonpath(" strict $.a "), "$.a");
  EXPECT_EQ(normalize_jsonpath("lax $.a"), "$.a");
  EXPECT_EQ(normalize_jsonpath("STRICT $.a"), "STRICT $.a");

  auto c = split_jsonpath_comparison("@.a >= 2");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->left + "|" + c->op + "|" + c->right, "@.a|>=|2");
  c = split_jsonpath_comparison(R"(@.a < "x==y")");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->left + "|" + c->op + "|" + c->right, R"(@.a < "x|==|y")");
  EXPECT_FALSE(split_jsonpath_comparison("$.a"));

  const auto literal = [](std::string_view text) -> std::string {
    auto r = parse_jsonpath_literal(text);
    return r ? json_to_text(*r) : r.error().to_string();
  };
  EXPECT_EQ(literal(" 2 "), "2");
  EXPECT_EQ(literal(R"("x")"), R"("x")");
  EXPECT_EQ(literal("true"), "true");
  EXPECT_EQ(literal("null"), "null");
  EXPECT_EQ(literal("'x'"), "type mismatch: unsupported jsonpath literal \"'x'\"");
  EXPECT_EQ(literal(R"("a\qb")"), R"("a\\qb")");
  EXPECT_EQ(literal(R"(")"), "type mismatch: unsupported jsonpath literal \"\\\"\"");
  // A literal nested past the reader's limit is refused, not recursed into.
  EXPECT_EQ(literal(std::string(100'000, '[')).substr(0, 39), "type mismatch: unsupported jsonpath lit");

  const struct {
    std::string_view v;
    std::string_view op;
    std::string_view l;
    bool holds;
  } cases[] = {
      {"1", "==", "1.0", true},   {R"("b")", ">", R"("a")", true}, {R"("ab")", ">", R"("a")", true},
      {"null", "==", "null", true}, {"null", "!=", "null", false}, {"null", ">=", "null", true},
      {"true", ">", "false", true}, {"[1]", "==", "[1]", false},   {"[1]", "!=", "[1]", true},
      {"1", "!=", R"("1")", true},  {"1", "==", R"("1")", false},  {"-2", "<", "1", true},
      {"1", "=~", "1", false},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(compare_jsonpath_values(doc(k.v), doc(k.l), k.op), k.holds) << k.v << " " << k.op << " " << k.l;
  }
}

TEST(JsonPath, Match) {
  const auto match = [](std::string_view document, std::string_view path) {
    return outcome(jsonpath_match(std::vector<Value>{S(document), S(path)}));
  };
  const std::string_view d = R"({"a":1})";
  EXPECT_EQ(match(d, "$.a == 1"), ok(B(true)));
  EXPECT_EQ(match(d, "$.a > 1"), ok(B(false)));
  EXPECT_EQ(match(d, "$.b == 1"), ok(B(false)));
  EXPECT_EQ(match(d, "@ == 1"), ok(B(false)));
  EXPECT_EQ(match("1", "@ == 1"), ok(B(true)));
  EXPECT_EQ(match(d, "$.a"), ok(B(false)));
  EXPECT_EQ(match(R"({"a":true})", "lax $.a"), ok(B(true)));
  EXPECT_EQ(match(d, "$.a ? (@ > 0)"),
            err("type mismatch: unsupported jsonpath selector tail \" ? (@\"", "42804"));
  EXPECT_EQ(match(d, "$.b == x"), err("type mismatch: unsupported jsonpath literal \"x\"", "42804"));
  EXPECT_EQ(match(d, "@.a == 1"), err("type mismatch: jsonpath selector must start with $, got \"@.a\"", "42804"));
  // The @@ operator reaches the match as fts_match with a map document.
  EXPECT_EQ(outcome(jsonpath_match(std::vector<Value>{J(R"({"a":[1,2]})"), S("$.a[*] == 2")})), ok(B(true)));
}

}  // namespace
}  // namespace zoq_sql::expr::json
