// The window-state file: its JSON form, what a damaged file reads as, and which parts the
// flags carry over.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "plugins/window_state.h"
#include "tests/scratch_dir.h"

namespace {

using namespace pelk_lib::plugins;

TEST(WindowStateFile, RoundTripsThroughTheFile) {
  const auto dir = pelk_test::make_scratch_dir("window-state");
  const auto file = dir / std::string(kWindowStateFile);
  EXPECT_TRUE(load_window_states(file).empty());
  const WindowStates states = {{"main", {1200, 800, -40, 30, true, true, false, false}}};
  ASSERT_TRUE(save_window_states(file, states));
  EXPECT_EQ(load_window_states(file), states);
  // Nothing but the file itself is left in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
  std::filesystem::remove_all(dir);
}

TEST(WindowStateFile, DamagedEntriesReadAsNothing) {
  const std::string good = R"("width":900,"height":700,"x":1,"y":2,"maximized":false,"visible":true,)"
                           R"("decorated":true,"fullscreen":false)";
  struct Case {
    std::string json;
    std::size_t entries;
  };
  const std::vector<Case> cases = {
      {R"({"main":{)" + good + "}}", 1},
      {"", 0},
      {"[]", 0},
      {R"({"main":{)" + good + "}", 0},  // cut short
      {R"({"main":{"width":900}})", 0},
      {R"({"main":{)" + good + R"(},"other":{"width":"wide"}})", 1},
      {R"({"main":{)" + std::string(good).replace(good.find("900"), 3, "0") + "}}", 0},
      {R"({"main":{)" + std::string(good).replace(good.find("900"), 3, "99999999999") + "}}", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_window_states(c.json).size(), c.entries) << c.json;
}

TEST(WindowStateFile, FlagsChooseThePartsTaken) {
  const WindowState saved{800, 600, 10, 20, false, true, true, false};
  const WindowState now{1000, 700, 50, 60, true, false, false, true};
  EXPECT_EQ(merge_window_state(saved, now, kStateAll), now);
  EXPECT_EQ(merge_window_state(saved, now, 0), saved);
  const WindowState size_only{1000, 700, 10, 20, false, true, true, false};
  EXPECT_EQ(merge_window_state(saved, now, kStateSize), size_only);
  const WindowState place_and_max{800, 600, 50, 60, true, true, true, false};
  EXPECT_EQ(merge_window_state(saved, now, kStatePosition | kStateMaximized), place_and_max);
}

}  // namespace
