#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "expr/scalar_helpers/patterns.h"
#include "expr/scalar_helpers/quoting.h"
#include "expr_scalar_cases.h"
#include "zoq-sql/expr/families.h"

namespace zoq_sql::expr::scalar_postgres {
namespace {

using namespace zoq_sql::expr::testing;

using Case = CallCase;

std::string call(std::string_view name, const std::vector<Value>& args) { return family_outcome(eval_postgres_functions, name, args); }

void run(const std::vector<Case>& cases) { expect_family_calls(eval_postgres_functions, cases); }

Value Bytes(std::initializer_list<std::uint8_t> b) { return Value::bytes(Value::Bytes(b)); }

TEST(PostgresFunctions, FactorialBitLengthToHex) {
  run({
      {"factorial", {I(0)}, ok(I(1))},
      {"factorial", {I(1)}, ok(I(1))},
      {"factorial", {I(20)}, ok(I(2432902008176640000))},
      {"factorial", {I(21)}, ok(D("51090942171709440000"))},
      {"factorial", {I(-1)}, err("factorial of a negative number is undefined", "2201F")},
      {"factorial", {I(40)}, err("numeric out of range", "22003")},
      {"factorial", {I(9223372036854775807)}, err("numeric out of range", "22003")},
      {"factorial", {N()}, ok(N())},
      {"factorial", {}, err("type mismatch: factorial takes 1 arg", "42804")},
      {"bit_length", {S("é")}, ok(I(16))},
      {"bit_length", {Bytes({1, 2, 3})}, ok(I(24))},
      {"bit_length", {I(12), S("ignored")}, ok(I(16))},
      {"bit_length", {N()}, ok(N())},
      {"bit_length", {}, err("type mismatch: bit_length takes 1 arg", "42804")},
      {"to_hex", {I(-1)}, ok(S("ffffffff"))},
      {"to_hex", {I(255)}, ok(S("ff"))},
      {"to_hex", {I(0)}, ok(S("0"))},
      {"to_hex", {I(2147483648)}, ok(S("80000000"))},
      {"to_hex", {I(-2147483649)}, ok(S("ffffffff7fffffff"))},
      {"to_hex", {I(-4294967296)}, ok(S("ffffffff00000000"))},
      {"to_hex", {N()}, ok(N())},
      {"to_hex", {}, err("type mismatch: to_hex takes 1 arg", "42804")},
  });
}

TEST(PostgresFunctions, QuotingAndCounting) {
  run({
      {"quote_ident", {S("abc")}, ok(S("abc"))},
      {"quote_ident", {S("select")}, ok(S("\"select\""))},
      {"quote_ident", {N()}, ok(N())},
      {"quote_ident", {}, err("type mismatch: missing arg #0", "42804")},
      {"quote_literal", {S("it's")}, ok(S("'it''s'"))},
      {"quote_literal", {I(5)}, ok(S("'5'"))},
      {"quote_literal", {N()}, ok(N())},
      {"quote_literal", {}, err("type mismatch: missing arg #0", "42804")},
      {"quote_nullable", {N()}, ok(S("NULL"))},
      {"quote_nullable", {}, ok(S("NULL"))},
      {"quote_nullable", {S("a\\b")}, ok(S("E'a\\\\b'"))},
      {"num_nulls", {}, ok(I(0))},
      {"num_nulls", {I(1), N(), N()}, ok(I(2))},
      {"num_nonnulls", {I(1), N(), N()}, ok(I(1))},
      {"current_database", {}, ok(S("zoq"))},
      {"current_catalog", {I(1)}, ok(S("zoq"))},
      {"current_user", {}, ok(S("zoq"))},
      {"session_user", {}, ok(S("zoq"))},
  });
}

TEST(PostgresFunctions, StringToArray) {
  run({
      {"string_to_array", {S("a,b,,c"), S(",")}, ok(L({S("a"), S("b"), S(""), S("c")}))},
      {"string_to_array", {S("a,b,,c"), S(","), S("")}, ok(L({S("a"), S("b"), N(), S("c")}))},
      {"string_to_array", {S(",a,"), S(",")}, ok(L({S(""), S("a"), S("")}))},
      {"string_to_array", {S("a<>b<>"), S("<>"), S("b")}, ok(L({S("a"), N(), S("")}))},
      {"string_to_array", {S("aaa"), S("aa")}, ok(L({S(""), S("a")}))},
      {"string_to_array", {S("aé"), N()}, ok(L({S("a"), S("é")}))},
      {"string_to_array", {S("abc"), N(), S("b")}, ok(L({S("a"), N(), S("c")}))},
      {"string_to_array", {S("abc"), S(","), N()}, ok(L({S("abc")}))},
      {"string_to_array", {S(""), S(",")}, ok(L({}))},
      {"string_to_array", {S("abc"), S("")}, ok(L({S("abc")}))},
      {"string_to_array", {N(), S(",")}, ok(N())},
      {"string_to_table", {S("x y"), S(" ")}, ok(L({S("x"), S("y")}))},
      {"string_to_table", {S("x")}, err("type mismatch: string_to_array takes 2-3 args", "42804")},
  });
}

TEST(PostgresFunctions, RegularExpressions) {
  run({
      {"regexp_count", {S("aaa"), S("a"), I(0)}, ok(I(3))},
      {"regexp_count", {S("abc"), S("b"), I(3)}, ok(I(0))},
      {"regexp_count", {S("abc"), S("b"), I(30)}, ok(I(0))},
      {"regexp_count", {S("éaéa"), S("a"), I(3)}, ok(I(1))},
      {"regexp_count", {S("ABab"), S("ab"), I(1), S("i")}, ok(I(2))},
      // The text before the start position stays context: ^ does not match there.
      {"regexp_count", {S("xab"), S("^a"), I(2)}, ok(I(0))},
      {"regexp_count", {S("x\nab"), S("^a"), I(3), S("n")}, ok(I(1))},
      {"regexp_count", {S("aaa"), S("a*")}, ok(I(2))},
      {"regexp_count", {S("abab"), S("(ab)+")}, ok(I(1))},
      {"regexp_count", {S("abc"), S("x*")}, ok(I(4))},
      {"regexp_count", {S("a"), N()}, ok(N())},
      {"regexp_count", {S("a"), S("a"), N()}, ok(N())},
      {"regexp_count", {S("a"), S("(")}, err("type mismatch: regex: missing ): (", "42804")},
      {"regexp_count", {S("a")}, err("type mismatch: regexp_count takes 2-4 args", "42804")},
      {"regexp_like", {S("Hello"), S("^h")}, ok(B(false))},
      {"regexp_like", {S("Hello"), S("^h"), S("i")}, ok(B(true))},
      {"regexp_like", {S("a\nb"), S("^b$"), S("n")}, ok(B(true))},
      {"regexp_like", {S("a\nb"), S("a.b")}, ok(B(true))},
      {"regexp_like", {S("a\nb"), S("a.b"), S("n")}, ok(B(false))},
      {"regexp_like", {S("a\nb"), S("a.b"), S("s")}, ok(B(true))},
      {"regexp_like", {S("a"), S("a"), N()}, ok(N())},
      {"regexp_like", {S("a")}, err("type mismatch: regexp_like takes 2-3 args", "42804")},
      {"regexp_like", {S("aa"), S("(a)\\1")}, err("type mismatch: regex: invalid escape sequence: \\1", "42804")},
      {"similar_to", {S("abc"), S("a%")}, ok(B(true))},
      {"similar_to", {S("xabc"), S("a%")}, ok(B(false))},
      {"similar_to", {S("b"), S("a|b")}, ok(B(true))},
      {"similar_to", {S("axb"), S("a.b")}, ok(B(false))},
      {"similar_to", {S("a.b"), S("a.b")}, ok(B(true))},
      {"similar_to", {S("%x"), S("[%_]x")}, ok(B(true))},
      {"similar_to", {S("a%"), S("a\\%")}, ok(B(true))},
      {"similar_to", {S("ab"), S("a\\%")}, ok(B(false))},
      {"similar_to", {S("abc"), S("a_c"), N()}, ok(N())},
      {"similar_to", {S("a"), S("(")}, err("type mismatch: SIMILAR TO pattern: missing ): ^(?:()$", "42804")},
      {"similar_to", {S("a")}, err("type mismatch: similar_to takes 2 args", "42804")},
  });
}

// A pattern nested far deeper than any real one is answered without running out of stack (the
// engine parses and compiles without recursion); a pattern too large for its memory budget is an
// error, not a crash.
TEST(PostgresFunctions, DeeplyNestedAndHugePatterns) {
  const std::string deep = std::string(100'000, '(') + "a" + std::string(100'000, ')');
  EXPECT_EQ(call("regexp_like", {S("a"), S(deep)}), ok(B(true)));
  auto huge = eval_postgres_functions("regexp_like", std::vector<Value>{S("a"), S("(((a{100}){100}){100})")});
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().sqlstate(), "42804");
  EXPECT_TRUE(huge.error().to_string().starts_with("type mismatch: regex: ")) << huge.error().to_string();
}

TEST(PostgresFunctions, ArrayFunctions) {
  run({
      {"array_positions", {L({I(1), N(), F(1.0)}), I(1)}, ok(L({I(1), I(3)}))},
      {"array_positions", {L({I(1), N(), F(1.0)}), N()}, ok(L({I(2)}))},
      {"array_positions", {L({I(1)}), I(2)}, ok(L({}))},
      {"array_positions", {N(), I(1)}, ok(N())},
      {"array_positions", {I(1), I(1)}, err("type mismatch: array_positions: not an array Int(1)", "42804")},
      {"array_replace", {L({I(1), N()}), N(), I(0)}, ok(L({I(1), I(0)}))},
      {"array_replace", {L({I(1), I(2), F(1.0)}), I(1), S("x")}, ok(L({S("x"), I(2), S("x")}))},
      {"array_replace", {L({L({I(1), I(2)}), L({I(3), I(1)})}), I(1), I(9)}, ok(L({L({I(9), I(2)}), L({I(3), I(9)})}))},
      {"array_replace", {N(), I(1), I(2)}, ok(N())},
      {"array_replace", {S("x"), I(1), I(2)}, err("type mismatch: array_replace: not an array Str(\"x\")", "42804")},
      {"array_replace", {L({})}, err("type mismatch: array_replace takes 3 args", "42804")},
      {"array_to_string", {L({S("a"), N(), S("c")}), S(",")}, ok(S("a,c"))},
      {"array_to_string", {L({S("a"), N(), S("c")}), S(","), S("*")}, ok(S("a,*,c"))},
      {"array_to_string", {L({S("a"), N()}), N()}, ok(N())},
      {"array_to_string", {L({}), S(",")}, ok(S(""))},
      {"array_to_string", {L({L({I(1), I(2)}), L({I(3), N()})}), S("-"), S("?")}, ok(S("1-2-3-?"))},
      {"array_to_string", {L({I(1), F(2.5)}), S("; ")}, ok(S("1; 2.5"))},
      {"array_to_string", {N(), S(",")}, ok(N())},
      {"array_to_string", {I(1), S(",")}, err("type mismatch: array_to_string: not an array Int(1)", "42804")},
      {"array_to_string", {L({})}, err("type mismatch: array_to_string takes 2-3 args", "42804")},
      {"array_fill", {I(7), L({I(3)})}, ok(L({I(7), I(7), I(7)}))},
      {"array_fill", {N(), L({S("2")})}, ok(L({N(), N()}))},
      {"array_fill", {I(7), L({I(-2)})}, ok(L({}))},
      {"array_fill", {I(7), L({I(2), I(2)})}, err("unsupported SQL feature: array_fill supports one dimension", "0A000")},
      {"array_fill", {I(7), L({})}, err("unsupported SQL feature: array_fill supports one dimension", "0A000")},
      {"array_fill", {I(7), N()}, err("type mismatch: array_fill: dimensions must be an integer array", "42804")},
      {"array_fill", {I(7), I(3)}, err("type mismatch: array_fill: dimensions must be an integer array", "42804")},
      {"array_fill", {I(7), L({I(3)}), L({I(1)})}, err("type mismatch: array_fill takes 2 args", "42804")},
      {"trim_array", {L({I(1), I(2), I(3)}), I(1)}, ok(L({I(1), I(2)}))},
      {"trim_array", {L({I(1), I(2), I(3)}), I(3)}, ok(L({}))},
      {"trim_array", {L({I(1), I(2), I(3)}), I(4)}, err("number of elements to trim must be between 0 and 3", "2202E")},
      {"trim_array", {L({I(1)}), I(-1)}, err("number of elements to trim must be between 0 and 1", "2202E")},
      {"trim_array", {N(), I(1)}, ok(N())},
      {"trim_array", {L({I(1)}), N()}, ok(N())},
      {"trim_array", {I(1), I(1)}, err("type mismatch: trim_array: not an array", "42804")},
      {"array_sample", {L({I(1), I(2)}), I(0)}, ok(L({}))},
      {"array_sample", {L({I(1), I(2)}), I(3)}, err("sample size must be between 0 and 2", "22023")},
      {"array_sample", {N(), I(1)}, ok(N())},
      {"array_sample", {L({I(1)}), N()}, ok(N())},
      {"array_sample", {S("x"), I(1)}, err("type mismatch: array_sample: not an array", "42804")},
      {"array_sample", {L({I(1)})}, err("type mismatch: array_sample takes 2 args", "42804")},
      {"array_overlap", {L({I(1), I(2)}), L({I(3), F(2.0)})}, ok(B(true))},
      {"array_overlap", {L({N()}), L({N()})}, ok(B(false))},
      {"array_overlap", {L({}), L({I(1)})}, ok(B(false))},
      {"array_overlap", {L({I(1)}), N()}, ok(N())},
      {"array_overlap", {L({I(1)}), I(1)}, err("type mismatch: array overlap: both args must be arrays", "42804")},
      {"array_overlap", {L({I(1)})}, err("type mismatch: array overlap takes 2 args", "42804")},
  });
}

TEST(PostgresFunctions, ResultsOverTheLimitAreRefused) {
  // 1,100 one-byte elements joined by a 1 MiB delimiter would be over a gibibyte.
  const Value many = Value::list(Value::List(1100, S("a")));
  EXPECT_EQ(call("array_to_string", {many, S(std::string(1 << 20, ','))}),
            err("array_to_string result exceeds available memory", "53200"));
  auto joined = eval_postgres_functions("array_to_string", std::vector<Value>{many, S(std::string(1 << 10, ','))});
  ASSERT_TRUE(joined && *joined);
  EXPECT_EQ((*joined)->as_str().size(), 1100u + 1099u * 1024u);

  for (const auto& [value, length] : std::vector<std::pair<Value, std::int64_t>>{
           {I(1), std::int64_t{1} << 40},
           {I(1), INT64_MAX},
           {S(std::string(1 << 20, 'x')), 2048},
       }) {
    EXPECT_EQ(call("array_fill", {value, L({I(length)})}), err("array_fill result exceeds available memory", "53200"))
        << length;
  }
}

TEST(PostgresFunctions, ArraySampleIsAPermutationOfDistinctPositions) {
  const Value array = L({I(1), I(2), I(3), I(4), I(5), I(5)});
  auto r = eval_postgres_functions("array_sample", std::vector<Value>{array, I(6)});
  ASSERT_TRUE(r && *r) << call("array_sample", {array, I(6)});
  auto picked = (*r)->as_list();
  std::ranges::sort(picked);
  EXPECT_EQ(ok(Value::list(picked)), ok(array));
  auto two = eval_postgres_functions("array_sample", std::vector<Value>{array, I(2)});
  ASSERT_TRUE(two && *two);
  EXPECT_EQ((*two)->as_list().size(), 2u);
}

TEST(PostgresFunctions, SubscriptAndSlice) {
  const Value a = L({I(1), I(2), I(3)});
  const Value m = Value::map({{"k", I(1)}});
  run({
      {"__subscript", {a, I(1)}, ok(I(1))},
      {"__subscript", {a, S("3")}, ok(I(3))},
      {"__subscript", {a, I(0)}, ok(N())},
      {"__subscript", {a, I(4)}, ok(N())},
      {"__subscript", {a, N()}, ok(N())},
      {"__subscript", {N(), I(1)}, ok(N())},
      {"__subscript", {m, S("k")}, ok(I(1))},
      {"__subscript", {m, S("x")}, ok(N())},
      {"__subscript", {I(5), I(1)}, err("type mismatch: cannot subscript Int(5)", "42804")},
      {"__subscript", {a}, err("type mismatch: subscript takes 2 args", "42804")},
      {"__slice", {a, N(), I(2)}, ok(L({I(1), I(2)}))},
      {"__slice", {a, I(2), N()}, ok(L({I(2), I(3)}))},
      {"__slice", {a, I(3), I(2)}, ok(L({}))},
      {"__slice", {a, I(5), N()}, ok(L({}))},
      {"__slice", {a, I(-5), I(1)}, ok(L({I(1)}))},
      {"__slice", {a, I(2), I(99)}, ok(L({I(2), I(3)}))},
      {"__slice", {a, I(1), I(-1)}, ok(L({}))},
      {"__slice", {N(), I(1), I(2)}, ok(N())},
      {"__slice", {S("abc"), I(1), I(2)}, err("type mismatch: cannot slice Str(\"abc\")", "42804")},
      {"__slice", {a, I(1)}, err("type mismatch: slice takes 3 args", "42804")},
  });
}

TEST(PostgresFunctions, AnyAll) {
  run({
      {"__any_op", {I(1), L({}), S("=")}, ok(B(false))},
      {"__all_op", {I(1), L({}), S("=")}, ok(B(true))},
      {"__any_op", {N(), L({}), S("=")}, ok(B(false))},
      {"__any_op", {I(1), L({I(2), N()}), S("=")}, ok(N())},
      {"__any_op", {I(1), L({N(), I(1)}), S("=")}, ok(B(true))},
      {"__all_op", {I(1), L({I(2), N()}), S("<")}, ok(N())},
      {"__all_op", {I(1), L({I(0), N()}), S("<")}, ok(B(false))},
      {"__all_op", {I(1), L({I(2), I(3)}), S("<")}, ok(B(true))},
      {"__any_op", {I(3), L({I(1), I(2)}), S(">=")}, ok(B(true))},
      {"__any_op", {I(1), L({I(1)}), S("<>")}, ok(B(false))},
      {"__all_op", {I(1), L({I(2)}), S("!=")}, ok(B(true))},
      {"__any_op", {I(1), N(), S("=")}, ok(N())},
      {"__any_op", {I(1), I(5), S("=")}, err("type mismatch: ANY/ALL requires an array", "42804")},
      {"__any_op", {I(1), I(5), S("~")}, err("unsupported SQL feature: operator `~` with ANY/ALL", "0A000")},
      {"__all_op", {I(1), L({I(1)}), S(" =")}, err("unsupported SQL feature: operator ` =` with ANY/ALL", "0A000")},
      {"__any_op", {I(1), L({S("a")}), S("<")}, err("type mismatch: cannot compare Int(1) with Str(\"a\")", "42804")},
      {"__any_op", {I(1), L({I(1)})}, err("type mismatch: ANY/ALL takes 3 args", "42804")},
  });
}

TEST(PostgresFunctions, IsDistinctAndBetweenSymmetric) {
  run({
      {"__is_distinct", {N(), N()}, ok(B(false))},
      {"__is_distinct", {I(1), N()}, ok(B(true))},
      {"__is_distinct", {N(), I(1)}, ok(B(true))},
      {"__is_distinct", {I(1), F(1.0)}, ok(B(false))},
      {"__is_distinct", {I(1), I(2)}, ok(B(true))},
      // Arrays holding Nulls compare element by element with Null matching Null.
      {"__is_distinct", {L({I(1), N()}), L({I(1), N()})}, ok(B(false))},
      {"__is_distinct", {L({I(1), N()}), L({I(2), N()})}, ok(B(true))},
      {"__is_distinct", {L({I(1), N()}), L({N(), N()})}, ok(B(true))},
      {"__is_distinct", {I(1)}, err("type mismatch: IS DISTINCT FROM takes 2 args", "42804")},
      {"__between_symmetric", {I(2), I(3), I(1)}, ok(B(true))},
      {"__between_symmetric", {I(2), I(1), I(3)}, ok(B(true))},
      {"__between_symmetric", {I(5), I(1), I(3)}, ok(B(false))},
      {"__between_symmetric", {N(), I(1), I(2)}, ok(N())},
      {"__between_symmetric", {I(5), N(), I(4)}, ok(N())},
      {"__between_symmetric", {I(3), N(), I(4)}, ok(N())},
      {"__between_symmetric", {I(3), I(4), N()}, ok(N())},
      {"__between_symmetric", {I(1), S("a"), I(2)}, err("type mismatch: cannot compare Int(1) with Str(\"a\")", "42804")},
      {"__between_symmetric", {I(1), I(2)}, err("type mismatch: BETWEEN SYMMETRIC takes 3 args", "42804")},
  });
}

TEST(PostgresFunctions, OnlyTheFamilyNamesAreHandled) {
  run({{"point", {I(1), I(2)}, "NotHandled"}, {"FACTORIAL", {I(1)}, "NotHandled"}, {"unnest", {N()}, "NotHandled"}});
}

TEST(Quoting, IdentifiersAndLiterals) {
  const std::pair<std::string_view, std::string_view> idents[] = {
      {"abc", "abc"},       {"Abc", "\"Abc\""}, {"a b", "\"a b\""},     {"1a", "\"1a\""},
      {"", "\"\""},         {"select", "\"select\""}, {"user", "\"user\""}, {"a\"b", "\"a\"\"b\""},
      {"a$1", "a$1"},       {"_x", "_x"},      {"xmltable", "\"xmltable\""}, {"all", "\"all\""},
      {"caf\xC3\xA9", "\"caf\xC3\xA9\""},      {"selects", "selects"},
  };
  for (const auto& [in, out] : idents) EXPECT_EQ(scalar_helpers::quote_ident(in), out) << in;
  const std::pair<std::string_view, std::string_view> literals[] = {
      {"it's", "'it''s'"}, {"", "''"}, {"a\\b", "E'a\\\\b'"}, {"'\\", "E'''\\\\'"},
  };
  for (const auto& [in, out] : literals) EXPECT_EQ(scalar_helpers::quote_literal(in), out) << in;
}

TEST(SimilarToRegex, Translation) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"a%", "^(?:a.*)$"},       {"a|b", "^(?:a|b)$"},   {"a.b", "^(?:a\\.b)$"},  {"[%_]x", "^(?:[%_]x)$"},
      {"a\\", "^(?:a)$"},        {"_$^", "^(?:.\\$\\^)$"}, {"\\%\\(", "^(?:\\%\\()$"}, {"(ab)*", "^(?:(ab)*)$"},
      {"]a", "^(?:]a)$"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(scalar_helpers::similar_to_regex(in), out) << in;
}

}  // namespace
}  // namespace zoq_sql::expr::scalar_postgres
