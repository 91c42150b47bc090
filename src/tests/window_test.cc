// Starts the real program in a real window (under the test run's X display) and waits
// for the embedded page to load.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

TEST(Window, ShowsTheEmbeddedPage) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  const std::string cmd = std::string("timeout 60 ") + PELK_BINARY + " --exit-after-load 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  std::array<char, 512> buf{};
  while (fgets(buf.data(), buf.size(), p)) out += buf.data();
  const int status = pclose(p);
  EXPECT_EQ(WEXITSTATUS(status), 0) << out;
  EXPECT_NE(out.find("[window] page loaded: pelk://localhost/index.html"), std::string::npos) << out;
}

}  // namespace
