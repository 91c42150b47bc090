#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "state/data_dir.h"
#include "tests/scratch_dir.h"
#include <fstream>

namespace {

namespace fs = std::filesystem;
using pelk_lib::state::DataDirInputs;
using pelk_lib::state::resolve_data_dir;

class DataDir : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = pelk_test::make_scratch_dir("data-dir");
    ASSERT_FALSE(root_.empty());
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

TEST_F(DataDir, RulesInOrder) {
  const fs::path home = root_ / "home";
  const fs::path xdg = root_ / "xdg";
  // A file where a folder is needed makes creation under it fail.
  const fs::path blocked = root_ / "blocked";
  { std::ofstream(blocked) << "x"; }

  struct Case {
    const char* name;
    DataDirInputs in;
    fs::path expected;
  };
  const std::vector<Case> cases = {
      {"explicit dir wins", {(root_ / "explicit").string(), home.string(), xdg}, root_ / "explicit"},
      {"explicit dir returned even when it cannot be created", {(blocked / "x").string(), home.string(), xdg},
       blocked / "x"},
      {"empty PELK_DATA_DIR counts as unset", {std::string(), home.string(), xdg}, home / ".orvanel" / "pelk"},
      {"invalid UTF-8 counts as unset", {std::string("\xff\xfe"), home.string(), xdg}, home / ".orvanel" / "pelk"},
      {"HOME rule", {std::nullopt, home.string(), xdg}, home / ".orvanel" / "pelk"},
      {"HOME that cannot hold the folder falls back", {std::nullopt, blocked.string(), xdg}, xdg / "io.orvanel.pelk"},
      {"no HOME falls back", {std::nullopt, std::nullopt, xdg}, xdg / "io.orvanel.pelk"},
  };
  for (const auto& c : cases) {
    auto got = resolve_data_dir(c.in);
    ASSERT_TRUE(got) << c.name;
    EXPECT_EQ(*got, c.expected) << c.name;
  }
  EXPECT_TRUE(fs::is_directory(root_ / "explicit"));
  EXPECT_TRUE(fs::is_directory(home / ".orvanel" / "pelk"));
  EXPECT_TRUE(fs::is_directory(xdg / "io.orvanel.pelk"));
}

TEST_F(DataDir, NoRuleAppliesIsFatal) {
  auto got = resolve_data_dir(DataDirInputs{std::nullopt, std::nullopt, std::nullopt});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "app_data_dir resolves on supported platforms");
}

TEST(SyncDir, FollowsHomeAndOverride) {
  const char* old_home = std::getenv("HOME");
  const std::string saved = old_home ? old_home : "";
  unsetenv("PELK_SYNC_DIR");
  setenv("HOME", "/nonexistent/home", 1);
  EXPECT_EQ(pelk_lib::resolve_icloud_dir(),
            fs::path("/nonexistent/home/Library/Mobile Documents/com~apple~CloudDocs/Pelk"));
  setenv("PELK_SYNC_DIR", "/srv/sync/pelk", 1);
  EXPECT_EQ(pelk_lib::resolve_icloud_dir(), fs::path("/srv/sync/pelk"));
  unsetenv("PELK_SYNC_DIR");
  if (old_home) setenv("HOME", saved.c_str(), 1);
}

}  // namespace
