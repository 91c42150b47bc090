// Deeply nested PL/pgSQL bodies on an ordinary thread: lowered when the parser and the JSON
// reader allow the nesting, refused with a parse error (never a crash) when they do not.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zoq-sql/plpgsql/parsing.h"

namespace zoq_sql::plpgsql {
namespace {

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Bodies nesting `n` levels of IF, of blocks, of LOOP, of parentheses and of NOT.
std::vector<std::string> nested_bodies(int n) {
  return {
      "BEGIN " + repeat("IF true THEN ", n) + "NULL; " + repeat("END IF; ", n) + "END",
      repeat("BEGIN ", n) + "NULL; " + repeat("END; ", n - 1) + "END",
      "BEGIN " + repeat("LOOP ", n) + "EXIT; " + repeat("END LOOP; ", n) + "END",
      "DECLARE x int; BEGIN x := " + repeat("(", n) + "1" + repeat(")", n) + "; END",
      "DECLARE x bool; BEGIN x := " + repeat("NOT ", n) + "true; END",
  };
}

TEST(PlpgsqlDepth, NestingOfOrdinaryRoutinesLowers) {
  for (const std::string& body : nested_bodies(30)) {
    auto f = parsing::parse_do_block(body);
    EXPECT_TRUE(f) << body << "\n" << f.error();
  }
}

TEST(PlpgsqlDepth, DeeperNestingIsRefusedWithAParseError) {
  for (int n : {100, 1000, 10000}) {
    for (const std::string& body : nested_bodies(n)) {
      auto f = parsing::parse_do_block(body);
      if (!f) {
        EXPECT_EQ(f.error().kind(), error::SQLErrorKind::Parse) << n << ": " << f.error();
      }
    }
  }
}

}  // namespace
}  // namespace zoq_sql::plpgsql
