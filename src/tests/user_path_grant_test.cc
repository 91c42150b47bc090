// The user path grant over a real folder tree with symlinks: which paths the page may name.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "state/user_path_grant.h"
#include "tests/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using pelk_lib::state::ChosenKind;
using pelk_lib::state::ChosenPaths;
using pelk_lib::state::UserPathGrant;

void touch(const fs::path& p) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << "x";
}

class UserPathGrantTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = pelk_test::make_scratch_dir("user-path-grant");
    ASSERT_FALSE(root_.empty());
    root_ = fs::canonical(root_);
    touch(root_ / "data/videos/c1/clip.mp4");
    touch(root_ / "home/chosen.txt");
    touch(root_ / "home/sibling.txt");
    touch(root_ / "home/secret.txt");
    touch(root_ / "home/folder/inner/deep.gguf");
    touch(root_ / "home/folderx/other.txt");
    fs::create_directory_symlink(root_ / "home", root_ / "data/escape");
    fs::create_symlink(root_ / "home/secret.txt", root_ / "home/folder/link.txt");
    fs::create_symlink(root_ / "home/chosen.txt", root_ / "home/alias.txt");
    chosen_ = std::make_shared<ChosenPaths>();
    ASSERT_TRUE(chosen_->add(root_ / "home/chosen.txt", ChosenKind::File));
    ASSERT_TRUE(chosen_->add(root_ / "home/folder", ChosenKind::Folder));
    // A save dialog names a file that does not exist yet.
    ASSERT_TRUE(chosen_->add(root_ / "home/export.md", ChosenKind::File));
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path root_;
  std::shared_ptr<ChosenPaths> chosen_;
};

TEST_F(UserPathGrantTest, AllowsChosenPathsAndTheDataDirectoryOnly) {
  const UserPathGrant grant(root_ / "data", chosen_);
  struct Case {
    std::string path;  // relative to the scratch root unless it is empty or starts with "!"
    bool allowed;
  };
  const std::vector<Case> cases = {
      {"home/chosen.txt", true},
      {"home/./chosen.txt", true},
      {"home/alias.txt", true},  // a link to the chosen file reaches the same file
      {"home/sibling.txt", false},
      {"home/export.md", true},
      {"home/export.md.bak", false},
      {"home/folder", true},
      {"home/folder/", true},
      {"home/folder/inner/deep.gguf", true},
      {"home/folder/inner/not-yet.gguf", true},
      {"home/folderx/other.txt", false},  // shares the chosen folder's name as a prefix only
      {"home/folder/../sibling.txt", false},
      {"home/folder/missing/../../sibling.txt", false},
      {"home/folder/link.txt", false},  // a link inside the chosen folder that leads out of it
      {"data", true},
      {"data/videos/c1/clip.mp4", true},
      {"data/exports/new.md", true},
      {"data/escape/sibling.txt", false},  // a link inside the data directory that leads out
      {"data/../home/sibling.txt", false},
      {"home", false},
      {"", false},
      {"!data/videos", false},  // relative paths are refused whatever they would resolve to
  };
  for (const auto& c : cases) {
    std::string path = c.path;
    if (path.starts_with("!")) path = path.substr(1);
    else if (!path.empty()) path = (root_ / path).string();
    const auto got = grant.check(path);
    EXPECT_EQ(got.has_value(), c.allowed) << c.path;
    if (!got) {
      EXPECT_EQ(got.error().kind(), pelk_lib::error::CommandError::Kind::InvalidInput);
      EXPECT_EQ(got.error().message(), path.empty() ? "path is empty" : "path not allowed: " + path) << c.path;
    }
  }
}

TEST_F(UserPathGrantTest, AnswersTheCanonicalPath) {
  const UserPathGrant grant(root_ / "data", chosen_);
  EXPECT_EQ(grant.check((root_ / "home/alias.txt").string()).value(), root_ / "home/chosen.txt");
  EXPECT_EQ(grant.check((root_ / "home/folder/inner/../inner/deep.gguf").string()).value(),
            root_ / "home/folder/inner/deep.gguf");
}

TEST_F(UserPathGrantTest, WithoutADataDirectoryOnlyChosenPathsPass) {
  const UserPathGrant grant({}, chosen_);
  EXPECT_TRUE(grant.check((root_ / "home/chosen.txt").string()));
  EXPECT_FALSE(grant.check((root_ / "data/videos/c1/clip.mp4").string()));
  EXPECT_FALSE(grant.check("/"));
}

TEST(ChosenPaths, RefusesPathsItCannotResolve) {
  ChosenPaths chosen;
  EXPECT_FALSE(chosen.add("relative/file.txt", ChosenKind::File));
  EXPECT_FALSE(chosen.add("", ChosenKind::Folder));
  EXPECT_FALSE(chosen.covers(""));
  // A chosen root folder covers everything: recorded as it is, not refused.
  EXPECT_TRUE(chosen.add("/", ChosenKind::Folder));
  EXPECT_TRUE(chosen.covers("/etc/hostname"));
}

}  // namespace
