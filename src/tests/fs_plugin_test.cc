// The file-system plugin commands over a real folder tree: what the scope lets through and
// what each command answers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "plugins/fs_plugin.h"
#include "tests/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using pelk_lib::ipc::envelope;
using pelk_lib::state::ChosenKind;

class FsPluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::canonical(pelk_test::make_scratch_dir("fs-plugin"));
    fs::create_directories(root_ / "picked-folder/sub");
    std::ofstream(root_ / "picked.txt") << "h\xc3\xa9llo";
    std::ofstream(root_ / "other.txt") << "secret";
    std::ofstream(root_ / "picked-folder/sub/a.bin", std::ios::binary) << std::string("\x00\xff\x01", 3);
    std::ofstream(root_ / "latin1.txt") << "caf\xe9";
    fs::create_symlink(root_ / "other.txt", root_ / "picked-folder/escape.txt");
    fs::create_symlink(root_ / "picked.txt", root_ / "link-to-picked.txt");
    scope_.add(root_ / "picked.txt", ChosenKind::File);
    scope_.add(root_ / "picked-folder", ChosenKind::Folder);
    scope_.add(root_ / "latin1.txt", ChosenKind::File);
  }
  void TearDown() override { fs::remove_all(root_); }

  std::string call(const std::string& command, const std::string& path, const std::string& extra = "") {
    const std::string args = R"({"path":")" + path + "\"" + extra + "}";
    return envelope(pelk_lib::plugins::fs_command({"plugin:fs|" + command, args}, scope_));
  }
  std::string at(const std::string& rel) const { return (root_ / rel).string(); }

  fs::path root_;
  pelk_lib::state::ChosenPaths scope_;
};

TEST_F(FsPluginTest, AnswersInsideTheScopeAndRefusesOutside) {
  struct Case {
    std::string command, path, extra, expected;
  };
  const auto forbidden = [](const std::string& p) { return R"({"ok":false,"error":"forbidden path: )" + p + "\"}"; };
  const std::vector<Case> cases = {
      {"read_text_file", at("picked.txt"), "", "{\"ok\":true,\"value\":\"h\xc3\xa9llo\"}"},
      {"read_file", at("picked-folder/sub/a.bin"), "", R"({"ok":true,"value":[0,255,1]})"},
      {"exists", at("picked-folder/sub/missing.txt"), "", R"({"ok":true,"value":false})"},
      {"exists", at("picked.txt"), "", R"({"ok":true,"value":true})"},
      {"read_text_file", at("other.txt"), "", forbidden(at("other.txt"))},
      {"exists", at("other.txt"), "", forbidden(at("other.txt"))},
      {"read_file", at("picked-folder/escape.txt"), "", forbidden(at("picked-folder/escape.txt"))},
      {"read_file", at("picked-folder/../other.txt"), "", forbidden(at("picked-folder/../other.txt"))},
      {"read_file", "picked.txt", "", forbidden("picked.txt")},
      {"read_file", at("picked.txt"), R"(,"options":{"baseDir":14})", forbidden(at("picked.txt"))},
      // A link outside the scope to a picked file: stat follows it, lstat would describe it.
      {"lstat", at("link-to-picked.txt"), "", forbidden(at("link-to-picked.txt"))},
      {"read_text_file", at("latin1.txt"), "",
       R"({"ok":false,"error":"failed to read file as text at path: )" + at("latin1.txt") + "\"}"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(call(c.command, c.path, c.extra), c.expected) << c.command << " " << c.path;
}

TEST_F(FsPluginTest, StatDescribesTheFile) {
  const std::string file = call("stat", at("picked-folder/sub/a.bin"));
  EXPECT_NE(file.find(R"("isFile":true,"isDirectory":false,"isSymlink":false,"size":3,)"), std::string::npos) << file;
  const std::string dir = call("stat", at("picked-folder"));
  EXPECT_NE(dir.find(R"("isFile":false,"isDirectory":true,)"), std::string::npos) << dir;
  const std::string link = call("stat", at("link-to-picked.txt"));
  EXPECT_NE(link.find(R"("isFile":true,)"), std::string::npos) << link;
}

TEST(FsPluginCommands, OnlyTheReadCommandsAreAnswered) {
  for (const char* name : {"plugin:fs|read_file", "plugin:fs|read_text_file", "plugin:fs|exists", "plugin:fs|stat",
                           "plugin:fs|lstat"})
    EXPECT_TRUE(pelk_lib::plugins::is_fs_command(name)) << name;
  for (const char* name : {"plugin:fs|write_file", "plugin:fs|remove", "plugin:fs|read_dir", "plugin:fsx|read_file",
                           "plugin:fs|read_file ", "plugin:dialog|open"})
    EXPECT_FALSE(pelk_lib::plugins::is_fs_command(name)) << name;
}

}  // namespace
