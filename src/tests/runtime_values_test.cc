#include <gtest/gtest.h>

#include "context/app_context.h"
#include "services/runtime_values.h"

namespace {

using pelk_lib::services::runtime_values::correlation_id;

TEST(CorrelationId, ScopeLimits) {
  struct Case {
    std::string scope;
    std::optional<std::string> prefix;  // nothing: refused
  };
  const std::vector<Case> cases = {
      {"chat", "chat:"},
      {"  chat  ", "chat:"},
      {"\u00a0chat\u3000", "chat:"},  // Unicode white space is trimmed too
      {"a b", "a b:"},
      {std::string(160, 'x'), std::string(160, 'x') + ":"},
      {std::string(80, 'x') + std::string(80, 'x'), std::string(160, 'x') + ":"},
      {std::string(159, 'x') + "\xc3\xa9", std::string(159, 'x') + "\xc3\xa9:"},  // characters, not bytes
      {std::string(161, 'x'), std::nullopt},
      {"", std::nullopt},
      {" \t\n", std::nullopt},
      {"a\x01b", std::nullopt},
      {"a\x7f", std::nullopt},
      {"a\xc2\x85z", std::nullopt},  // U+0085
      {"\xff", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = correlation_id(c.scope);
    if (!c.prefix) {
      ASSERT_FALSE(got) << c.scope;
      EXPECT_EQ(got.error().display(), "invalid input: correlation id scope must contain 1 to 160 visible characters");
      continue;
    }
    ASSERT_TRUE(got) << c.scope;
    EXPECT_TRUE(got->starts_with(*c.prefix)) << *got;
    EXPECT_EQ(got->size(), c.prefix->size() + 21) << *got;
  }
}

TEST(AppContext, BuildsWithItsConstants) {
  auto ctx = pelk_lib::context::build_context();
  ASSERT_TRUE(ctx) << ctx.error();
  EXPECT_EQ(ctx->package.version, (pelk_lib::context::SemVer{0, 11, 18}));
  ASSERT_EQ(ctx->windows.size(), 1u);
  EXPECT_EQ(ctx->windows[0].label, "main");
  EXPECT_EQ(ctx->windows[0].width, 1200);
  EXPECT_EQ(ctx->windows[0].min_height, 500);
  ASSERT_EQ(ctx->updater.endpoints.size(), 1u);
  EXPECT_TRUE(ctx->updater.endpoints[0].starts_with("https://"));
  EXPECT_TRUE(ctx->updater.endpoints[0].ends_with("/stable/public.json"));
  EXPECT_EQ(ctx->updater.pubkey.size(), 152u);
}

TEST(AppContext, SemverParsing) {
  using pelk_lib::context::parse_semver;
  EXPECT_TRUE(parse_semver("0.11.18"));
  for (const char* bad : {"", "0.11", "0.11.18.1", "01.1.1", "0.11.x", "0.11.18-beta", "1..2"})
    EXPECT_FALSE(parse_semver(bad)) << bad;
}

}  // namespace
