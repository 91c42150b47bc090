#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <vector>

#include "shell/shutdown.h"
#include "zoq-core/log.h"

namespace {

using namespace pelk_lib::shell;

std::vector<std::string>* g_lines = nullptr;
void capture(std::string_view line) {
  if (g_lines) g_lines->emplace_back(line);
}

TEST(ExitCleanupState, OnlyOneCallerBegins) {
  ExitCleanup c;
  EXPECT_EQ(c.load(), ExitCleanup::kIdle);
  EXPECT_TRUE(c.try_begin());
  EXPECT_FALSE(c.try_begin());
  EXPECT_EQ(c.load(), ExitCleanup::kRunning);
  c.finish();
  EXPECT_FALSE(c.try_begin());
  EXPECT_EQ(c.load(), ExitCleanup::kFinished);
}

// A step that never finishes is left behind; later steps still run and quitting goes on.
TEST(Shutdown, HungOrFailingStepDoesNotStopTheOthers) {
  std::vector<std::string> lines;
  g_lines = &lines;
  zoq_core::log::set_sink(capture);
  auto hang = std::make_shared<std::promise<void>>();
  auto blocked = hang->get_future().share();
  std::vector<std::string> ran;
  std::vector<ShutdownStep> steps = {
      {"first", [&] { ran.push_back("first"); }},
      {"hung", [blocked] { blocked.wait(); }},
      {"throws", [] { throw std::runtime_error("native release failed"); }},
      {"last", [&] { ran.push_back("last"); }},
  };
  shutdown_before_process_exit(steps, std::chrono::milliseconds(50));
  hang->set_value();
  zoq_core::log::set_sink(nullptr);
  g_lines = nullptr;
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "last"}));
  std::string all;
  for (const auto& l : lines) all += l + "\n";
  EXPECT_NE(all.find("[shutdown] native runtime cleanup started"), std::string::npos) << all;
  EXPECT_NE(all.find("[shutdown] step hung did not finish within 50 ms; continuing"), std::string::npos) << all;
  EXPECT_NE(all.find("native runtime shutdown task failed error=native release failed"), std::string::npos) << all;
  EXPECT_NE(all.find("[shutdown] native runtime cleanup completed"), std::string::npos) << all;
  EXPECT_LT(all.find("cleanup started"), all.find("cleanup completed"));
}

}  // namespace
