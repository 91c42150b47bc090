#include "zoq-core/log.h"

#include <gtest/gtest.h>

namespace zoq_core::log {
namespace {

TEST(LogFilter, DefaultFilter) {
  auto f = Filter::parse(kDefaultFilter);
  ASSERT_TRUE(f);
  EXPECT_TRUE(f->enabled(Level::Debug, "pelk_lib::services::notification"));
  EXPECT_FALSE(f->enabled(Level::Trace, "pelk_lib::state"));
  EXPECT_FALSE(f->enabled(Level::Debug, "zoq_engine::engine"));
  EXPECT_TRUE(f->enabled(Level::Info, "zoq_engine::engine"));
}

TEST(LogFilter, Directives) {
  struct Case {
    const char* filter;
    Level level;
    const char* target;
    bool want;
  } cases[] = {
      {"warn", Level::Info, "pelk_lib", false},
      {"warn", Level::Error, "pelk_lib", true},
      {"info,pelk_lib::sync=trace", Level::Trace, "pelk_lib::sync::engine", true},
      {"info,pelk_lib::sync=trace", Level::Debug, "pelk_lib::state", false},
      // The longest matching prefix decides, whatever the order of the directives.
      {"pelk_lib::sync=off,pelk=debug", Level::Error, "pelk_lib::sync::outbox", false},
      {"pelk=debug,pelk_lib::sync=off", Level::Debug, "pelk_lib::state", true},
      {"zoq_engine", Level::Trace, "zoq_engine::x", true},
      {"off", Level::Error, "anything", false},
  };
  for (const auto& c : cases) {
    auto f = Filter::parse(c.filter);
    ASSERT_TRUE(f) << c.filter;
    EXPECT_EQ(f->enabled(c.level, c.target), c.want) << c.filter << " " << c.target;
  }
}

TEST(LogFilter, RejectsMalformed) {
  for (const char* bad : {"", "info,pelk=loud", "=debug", "pelk lib=info", ",,"}) {
    EXPECT_FALSE(Filter::parse(bad)) << bad;
  }
}

std::vector<std::string>* captured = nullptr;

TEST(Log, WritesOneLinePerEnabledEvent) {
  std::vector<std::string> lines;
  captured = &lines;
  set_sink([](std::string_view l) { captured->emplace_back(l); });
  set_filter(*Filter::parse("info,pelk=debug"));
  info("pelk_lib::state", "[startup] opened {}", "db");
  debug("zoq_engine", "hidden");
  set_sink(nullptr);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].ends_with(" INFO pelk_lib::state: [startup] opened db")) << lines[0];
}

}  // namespace
}  // namespace zoq_core::log
