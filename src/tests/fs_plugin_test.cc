// The file-system plugin commands over a real folder tree: what the scope lets through and
// what each command answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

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

// The page's open files: handles and line readers, opened only inside the scope, answered
// in the plugin's byte forms, unknown once closed or when named by another table.
class FsHandleTest : public FsPluginTest {
 protected:
  void SetUp() override {
    FsPluginTest::SetUp();
    std::ofstream(root_ / "picked-folder/lines.txt", std::ios::binary) << "a\r\nb\n\nlast";
    std::ofstream(root_ / "picked-folder/bad-lines.txt", std::ios::binary) << "ok\ncaf\xe9\n";
  }
  std::string send(const std::string& command, const std::string& args) {
    return envelope(pelk_lib::plugins::fs_command({command, args}, scope_, files_));
  }
  // Opens through the plugin and answers the id.
  std::string open(const std::string& command, const std::string& path, const std::string& options = "") {
    const std::string answer =
        send("plugin:fs|" + command, R"({"path":")" + path + "\"" + (options.empty() ? "" : ",\"options\":" + options) + "}");
    const std::string prefix = R"({"ok":true,"value":)";
    if (!answer.starts_with(prefix)) return answer;
    return answer.substr(prefix.size(), answer.size() - prefix.size() - 1);
  }
  static std::string ok(const std::string& value) { return R"({"ok":true,"value":)" + value + "}"; }
  static std::string err(const std::string& text) { return R"({"ok":false,"error":")" + text + "\"}"; }

  pelk_lib::plugins::OpenFiles files_;
};

TEST_F(FsHandleTest, ReadSeekAndStatAnOpenFile) {
  const std::string rid = open("open", at("picked.txt"), R"({"read":true})");
  ASSERT_TRUE(std::all_of(rid.begin(), rid.end(), ::isdigit)) << rid;
  const std::string r = R"({"rid":)" + rid;
  struct Case {
    std::string command, args, expected;
  };
  const std::vector<Case> cases = {
      {"read", r + R"(,"len":3})", ok("[104,195,169,0,0,0,0,0,0,0,3]")},
      {"seek", r + R"(,"offset":-2,"whence":2})", ok("4")},
      // A request far larger than the file reads what there is.
      {"read", r + R"(,"len":1099511627776})", ok("[108,111,0,0,0,0,0,0,0,2]")},
      {"read", r + R"(,"len":8})", ok("[0,0,0,0,0,0,0,0]")},
      {"seek", r + R"(,"offset":1,"whence":0})", ok("1")},
      {"seek", r + R"(,"offset":2,"whence":1})", ok("3")},
      {"seek", r + R"(,"offset":-9,"whence":1})", err("failed to seek file: Invalid argument")},
      {"seek", r + R"(,"offset":0,"whence":3})",
       err("invalid args `whence` for command `plugin:fs|seek`: invalid value: integer `3`, expected 0, 1 or 2")},
      {"seek", r + R"(,"offset":"0","whence":0})",
       err("invalid args `offset` for command `plugin:fs|seek`: invalid type: string \\\"0\\\", expected i64")},
      {"read", r + "}", err("invalid args `len` for command `plugin:fs|read`: command plugin:fs|read missing required key len")},
  };
  for (const auto& c : cases) EXPECT_EQ(send("plugin:fs|" + c.command, c.args), c.expected) << c.command << " " << c.args;

  const std::string stat = send("plugin:fs|fstat", r + "}");
  EXPECT_NE(stat.find(R"("isFile":true,"isDirectory":false,"isSymlink":false,"size":6,)"), std::string::npos) << stat;
  EXPECT_EQ(send("plugin:resources|close", r + "}"), ok("null"));
  for (const char* command : {"plugin:fs|fstat", "plugin:resources|close"})
    EXPECT_EQ(send(command, r + "}"), err("unknown resource id: " + rid)) << command;
  EXPECT_EQ(send("plugin:fs|read", r + R"(,"len":1})"), err("unknown resource id: " + rid));
}

TEST_F(FsHandleTest, OpeningStaysInsideTheScopeAndReadOnly) {
  const auto forbidden = [](const std::string& p) { return err("forbidden path: " + p); };
  EXPECT_EQ(open("open", at("other.txt")), forbidden(at("other.txt")));
  EXPECT_EQ(open("read_text_file_lines", at("other.txt")), forbidden(at("other.txt")));
  EXPECT_EQ(open("open", at("picked-folder/escape.txt")), forbidden(at("picked-folder/escape.txt")));
  EXPECT_EQ(open("open", at("picked.txt"), R"({"baseDir":1})"), forbidden(at("picked.txt")));
  for (const char* option : {"write", "append", "truncate", "create", "createNew"})
    EXPECT_EQ(open("open", at("picked.txt"), fmt::format(R"({{"read":true,"{}":true}})", option)),
              err("files open for reading only: " + at("picked.txt")))
        << option;
  EXPECT_EQ(fs::file_size(root_ / "picked.txt"), 6u);
  EXPECT_EQ(open("open", at("picked-folder/sub/missing.bin")),
            err("failed to open file at path: " + at("picked-folder/sub/missing.bin") +
                " with error: No such file or directory"));

  // An id of another table, as from an earlier run, names nothing here.
  pelk_lib::plugins::OpenFiles earlier;
  const auto other = earlier.open(root_ / "picked.txt", at("picked.txt"));
  ASSERT_TRUE(other);
  EXPECT_EQ(send("plugin:fs|read", fmt::format(R"({{"rid":{},"len":1}})", *other)),
            err(fmt::format("unknown resource id: {}", *other)));
}

TEST_F(FsHandleTest, LineReaders) {
  const std::string rid = open("read_text_file_lines", at("picked-folder/lines.txt"));
  const std::string r = R"({"rid":)" + rid + "}";
  // Each line without its end, then the end marker, as often as asked.
  for (const char* expected : {"[97,0]", "[98,0]", "[0]", "[108,97,115,116,0]", "[1]", "[1]"})
    EXPECT_EQ(send("plugin:fs|read_text_file_lines_next", r), ok(expected));
  // A line reader is not a byte handle.
  EXPECT_EQ(send("plugin:fs|read", R"({"rid":)" + rid + R"(,"len":1})"), err("unknown resource id: " + rid));
  EXPECT_EQ(send("plugin:resources|close", r), ok("null"));
  EXPECT_EQ(send("plugin:fs|read_text_file_lines_next", r), err("unknown resource id: " + rid));

  const std::string bad = R"({"rid":)" + open("read_text_file_lines", at("picked-folder/bad-lines.txt")) + "}";
  EXPECT_EQ(send("plugin:fs|read_text_file_lines_next", bad), ok("[111,107,0]"));
  EXPECT_EQ(send("plugin:fs|read_text_file_lines_next", bad),
            err("failed to read line: stream did not contain valid UTF-8"));
}

TEST(FsPluginCommands, OnlyTheReadCommandsAreAnswered) {
  for (const char* name : {"plugin:fs|read_file", "plugin:fs|read_text_file", "plugin:fs|exists", "plugin:fs|stat",
                           "plugin:fs|lstat", "plugin:fs|open", "plugin:fs|read", "plugin:fs|seek", "plugin:fs|fstat",
                           "plugin:fs|read_text_file_lines", "plugin:fs|read_text_file_lines_next",
                           "plugin:resources|close"})
    EXPECT_TRUE(pelk_lib::plugins::is_fs_command(name)) << name;
  for (const char* name : {"plugin:fs|write_file", "plugin:fs|remove", "plugin:fs|read_dir", "plugin:fsx|read_file",
                           "plugin:fs|read_file ", "plugin:dialog|open"})
    EXPECT_FALSE(pelk_lib::plugins::is_fs_command(name)) << name;
}

}  // namespace
