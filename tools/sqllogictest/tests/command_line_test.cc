#include <gtest/gtest.h>

#include "sqllogictest/command_line.h"

namespace zoq_tools::sqllogictest {
namespace {

std::expected<Options, std::string> parse(std::vector<std::string_view> args) { return parse_command_line(args); }

TEST(CommandLine, Accepted) {
  auto o = parse({"--db", "x.db", "--key", "00ff10Ab", "a.test", "b.test"});
  ASSERT_TRUE(o.has_value()) << o.error();
  EXPECT_EQ(o->db, std::filesystem::path("x.db"));
  EXPECT_EQ(o->key, std::string("\x00\xff\x10\xab", 4));
  EXPECT_EQ(o->files, (std::vector<std::filesystem::path>{"a.test", "b.test"}));

  auto plain = parse({"only.test"});
  ASSERT_TRUE(plain.has_value());
  EXPECT_FALSE(plain->db.has_value());
  EXPECT_FALSE(plain->key.has_value());

  auto pg = parse({"--postgres", "host=/run/pg dbname=x", "a.test"});
  ASSERT_TRUE(pg.has_value()) << pg.error();
  EXPECT_EQ(pg->postgres, std::string("host=/run/pg dbname=x"));
  auto pg_env = parse({"--postgres", "", "a.test"});
  ASSERT_TRUE(pg_env.has_value()) << pg_env.error();
  EXPECT_EQ(pg_env->postgres, std::string());
  EXPECT_FALSE(plain->postgres.has_value());

  auto dashed = parse({"--", "--db"});
  ASSERT_TRUE(dashed.has_value());
  EXPECT_EQ(dashed->files, (std::vector<std::filesystem::path>{"--db"}));
}

TEST(CommandLine, Refused) {
  struct Case {
    std::vector<std::string_view> args;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{}, "no test file given"},
      {{"--db", "x.db"}, "no test file given"},
      {{"a.test", "--db"}, "--db needs a value"},
      {{"--key"}, "--key needs a value"},
      {{"--key", "abc", "a.test"}, "the key must have an even number of hex digits"},
      {{"--key", "zz", "a.test"}, "the key must be hex digits only"},
      {{"--key", "", "a.test"}, "the key is empty"},
      {{"--key", "00", "--key", "11", "a.test"}, "--key given twice"},
      {{"--db", "a", "--db", "b", "a.test"}, "--db given twice"},
      {{"--verbose", "a.test"}, "unknown option `--verbose`"},
      {{"a.test", "--postgres"}, "--postgres needs a value"},
      {{"--postgres", "", "--postgres", "", "a.test"}, "--postgres given twice"},
      {{"--postgres", "", "--db", "x.db", "a.test"}, "--postgres cannot be combined with --db or --key"},
      {{"--key", "00", "--postgres", "", "a.test"}, "--postgres cannot be combined with --db or --key"},
  };
  for (const auto& c : cases) {
    auto o = parse(c.args);
    ASSERT_FALSE(o.has_value()) << c.error;
    EXPECT_EQ(o.error(), c.error);
  }
}

}  // namespace
}  // namespace zoq_tools::sqllogictest
