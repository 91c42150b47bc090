#include "zoq-core/temp_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

namespace zoq_core::temp_dir {
namespace {
namespace fs = std::filesystem;

class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::path(::testing::TempDir()) / ("pelk-tempdir-test-" + std::to_string(::getpid()));
    fs::remove_all(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  static unsigned mode_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    return st.st_mode & 0777;
  }
  fs::path root_;
};

TEST_F(TempDirTest, PrivateModesAndCleanup) {
  fs::path own, file;
  {
    auto dir = PrivateTempDir::open(root_);
    ASSERT_TRUE(dir) << dir.error().message;
    own = (*dir)->dir();
    EXPECT_EQ(mode_of(root_), 0700u);
    EXPECT_EQ(mode_of(own), 0700u);
    auto f = (*dir)->create_file("spill");
    ASSERT_TRUE(f);
    file = f->path();
    EXPECT_EQ(mode_of(file), 0600u);
    ASSERT_EQ(::write(f->fd(), "abc", 3), 3);
    f->remove();
    EXPECT_FALSE(fs::exists(file));
    auto g = (*dir)->create_file("spill");
    ASSERT_TRUE(g);
    file = g->path();
  }
  // The file and the process folder are gone once their owners are.
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(fs::exists(own));
}

TEST_F(TempDirTest, LooseRootIsTightened) {
  fs::create_directories(root_);
  ::chmod(root_.c_str(), 0777);
  auto dir = PrivateTempDir::open(root_);
  ASSERT_TRUE(dir);
  EXPECT_EQ(mode_of(root_), 0700u);
}

TEST_F(TempDirTest, SymlinkRootIsRefused) {
  fs::create_directories(root_.parent_path());
  const fs::path target = root_.string() + "-target";
  fs::create_directories(target);
  fs::create_directory_symlink(target, root_);
  auto dir = PrivateTempDir::open(root_);
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error().kind, TempDirErrorKind::Insecure);
  fs::remove(root_);
  fs::remove_all(target);
}

TEST_F(TempDirTest, SweepsFoldersOfDeadProcessesOnly) {
  fs::create_directories(root_);
  ::chmod(root_.c_str(), 0700);
  // A pid far above pid_max is never alive; our parent (the test runner) is.
  const fs::path dead = root_ / "999999999-leftover";
  const fs::path alive = root_ / (std::to_string(::getppid()) + "-other");
  const fs::path unrelated = root_ / "notes";
  for (const auto& p : {dead, alive, unrelated}) fs::create_directories(p);
  std::ofstream(dead / "spill-x") << "data";
  auto dir = PrivateTempDir::open(root_);
  ASSERT_TRUE(dir);
  EXPECT_FALSE(fs::exists(dead));
  EXPECT_TRUE(fs::exists(alive));
  EXPECT_TRUE(fs::exists(unrelated));
}

}  // namespace
}  // namespace zoq_core::temp_dir
