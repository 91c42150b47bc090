// The core family through the dispatcher: NULL selection, text, numeric, LIKE and regexps.
#include <gtest/gtest.h>

#include <limits>

#include "expr_scalar_cases.h"
#include "zoq-sql/expr/families.h"

namespace zoq_sql::expr {
namespace {

using namespace zoq_sql::expr::testing;

constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

const std::string kBigint = err("bigint out of range", "22003");
const std::string kDivZero = err("division by zero", "22012");

TEST(CoreNullSelection, Table) {
  expect_calls({
      {"coalesce", {}, ok(N())},
      {"coalesce", {N(), N()}, ok(N())},
      {"coalesce", {N(), I(2), I(3)}, ok(I(2))},
      {"greatest", {}, ok(N())},
      {"greatest", {I(1), N(), I(3)}, ok(I(3))},
      {"greatest", {I(1), F(1.0)}, ok(I(1))},
      {"least", {S("b"), S("a"), S("a")}, ok(S("a"))},
      {"least", {I(2), D("1.5"), F(1.75)}, ok(D("1.5"))},
      {"greatest", {I(1), S("a")}, err("type mismatch: cannot compare Str(\"a\") with Int(1)", "42804")},
      {"nullif", {I(1), I(1)}, ok(N())},
      {"nullif", {N(), I(1)}, ok(N())},
      {"nullif", {I(1), N()}, ok(I(1))},
      {"nullif", {I(1), F(1.0)}, ok(N())},
      {"nullif", {I(1)}, err("type mismatch: nullif takes 2 args", "42804")},
  });
}

TEST(CoreNullSelection, EqualValuesKeepTheEarliestArgument) {
  // Int 1 and Float 1.0 compare equal: the first one stays, so the kind tells which was kept.
  EXPECT_EQ(call_outcome("least", {F(1.0), I(1)}), ok(F(1.0)));
  EXPECT_EQ(call_outcome("greatest", {I(1), F(1.0)}), ok(I(1)));
}

TEST(CoreText, Table) {
  expect_calls({
      {"upper", {S("straße")}, str_ok("STRASSE")},
      {"lower", {S("ÀBC")}, str_ok("àbc")},
      {"upper", {N()}, ok(N())},
      {"upper", {}, err("type mismatch: string fn needs 1 arg", "42804")},
      {"upper", {I(12)}, str_ok("12")},
      {"reverse", {S("héllo")}, str_ok("olléh")},
      {"initcap", {S("hELLO wORLD")}, str_ok("Hello World")},
      {"initcap", {S("hello-WORLD foo_bar")}, str_ok("Hello-world Foo_bar")},
      {"initcap", {S("a-b\tc")}, str_ok("A-b\tC")},
      {"length", {S("héllo")}, ok(I(5))},
      {"char_length", {N()}, ok(N())},
      {"character_length", {}, err("type mismatch: missing arg #0", "42804")},
      {"octet_length", {S("héllo")}, ok(I(6))},
      {"trim", {S(" \u00a0x\t ")}, str_ok("x")},
      {"btrim", {S("xxaxx"), S("x")}, str_ok("a")},
      {"ltrim", {S("xxaxx"), S("x")}, str_ok("axx")},
      {"rtrim", {S("xxaxx"), S("xa")}, str_ok("")},
      {"rtrim", {S("aéé"), S("é")}, str_ok("a")},
      {"btrim", {S("xax"), S("")}, str_ok("xax")},
      {"trim", {N()}, ok(N())},
      {"btrim", {S("a"), N()}, ok(N())},
      {"trim", {S("a"), S("b"), S("c")}, err("type mismatch: trim takes 1-2 args", "42804")},
      {"concat", {}, str_ok("")},
      {"concat", {S("a"), N(), S("b"), I(1)}, str_ok("ab1")},
      {"concat_ws", {S(","), S("a"), N(), S("b")}, str_ok("a,b")},
      {"concat_ws", {N(), S("a")}, ok(N())},
      {"concat_ws", {}, err("type mismatch: concat_ws needs separator", "42804")},
      {"concat_op", {S("a"), S("b")}, str_ok("ab")},
      {"concat_op", {S("a"), N()}, ok(N())},
      {"concat_op", {I(1), D("2.50")}, str_ok("12.50")},
      {"concat_op", {S("a"), S("b"), S("c")}, err("type mismatch: json_concat takes 2 args", "42804")},
      {"replace", {S("abc"), S(""), S("-")}, str_ok("-a-b-c-")},
      {"replace", {S("aaa"), S("aa"), S("b")}, str_ok("ba")},
      {"replace", {N(), S("a"), S("b")}, ok(N())},
      {"replace", {S("a"), S("a")}, err("type mismatch: replace takes 3 args", "42804")},
      {"left", {S("hello"), I(-2)}, str_ok("hel")},
      {"left", {S("hi"), I(5)}, str_ok("hi")},
      {"left", {S("hi"), I(-5)}, str_ok("")},
      {"left", {S("héllo"), I(2)}, str_ok("hé")},
      {"right", {S("hello"), I(-2)}, str_ok("llo")},
      {"right", {S("hello"), I(2)}, str_ok("lo")},
      {"right", {S("hello"), I(kMin)}, str_ok("")},
      {"left", {N(), I(1)}, ok(N())},
      {"right", {S("a")}, err("type mismatch: right takes 2 args", "42804")},
      {"starts_with", {S("abc"), S("ab")}, ok(B(true))},
      {"starts_with", {S("abc"), N()}, ok(B(true))},
      {"starts_with", {S("abc"), S("b")}, ok(B(false))},
      {"position", {S("hello"), S("l")}, ok(I(3))},
      {"position", {S("héllo"), S("l")}, ok(I(3))},
      {"strpos", {S("hello"), S("")}, ok(I(0))},
      {"strpos", {S("hello"), S("z")}, ok(I(0))},
      {"position", {N(), S("a")}, ok(I(0))},
      {"strpos", {S("a")}, err("type mismatch: position takes 2 args", "42804")},
      {"ascii", {S("é")}, ok(I(233))},
      {"ascii", {S("")}, ok(I(0))},
      {"ascii", {N()}, ok(I(0))},
      {"chr", {I(65)}, str_ok("A")},
      {"chr", {I(0)}, ok(S(std::string_view("\0", 1)))},
      {"chr", {I(55296)}, err("type mismatch: chr: invalid code point 55296", "42804")},
      {"chr", {I(1114112)}, err("type mismatch: chr: invalid code point 1114112", "42804")},
      {"chr", {I(-1)}, err("type mismatch: chr: invalid code point -1", "42804")},
      {"chr", {}, err("type mismatch: missing arg #0", "42804")},
  });
}

TEST(CoreText, ConcatOperatorJoinsJsonDocuments) {
  expect_calls({
      {"concat_op", {L({I(1)}), I(2)}, ok(L({I(1), I(2)}))},
      {"concat_op", {I(1), L({I(2)})}, ok(L({I(1), I(2)}))},
      {"concat_op", {L({I(1)}), L({I(2), I(3)})}, ok(L({I(1), I(2), I(3)}))},
  });
  Value::Map a{{"a", I(1)}, {"c", I(0)}};
  Value::Map b{{"a", I(2)}, {"b", I(3)}};
  Value::Map merged{{"a", I(2)}, {"b", I(3)}, {"c", I(0)}};
  EXPECT_EQ(call_outcome("concat_op", {Value::map(a), Value::map(b)}), ok(Value::map(merged)));
  EXPECT_EQ(call_outcome("concat_op", {Value::map(a), I(5)}), ok(L({Value::map(a), I(5)})));
}

TEST(CoreText, ReplacementsThatWouldPassOneGibibyteAreRefused) {
  // A short text and template that multiply past the limit fail before anything is built.
  const Value megabyte = S(std::string(std::size_t{1} << 20, 'a'));
  const Value wide = S(std::string(1100, 'b'));
  expect_calls({
      {"replace", {megabyte, S(""), wide}, err("replace result exceeds available memory", "53200")},
      {"replace", {megabyte, S("a"), wide}, err("replace result exceeds available memory", "53200")},
      {"regexp_replace", {megabyte, S(""), wide, S("g")}, err("regexp_replace result exceeds available memory", "53200")},
      {"regexp_replace", {megabyte, S("a"), wide, S("g")}, err("regexp_replace result exceeds available memory", "53200")},
  });
  // One replacement of the same size is fine.
  auto r = scalar_dispatch::eval_scalar_function("regexp_replace", std::vector<Value>{megabyte, S("a"), wide});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->as_str().size(), (std::size_t{1} << 20) + 1099);
}

TEST(CoreSubstring, Table) {
  expect_calls({
      {"substring", {S("hello"), I(0), I(2)}, str_ok("h")},
      {"substring", {S("hello"), I(2)}, str_ok("ello")},
      {"substring", {S("hello"), I(9)}, str_ok("")},
      {"substring", {S("hello"), I(-1), I(3)}, str_ok("h")},
      {"substring", {S("hello"), I(-5), I(3)}, str_ok("")},
      {"substr", {S("héllo"), I(2), I(2)}, str_ok("él")},
      {"substring", {S("hello"), I(2), I(0)}, str_ok("")},
      {"substring", {S("hello"), N()}, ok(N())},
      {"substring", {S("hello"), I(2), I(-1)}, err("negative substring length not allowed", "22011")},
      {"substr", {S("hello"), I(2), I(kMax)}, kBigint},
      {"substr", {S("hello")}, err("type mismatch: substring takes 2-3 args", "42804")},
      {"substring", {S("hello"), S("x")}, err("type mismatch: cannot parse \"x\" as integer", "42804")},
  });
}

TEST(CoreNumeric, Table) {
  expect_calls({
      {"abs", {I(-5)}, ok(I(5))},
      {"abs", {F(-2.5)}, ok(F(2.5))},
      {"abs", {D("-1.50")}, ok(D("1.50"))},
      {"abs", {N()}, ok(N())},
      {"abs", {I(kMin)}, kBigint},
      {"abs", {S("5")}, err("type mismatch: abs() expected number, got Str(\"5\")", "42804")},
      {"abs", {}, err("type mismatch: missing arg #0", "42804")},
      {"ceil", {F(1.2)}, ok(F(2.0))},
      {"ceiling", {D("-1.5")}, ok(D("-1"))},
      {"ceil", {I(3)}, ok(I(3))},
      {"ceiling", {B(true)}, err("type mismatch: ceil(Bool(true))", "42804")},
      {"floor", {F(-1.2)}, ok(F(-2.0))},
      {"floor", {D("1.5")}, ok(D("1"))},
      {"floor", {S("1")}, err("type mismatch: floor(Str(\"1\"))", "42804")},
      {"round", {F(2.5)}, ok(F(2.0))},
      {"round", {F(3.5)}, ok(F(4.0))},
      {"round", {F(-0.5)}, ok(F(-0.0))},
      {"round", {I(7)}, ok(I(7))},
      {"round", {D("2.5")}, ok(D("3"))},
      {"round", {F(2.5), I(0)}, ok(F(3.0))},
      {"round", {D("1.25"), I(1)}, ok(D("1.3"))},
      {"round", {D("1250"), I(-2)}, ok(D("1300"))},
      {"round", {I(1234), I(-2)}, ok(F(1200.0))},
      {"round", {F(1.005), N()}, ok(N())},
      {"round", {F(2.5), I(4294967296)}, err("integer out of range", "22003")},
      {"round", {D("2.5"), I(4294967296)}, err("type mismatch: round scale out of range: 4294967296", "42804")},
      {"round", {S("x")}, err("type mismatch: round(Str(\"x\"))", "42804")},
      {"round", {}, err("type mismatch: round takes 1-2 args", "42804")},
      {"power", {I(2), I(10)}, ok(F(1024.0))},
      {"pow", {I(-8), F(1.0 / 3)}, ok(F(std::nan("")))},
      {"pow", {N(), I(1)}, ok(N())},
      {"pow", {I(1)}, err("type mismatch: power takes 2 args", "42804")},
      {"sqrt", {I(16)}, ok(F(4.0))},
      {"sqrt", {I(-1)}, ok(F(std::nan("")))},
      {"sqrt", {I(1), I(2)}, err("type mismatch: sqrt takes 1 arg", "42804")},
  });
}

TEST(CoreNumeric, RemaindersAndDivisors) {
  expect_calls({
      {"mod", {I(-7), I(3)}, ok(I(-1))},
      {"mod", {I(5), I(0)}, kDivZero},
      {"mod", {F(5.5), I(2)}, ok(F(1.5))},
      {"mod", {D("5.5"), I(2)}, ok(D("1.5"))},
      {"mod", {I(5), D("0")}, kDivZero},
      {"mod", {F(1.0), F(0.0)}, kDivZero},
      {"mod", {I(kMin), I(-1)}, kBigint},
      {"mod", {N(), I(0)}, ok(N())},
      {"div", {I(5), I(0)}, kDivZero},
      {"div", {F(7.9), I(2)}, ok(I(3))},
      {"div", {I(-7), I(2)}, ok(I(-3))},
      {"div", {I(kMin), I(-1)}, kBigint},
      {"div", {N(), I(2)}, err("type mismatch: expected integer, got Null", "42804")},
      {"gcd", {I(12), I(-18)}, ok(I(6))},
      {"gcd", {I(0), I(0)}, ok(I(0))},
      {"gcd", {I(kMin), I(0)}, kBigint},
      {"lcm", {I(4), I(6)}, ok(I(12))},
      {"lcm", {I(-4), I(6)}, ok(I(12))},
      {"lcm", {I(0), I(5)}, ok(I(0))},
      {"lcm", {I(kMax), I(kMax - 1)}, kBigint},
      {"lcm", {I(1)}, err("type mismatch: lcm takes 2 args", "42804")},
  });
}

TEST(CoreLike, Table) {
  expect_calls({
      {"like", {S("abc"), S("a%c")}, ok(B(true))},
      {"like", {S("abc"), S("_b_")}, ok(B(true))},
      {"like", {S("ab"), S("a_c")}, ok(B(false))},
      {"like", {S(""), S("%")}, ok(B(true))},
      {"like", {S(""), S("")}, ok(B(true))},
      {"like", {S("a"), S("")}, ok(B(false))},
      {"like", {S("%ba"), S("%a")}, ok(B(true))},
      // A backslash escapes the next character, as in PostgreSQL.
      {"like", {S("a\\b"), S("a\\b")}, ok(B(false))},
      {"like", {S("ab"), S("a\\b")}, ok(B(true))},
      {"like", {S("a\\b"), S("a\\\\b")}, ok(B(true))},
      {"like", {S("a%"), S("a\\%")}, ok(B(true))},
      {"like", {S("ab"), S("a\\%")}, ok(B(false))},
      {"like", {S("a_"), S("a\\_")}, ok(B(true))},
      {"like", {S("ab"), S("a\\_")}, ok(B(false))},
      {"like", {S("x%y%"), S("%\\%")}, ok(B(true))},
      {"like", {S("a\\"), S("a\\")}, ok(B(true))},
      {"ilike", {S("A%"), S("a\\%")}, ok(B(true))},
      {"like", {S("héllo"), S("h_llo")}, ok(B(true))},
      {"like", {S("mississippi"), S("%iss%ppi")}, ok(B(true))},
      {"like", {S("mississippi"), S("%iss%ppx")}, ok(B(false))},
      {"like", {N(), S("%")}, ok(N())},
      {"ilike", {S("abc"), N()}, ok(N())},
      {"like", {S("ABC"), S("a%")}, ok(B(false))},
      {"ilike", {S("ABC"), S("a%")}, ok(B(true))},
      {"ilike", {S("STRASSE"), S("straSSe")}, ok(B(true))},
      {"like", {S("a")}, err("type mismatch: LIKE takes 2 args", "42804")},
      {"ilike", {S("a")}, err("type mismatch: ILIKE takes 2 args", "42804")},
  });
}

// "." and bracket expressions match a newline unless the n (or m) flag asks for
// newline-sensitive matching, in every function that takes a regular expression.
TEST(RegexNewlines, SameInEveryRegexpFunction) {
  const Value text = S("a\nb");
  expect_calls({
      {"regexp_like", {text, S("a.b")}, ok(B(true))},
      {"regexp_like", {text, S("a[^x]b")}, ok(B(true))},
      {"regexp_like", {text, S("a.b"), S("n")}, ok(B(false))},
      {"regexp_like", {text, S("a.b"), S("m")}, ok(B(false))},
      {"regexp_like", {text, S("a.b"), S("ns")}, ok(B(true))},
      {"regexp_like", {text, S("^b"), S("n")}, ok(B(true))},
      {"regexp_like", {text, S("^b")}, ok(B(false))},
      {"regexp_match", {text, S("a(.)b")}, ok(L({S("\n")}))},
      {"regexp_match", {text, S("a.b"), S("n")}, ok(N())},
      {"regexp_match", {text, S("^b"), S("n")}, ok(L({S("b")}))},
      {"regexp_replace", {text, S("a.b"), S("X")}, ok(S("X"))},
      {"regexp_replace", {S("a\nb\nc"), S("."), S("X"), S("g")}, ok(S("XXXXX"))},
      {"regexp_replace", {text, S("."), S("X"), S("gn")}, ok(S("X\nX"))},
      {"regexp_count", {S("a\nb\nc"), S(".")}, ok(I(5))},
      {"regexp_count", {S("a\nb\nc"), S("."), I(1), S("n")}, ok(I(3))},
      {"similar_to", {text, S("a_b")}, ok(B(true))},
      {"similar_to", {S("a\nb\nc"), S("a%c")}, ok(B(true))},
  });
}

TEST(CoreLike, LongTextsStayLinear) {
  // A backtracking matcher takes exponential time here; the one-resumption scan does not.
  const std::string text(20000, 'a');
  const std::string pattern = std::string(40, '%') + std::string(50, 'a') + "b";
  EXPECT_EQ(call_outcome("like", {S(text), S(pattern)}), ok(B(false)));
}

TEST(CoreRegexp, Table) {
  expect_calls({
      {"regexp_match", {S("abc"), S("b")}, ok(L({S("b")}))},
      {"regexp_match", {S("abc"), S("(x)?(b)")}, ok(L({N(), S("b")}))},
      {"regexp_match", {S("ABC"), S("b"), S("i")}, ok(L({S("B")}))},
      {"regexp_matches", {S("ABC"), S("b"), S("g")}, ok(N())},
      {"regexp_match", {S("abc"), S("x")}, ok(N())},
      {"regexp_match", {S("a1b22"), S("(\\d+)")}, ok(L({S("1")}))},
      {"regexp_match", {S("a"), S("(")}, err("type mismatch: regex: missing ): (", "42804")},
      {"regexp_match", {S("aa"), S("(a)\\1")}, err("type mismatch: regex: invalid escape sequence: \\1", "42804")},
      {"regexp_match", {S("a")}, err("type mismatch: regexp_match takes 2 or 3 args", "42804")},
      {"regexp_replace", {S("aaa"), S("a"), S("b")}, str_ok("baa")},
      {"regexp_replace", {S("aaa"), S("a"), S("b"), S("g")}, str_ok("bbb")},
      {"regexp_replace", {S("AaA"), S("a"), S("-"), S("gi")}, str_ok("---")},
      {"regexp_replace", {S("ab"), S("(a)(b)"), S("$2$1")}, str_ok("ba")},
      {"regexp_replace", {S("ab"), S("(a)(b)"), S("${2}x$$")}, str_ok("bx$")},
      {"regexp_replace", {S("ab"), S("(?P<first>a)"), S("[$first]")}, str_ok("[a]b")},
      {"regexp_replace", {S("ab"), S("(a)"), S("$1x")}, str_ok("b")},
      {"regexp_replace", {S("ab"), S("(a)"), S("$9\\1")}, str_ok("\\1b")},
      {"regexp_replace", {S("ab"), S("(a)"), S("${1")}, str_ok("${1b")},
      {"regexp_replace", {S("abc"), S("x*"), S("-"), S("g")}, str_ok("-a-b-c-")},
      {"regexp_replace", {S("baaac"), S("a*"), S("-"), S("g")}, str_ok("-b-c-")},
      {"regexp_replace", {S("héé"), S(""), S("."), S("g")}, str_ok(".h.é.é.")},
      {"regexp_replace", {S("abc"), S("z"), S("-"), S("g")}, str_ok("abc")},
      {"regexp_replace", {S("a"), S("a")}, err("type mismatch: regexp_replace takes 3 or 4 args", "42804")},
  });
}

TEST(CoreRegexp, NestedQuantifiersMatchInLinearTime) {
  // The classic catastrophic-backtracking pattern answers at once.
  const std::string text = std::string(5000, 'a') + "!";
  EXPECT_EQ(call_outcome("regexp_match", {S(text), S("^(a+)+$")}), ok(N()));
}

TEST(CoreRegexp, PatternsWithThousandsOfGroupsAreRefused) {
  // Matching such patterns with their groups takes memory in the product of groups and pattern
  // size (gigabytes here); they fail like any other unusable pattern.
  std::string optional_groups;
  for (int i = 0; i < 5000; ++i) optional_groups += "(a)?";
  const std::string nested = std::string(100000, '(') + "a" + std::string(100000, ')');
  const std::string refused = err("type mismatch: regex: pattern too large - too many capture groups", "42804");
  expect_calls({
      {"regexp_match", {S(std::string(5000, 'a')), S(optional_groups)}, refused},
      {"regexp_match", {S("a"), S(nested)}, refused},
      {"regexp_replace", {S("a"), S(nested), S("$1"), S("g")}, refused},
  });
  std::string thousand;
  for (int i = 0; i < 1000; ++i) thousand += "(a)?";
  const std::string outcome = call_outcome("regexp_match", {S("aa"), S(thousand)});
  EXPECT_TRUE(outcome.starts_with("Ok(List([Str(\"a\"), Str(\"a\"), Null")) << outcome.substr(0, 80);
}

TEST(CoreFamily, EveryNameOfTheTableIsHandled) {
  for (auto name : kCoreFunctionNames) {
    auto r = scalar_core::eval_core_functions(name, {});
    if (r) {
      EXPECT_TRUE(r->has_value()) << name;
    } else {
      EXPECT_NE(r.error().kind(), zoq_sql::error::SQLErrorKind::Internal) << name;
    }
  }
  auto r = scalar_core::eval_core_functions("sin", {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(),
            "internal error: entered unreachable code: function family membership was checked before dispatch");
}

}  // namespace
}  // namespace zoq_sql::expr
