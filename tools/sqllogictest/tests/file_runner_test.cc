#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "fixed_session.h"
#include "sqllogictest/file_runner.h"
#include "zoq-core/temp_dir.h"

namespace zoq_tools::sqllogictest {
namespace {

class FileRunner : public ::testing::Test {
 protected:
  void SetUp() override {
    auto root = zoq_core::temp_dir::process_temp_dir();
    ASSERT_TRUE(root.has_value());
    dir_ = (*root)->dir() / ("sqllogictest-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::filesystem::path write(const std::string& name, const std::string& text) {
    auto path = dir_ / name;
    std::ofstream(path) << text;
    return path;
  }
  std::filesystem::path dir_;
};

TEST_F(FileRunner, EachFileGetsAFreshSessionAndTalliesAddUp) {
  int opened = 0;
  const SessionFactory factory = [&]() -> std::expected<std::unique_ptr<SqlSession>, std::string> {
    ++opened;
    auto s = std::make_unique<FixedSession>();
    s->answers.emplace("BAD", std::unexpected(std::string("nope")));
    return std::unique_ptr<SqlSession>(std::move(s));
  };
  const auto a = write("a.test", "statement ok\nGOOD\n\nstatement ok\nBAD\n");
  const auto b = write("b.test", "statement error nope\nBAD\n");
  std::ostringstream out;
  const Tally t = run_files({a, b}, factory, out);
  EXPECT_EQ(opened, 2);
  EXPECT_EQ(t.passed, 2u);
  EXPECT_EQ(t.failed, 1u);
  EXPECT_EQ(out.str(), a.string() + ":4: failed\n  sql:\n    BAD\n  expected:\n    ok\n  actual:\n    error: nope\n");
  EXPECT_EQ(summary_line(t), "2 passed, 1 failed");
}

TEST_F(FileRunner, UnreadableUnparsableOrUnopenableFilesEachCountAsAFailure) {
  const auto missing = dir_ / "missing.test";
  const auto broken = write("broken.test", "statement ok\nGOOD\n\nwhatever\n");
  const auto fine = write("fine.test", "statement ok\nGOOD\n");
  std::ostringstream out;
  const SessionFactory works = []() -> std::expected<std::unique_ptr<SqlSession>, std::string> {
    return std::unique_ptr<SqlSession>(std::make_unique<FixedSession>());
  };
  Tally t = run_files({missing, broken, fine}, works, out);
  EXPECT_EQ(t.passed, 1u);
  EXPECT_EQ(t.failed, 2u);
  EXPECT_EQ(out.str(), missing.string() + ": cannot open the file\n" + broken.string() +
                           ":4: unknown directive `whatever`\n");

  std::ostringstream refused;
  const SessionFactory fails = []() -> std::expected<std::unique_ptr<SqlSession>, std::string> {
    return std::unexpected(std::string("file is not a database"));
  };
  t = run_files({fine}, fails, refused);
  EXPECT_EQ(t.passed, 0u);
  EXPECT_EQ(t.failed, 1u);
  EXPECT_EQ(refused.str(), fine.string() + ": cannot open the database: file is not a database\n");
}

}  // namespace
}  // namespace zoq_tools::sqllogictest
