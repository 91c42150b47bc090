#include "zoq-sql/fts_query.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "zoq-core/utf8.h"

namespace zoq_sql::fts_query {
namespace {

using error::SQLError;
using error::SQLErrorKind;
using T = FTSTokenType;

// A compact rendering of a tree for readable expectations: And(Term(a), Phrase(t:"b c")).
std::string show(const FTSNode& n) {
  auto field = [](const std::optional<std::string>& f) { return f ? *f + ":" : std::string(); };
  if (auto* t = n.as<FTSNode::Term>()) return fmt::format("Term({}{})", field(t->field), t->text);
  if (auto* p = n.as<FTSNode::Phrase>()) {
    return fmt::format("Phrase({}\"{}\")", field(p->field), p->text);
  }
  if (auto* v = n.as<FTSNode::Vector>()) {
    return fmt::format("Vector({}[{}])", field(v->field), fmt::join(v->values, ", "));
  }
  if (auto* a = n.as<FTSNode::And>()) return "And(" + show(*a->left) + ", " + show(*a->right) + ")";
  if (auto* o = n.as<FTSNode::Or>()) return "Or(" + show(*o->left) + ", " + show(*o->right) + ")";
  return "Not(" + show(*n.as<FTSNode::Not>()->inner) + ")";
}

std::string message(const SQLError& e) {
  const auto* m = e.as<SQLError::TypeMismatch>();
  return m ? m->text : "not a type mismatch: " + e.to_string();
}

std::size_t character_count(std::string_view text) {
  std::size_t pos = 0, count = 0;
  char32_t c = 0;
  while (zoq_core::utf8::next(text, pos, c)) ++count;
  return count;
}

struct TokenCase {
  std::string query;
  std::vector<FTSToken> tokens;
};

TEST(FtsTokenize, SplitsQueriesIntoPositionedTokens) {
  const TokenCase cases[] = {
      {"", {{"", 0, T::Eof}}},
      {" \t\n\r", {{"", 4, T::Eof}}},
      {"cat AND dog",
       {{"cat", 0, T::Term}, {"AND", 4, T::And}, {"dog", 8, T::Term}, {"", 11, T::Eof}}},
      {"or Or and aNd not NOT orange",
       {{"or", 0, T::Or},
        {"Or", 3, T::Or},
        {"and", 6, T::And},
        {"aNd", 10, T::And},
        {"not", 14, T::Not},
        {"NOT", 18, T::Not},
        {"orange", 22, T::Term},
        {"", 28, T::Eof}}},
      // Only ASCII letters fold: a dotted capital does not make a keyword.
      {"\xC3\x84ND", {{"\xC3\x84ND", 0, T::Term}, {"", 3, T::Eof}}},
      {"title:\"big cat\"",
       {{"title", 0, T::Term}, {":", 5, T::Colon}, {"big cat", 6, T::Phrase}, {"", 15, T::Eof}}},
      {"v:[1, 2]", {{"v", 0, T::Term}, {":", 1, T::Colon}, {"1, 2", 2, T::Vector}, {"", 8, T::Eof}}},
      {"(a)b",
       {{"(", 0, T::LParen}, {"a", 1, T::Term}, {")", 2, T::RParen}, {"b", 3, T::Term},
        {"", 4, T::Eof}}},
      {"a\"b c\"", {{"a", 0, T::Term}, {"b c", 1, T::Phrase}, {"", 6, T::Eof}}},
      {"\"\"", {{"", 0, T::Phrase}, {"", 2, T::Eof}}},
      // Nothing inside quotes or brackets is a token of its own, and no escapes exist.
      {"\"a (b] \\\" x", {{"a (b] \\", 0, T::Phrase}, {"x", 10, T::Term}, {"", 11, T::Eof}}},
      {"x[a(b\"]y", {{"x", 0, T::Term}, {"a(b\"", 1, T::Vector}, {"y", 7, T::Term}, {"", 8, T::Eof}}},
      // Vertical tab, form feed and no-break space are not blanks here: they stay in words.
      {"a\vb\fc\xC2\xA0" "d", {{"a\vb\fc\xC2\xA0" "d", 0, T::Term}, {"", 7, T::Eof}}},
      // Positions count characters, not bytes.
      {"\xC3\xA9t\xC3\xA9 (\"\xE2\x82\xAC\") x",
       {{"\xC3\xA9t\xC3\xA9", 0, T::Term},
        {"(", 4, T::LParen},
        {"\xE2\x82\xAC", 5, T::Phrase},
        {")", 8, T::RParen},
        {"x", 10, T::Term},
        {"", 11, T::Eof}}},
      // A malformed byte is one character and stays in the word as it was.
      {"a\xFF" "b c", {{"a\xFF" "b", 0, T::Term}, {"c", 4, T::Term}, {"", 5, T::Eof}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    const auto tokens = tokenize(c.query);
    ASSERT_TRUE(tokens) << tokens.error();
    EXPECT_EQ(*tokens, c.tokens);
  }
}

struct TreeCase {
  std::string query;
  std::string tree;
};

TEST(FtsParse, BuildsTreesWithPrecedenceAndFields) {
  const TreeCase cases[] = {
      {"cat", "Term(cat)"},
      {"Cat", "Term(Cat)"},
      {"cat dog", "And(Term(cat), Term(dog))"},
      {"cat AND dog", "And(Term(cat), Term(dog))"},
      {"cat and dog", "And(Term(cat), Term(dog))"},
      {"cat And dog", "And(Term(cat), Term(dog))"},
      {"cat OR dog", "Or(Term(cat), Term(dog))"},
      {"a b OR c", "Or(And(Term(a), Term(b)), Term(c))"},
      {"a OR b c", "Or(Term(a), And(Term(b), Term(c)))"},
      {"a OR b OR c", "Or(Or(Term(a), Term(b)), Term(c))"},
      {"a b c", "And(And(Term(a), Term(b)), Term(c))"},
      {"a AND b c", "And(And(Term(a), Term(b)), Term(c))"},
      {"NOT a b", "And(Not(Term(a)), Term(b))"},
      {"NOT NOT a", "Not(Not(Term(a)))"},
      {"a NOT b", "And(Term(a), Not(Term(b)))"},
      {"a AND NOT b", "And(Term(a), Not(Term(b)))"},
      {"NOT (a OR b)", "Not(Or(Term(a), Term(b)))"},
      {"(a OR b) c", "And(Or(Term(a), Term(b)), Term(c))"},
      {"((a))", "Term(a)"},
      {"a (b)", "And(Term(a), Term(b))"},
      {"title:hello", "Term(title:hello)"},
      {"title : hello", "Term(title:hello)"},
      {"title: \"big cat\"", "Phrase(title:\"big cat\")"},
      {"v:[1, 2.5, -3e2]", "Vector(v:[1, 2.5, -300])"},
      {"[0.5]", "Vector([0.5])"},
      {"title:a b", "And(Term(title:a), Term(b))"},
      {"NOT title:a OR body:\"x\"", "Or(Not(Term(title:a)), Phrase(body:\"x\"))"},
      {"\"\"", "Phrase(\"\")"},
      {"a\"b c\"", "And(Term(a), Phrase(\"b c\"))"},
      {"\"  spaced  \"", "Phrase(\"  spaced  \")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    const auto node = parse_query_string(c.query);
    ASSERT_TRUE(node) << node.error();
    EXPECT_EQ(show(*node), c.tree);
  }
}

struct ErrorCase {
  std::string query;
  std::string message;
};

TEST(FtsParse, ReportsFailuresWithExactTexts) {
  const ErrorCase cases[] = {
      {"", "Empty query"},
      {" \t\r\n ", "Empty query"},
      {"\"abc", "Unterminated quoted phrase starting at position 0"},
      {"a \"b", "Unterminated quoted phrase starting at position 2"},
      {"\"a\" \"b", "Unterminated quoted phrase starting at position 4"},
      {"[1,2", "Unterminated vector literal starting at position 0"},
      {"a:[1", "Unterminated vector literal starting at position 2"},
      {"a]", "Unexpected character ']' at position 1"},
      {"\xC3\xA9 x]", "Unexpected character ']' at position 3"},
      // Tokenizer errors come first, whatever the parser would have said.
      {"( OR \"x", "Unterminated quoted phrase starting at position 5"},
      {") ]", "Unexpected character ']' at position 2"},
      {"title:", "Expected term, phrase, or vector after ':', got Eof at position 6"},
      {"title:(a)", "Expected term, phrase, or vector after ':', got LParen at position 6"},
      {"title: OR a", "Expected term, phrase, or vector after ':', got Or at position 7"},
      {"title::a", "Expected term, phrase, or vector after ':', got Colon at position 6"},
      {"(a", "Expected RParen, got Eof (\"\") at position 2"},
      {"a (b c", "Expected RParen, got Eof (\"\") at position 6"},
      {"(\"a\" :", "Expected RParen, got Colon (\":\") at position 5"},
      {"a)", "Unexpected token \")\" at position 1"},
      {"a b) c", "Unexpected token \")\" at position 3"},
      {"\"a\":b", "Unexpected token \":\" at position 3"},
      // A field-prefixed leaf cannot itself be a field name.
      {"a:b:c", "Unexpected token \":\" at position 3"},
      {"a:b :c", "Unexpected token \":\" at position 4"},
      {")", "Unexpected token RParen (\")\") at position 0"},
      {"a OR", "Unexpected token Eof (\"\") at position 4"},
      {"NOT", "Unexpected token Eof (\"\") at position 3"},
      {"a AND OR b", "Unexpected token Or (\"OR\") at position 6"},
      {"AND a", "Unexpected token And (\"AND\") at position 0"},
      {"and:x", "Unexpected token And (\"and\") at position 0"},
      {"()", "Unexpected token RParen (\")\") at position 1"},
      {":", "Unexpected token Colon (\":\") at position 0"},
      {"[]", "Empty vector literal"},
      {"[  ]", "Empty vector literal"},
      {"v:[]", "Empty vector literal"},
      {"[1,,2]", "Malformed vector literal: cannot parse float from empty string"},
      {"[1,2,]", "Malformed vector literal: cannot parse float from empty string"},
      {"[1,x]", "Malformed vector literal: invalid float literal"},
      {"v:[1,x]", "Malformed vector literal: invalid float literal"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    const auto node = parse_query_string(c.query);
    ASSERT_FALSE(node) << show(*node);
    EXPECT_EQ(message(node.error()), c.message);
  }
}

TEST(FtsParse, FailuresAreTypeMismatches) {
  const auto node = parse_query_string("");
  ASSERT_FALSE(node);
  EXPECT_EQ(node.error().kind(), SQLErrorKind::TypeMismatch);
  EXPECT_EQ(node.error().sqlstate(), "42804");
  EXPECT_EQ(node.error().to_string(), "type mismatch: Empty query");
}

TEST(FtsParser, WorksOverHandMadeTokenLists) {
  // A list without its Eof still parses to its end instead of reading past it.
  auto node = FTSParser({{"a", 0, T::Term}, {"b", 2, T::Term}}).parse();
  ASSERT_TRUE(node) << node.error();
  EXPECT_EQ(show(*node), "And(Term(a), Term(b))");

  auto open = FTSParser({{"(", 0, T::LParen}, {"\xC3\xA9", 1, T::Term}}).parse();
  ASSERT_FALSE(open);
  EXPECT_EQ(message(open.error()), "Expected RParen, got Eof (\"\") at position 2");

  auto empty = FTSParser({}).parse();
  ASSERT_FALSE(empty);
  EXPECT_EQ(message(empty.error()), "Empty query");
}

// ---- Vector literals ----------------------------------------------------------------------

std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

struct VectorCase {
  std::string text;
  std::vector<float> values;
};

TEST(FtsVectorLiteral, ReadsFloatsRoundedOnceToSinglePrecision) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  const VectorCase cases[] = {
      {"1, 2.5, -3e2", {1.0f, 2.5f, -300.0f}},
      {" 7 ", {7.0f}},
      // Unicode white space around the whole and around each piece.
      {"\xE3\x80\x80 1\xC2\xA0,\t2\n", {1.0f, 2.0f}},
      {"+1.5,.5,1.,1E+2,2e-1", {1.5f, 0.5f, 1.0f, 100.0f, 0.2f}},
      {"0.1", {0.1f}},
      {"16777217", {16777216.0f}},
      // Just above the halfway point between 1 and the next float: read through a double
      // first it would land exactly on the halfway point and round down to 1.
      {"1.00000005960464477550", {std::nextafter(1.0f, 2.0f)}},
      {"inf,-Infinity,INF,+infinity", {kInf, -kInf, kInf, kInf}},
      {"1e50,-1e50,1e99999999999,3.4028236e38", {kInf, -kInf, kInf, kInf}},
      {"1e-50,-1e-50,0e99999,-0", {0.0f, -0.0f, 0.0f, -0.0f}},
      {"1e-45", {std::numeric_limits<float>::denorm_min()}},
      {"000.000123e+3", {0.123f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto values = parse_vector_literal(c.text);
    ASSERT_TRUE(values) << values.error();
    ASSERT_EQ(values->size(), c.values.size());
    for (std::size_t i = 0; i < c.values.size(); ++i) {
      EXPECT_EQ(bits((*values)[i]), bits(c.values[i])) << i << ": " << (*values)[i];
    }
  }
  const auto nans = parse_vector_literal("nan, NaN, -NAN");
  ASSERT_TRUE(nans) << nans.error();
  ASSERT_EQ(nans->size(), 3u);
  for (float v : *nans) EXPECT_TRUE(std::isnan(v));
}

TEST(FtsVectorLiteral, RefusesMalformedPieces) {
  const std::string empty_piece = "Malformed vector literal: cannot parse float from empty string";
  const std::string invalid = "Malformed vector literal: invalid float literal";
  const ErrorCase cases[] = {
      {"", "Empty vector literal"},
      {" \xE2\x80\x83 ", "Empty vector literal"},
      {",", empty_piece},
      {",1", empty_piece},
      {"1, ,2", empty_piece},
      {"1,2,", empty_piece},
      // The first bad piece decides the reason.
      {"x,,", invalid},
      {",x", empty_piece},
      {"x", invalid},
      {"1 2", invalid},
      {"0x10", invalid},
      {"nan(1)", invalid},
      {"infinit", invalid},
      {"1e", invalid},
      {"1e+", invalid},
      {".", invalid},
      {"e5", invalid},
      {"--1", invalid},
      {"+-1", invalid},
      {"1_000", invalid},
      {"1.2.3", invalid},
      {"\xD9\xA1", invalid},  // an Arabic-Indic digit
      {"1\xFF", invalid},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    const auto values = parse_vector_literal(c.query);
    ASSERT_FALSE(values) << values->size();
    EXPECT_EQ(values.error().kind(), SQLErrorKind::TypeMismatch);
    EXPECT_EQ(message(values.error()), c.message);
  }
}

// ---- Nesting and size ---------------------------------------------------------------------

std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  out.reserve(piece.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

TEST(FtsParse, RefusesNestingDeeperThanTheBound) {
  const std::size_t bound = kMaxNestingDepth;
  const ErrorCase cases[] = {
      {repeat("(", 100'000), fmt::format("Query nested deeper than {} levels at position {}",
                                         bound, bound)},
      {repeat("(", 100'000) + "a" + repeat(")", 100'000),
       fmt::format("Query nested deeper than {} levels at position {}", bound, bound)},
      {repeat("NOT ", 100'000) + "a",
       fmt::format("Query nested deeper than {} levels at position {}", bound, 4 * bound)},
      {repeat("(NOT ", 50'000) + "a",
       fmt::format("Query nested deeper than {} levels at position {}", bound, 5 * bound / 2)},
      {repeat("(", bound + 1) + "a" + repeat(")", bound + 1),
       fmt::format("Query nested deeper than {} levels at position {}", bound, bound)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query.substr(0, 16));
    const auto node = parse_query_string(c.query);
    ASSERT_FALSE(node);
    EXPECT_EQ(message(node.error()), c.message);
  }
}

// Runs `fn` on a thread with a small stack, as a worker thread of the host may have.
void run_on_stack(std::size_t stack_bytes, std::function<void()> fn) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, stack_bytes), 0);
  pthread_t thread;
  auto body = [](void* arg) -> void* {
    (*static_cast<std::function<void()>*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, body, &fn), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

TEST(FtsParse, AcceptsNestingUpToTheBoundOnASmallStack) {
  const std::size_t bound = kMaxNestingDepth;
  const std::string parens = repeat("(", bound) + "a" + repeat(")", bound);
  const std::string nots = repeat("NOT ", bound) + "a";
  const std::string mixed = repeat("(NOT ", bound / 2) + "a" + repeat(")", bound / 2);
  std::optional<error::SQLResult<FTSNode>> a, b, c;
  run_on_stack(512 * 1024, [&] {
    a = parse_query_string(parens);
    b = parse_query_string(nots);
    c = parse_query_string(mixed);
  });
  ASSERT_TRUE(a && b && c);
  const std::string shown_parens = *a ? show(**a) : message(a->error());
  const std::string shown_nots = *b ? show(**b) : message(b->error());
  const std::string shown_mixed = *c ? show(**c) : message(c->error());
  EXPECT_EQ(shown_parens, "Term(a)");
  EXPECT_EQ(shown_nots, repeat("Not(", bound) + "Term(a)" + repeat(")", bound));
  EXPECT_EQ(shown_mixed, repeat("Not(", bound / 2) + "Term(a)" + repeat(")", bound / 2));
}

TEST(FtsParse, LongChainsBuildDeepTreesThatAreSafeToCompareAndDrop) {
  // A long query is a left-deep chain of ANDs or ORs as tall as the query is long.
  for (const std::string_view joiner : {" ", " OR "}) {
    SCOPED_TRACE(joiner);
    std::string query = "w";
    for (int i = 0; i < 100'000; ++i) (query += joiner) += "w";
    auto first = parse_query_string(query);
    auto second = parse_query_string(query);
    ASSERT_TRUE(first) << first.error();
    ASSERT_TRUE(second) << second.error();
    EXPECT_TRUE(*first == *second);

    // The deepest leaf differs: comparison must reach it.
    query[0] = 'x';
    auto third = parse_query_string(query);
    ASSERT_TRUE(third) << third.error();
    EXPECT_FALSE(*first == *third);

    // Replacing a deep tree tears the old one down too.
    *first = std::move(*third);
    EXPECT_FALSE(*first == *second);
    EXPECT_TRUE(first->as<FTSNode::Term>() == nullptr);
  }
}

TEST(FtsNode, EqualityLooksAtFieldsTextsAndValues) {
  const auto parse = [](std::string_view q) { return std::move(*parse_query_string(q)); };
  EXPECT_TRUE(parse("t:a (b OR [1,2])") == parse("t : a AND (b or [ 1 , 2 ])"));
  EXPECT_FALSE(parse("t:a") == parse("a"));
  EXPECT_FALSE(parse("t:a") == parse("u:a"));
  EXPECT_FALSE(parse("a") == parse("A"));
  EXPECT_FALSE(parse("a") == parse("\"a\""));
  EXPECT_FALSE(parse("[1,2]") == parse("[1,3]"));
  EXPECT_FALSE(parse("[1,2]") == parse("[1,2,3]"));
  EXPECT_FALSE(parse("[nan]") == parse("[nan]"));
  EXPECT_FALSE(parse("a b") == parse("a OR b"));
  EXPECT_FALSE(parse("a b") == parse("b a"));
}

// ---- Arbitrary input -----------------------------------------------------------------------

// Every input ends in a tree or a type-mismatch error; a tokenizer failure is the parse
// failure; successful tokens are in order and end in Eof at the character count.
void check_input(const std::string& query) {
  SCOPED_TRACE(::testing::PrintToString(query));
  const auto tokens = tokenize(query);
  const auto node = parse_query_string(query);
  if (!tokens) {
    ASSERT_FALSE(node);
    EXPECT_EQ(node.error(), tokens.error());
    return;
  }
  ASSERT_FALSE(tokens->empty());
  EXPECT_EQ(tokens->back().token_type, T::Eof);
  EXPECT_EQ(tokens->back().position, character_count(query));
  for (std::size_t i = 0; i + 1 < tokens->size(); ++i) {
    EXPECT_LT((*tokens)[i].position, (*tokens)[i + 1].position);
    EXPECT_NE((*tokens)[i].token_type, T::Eof);
  }
  if (!node) {
    EXPECT_EQ(node.error().kind(), SQLErrorKind::TypeMismatch);
    EXPECT_FALSE(message(node.error()).empty());
  }
}

TEST(FtsParse, ArbitraryInputGivesATreeOrAnError) {
  std::mt19937 rng(20240611);
  const std::vector<std::string> pieces = {
      "(", ")", ":", "\"", "[", "]", ",", " ", "\t", "a", "bc", "AND", "or", "NOT", "1",
      "-2.5e3", "nan", "\xC3\xA9", "\xE2\x82\xAC", "\xFF", "\x80", "\0", "\n", "\\",
  };
  const std::vector<std::string> seeds = {
      "title:\"big cat\" OR (dog AND NOT v:[1, 2.5, -3e2])",
      "a b OR c",
      "NOT (x OR y) z:w",
      "[0.5, inf] \"\" (\xC3\xA9)",
  };
  std::uniform_int_distribution<int> byte(0, 255);
  for (int round = 0; round < 3000; ++round) {
    std::string query;
    switch (round % 3) {
      case 0: {  // random bytes
        const int n = std::uniform_int_distribution<int>(0, 40)(rng);
        for (int i = 0; i < n; ++i) query.push_back(static_cast<char>(byte(rng)));
        break;
      }
      case 1: {  // random grammar pieces
        const int n = std::uniform_int_distribution<int>(0, 30)(rng);
        for (int i = 0; i < n; ++i) {
          query += pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(rng)];
        }
        break;
      }
      default: {  // mutated well-formed queries
        query = seeds[static_cast<std::size_t>(round) % seeds.size()];
        const int edits = std::uniform_int_distribution<int>(1, 4)(rng);
        for (int e = 0; e < edits && !query.empty(); ++e) {
          const std::size_t at =
              std::uniform_int_distribution<std::size_t>(0, query.size() - 1)(rng);
          switch (std::uniform_int_distribution<int>(0, 2)(rng)) {
            case 0: query.erase(at, 1); break;
            case 1: query.insert(at, 1, static_cast<char>(byte(rng))); break;
            default: query[at] = static_cast<char>(byte(rng)); break;
          }
        }
        break;
      }
    }
    check_input(query);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace zoq_sql::fts_query
