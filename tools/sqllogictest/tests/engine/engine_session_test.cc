#include <gtest/gtest.h>

#include "sqllogictest/engine_session.h"
#include "zoq-core/temp_dir.h"

namespace zoq_tools::sqllogictest {
namespace {

using zoq_core::types::value::Value;

class EngineSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto root = zoq_core::temp_dir::process_temp_dir();
    ASSERT_TRUE(root.has_value());
    dir_ = (*root)->dir() / ("sqllogictest-engine-" +
                             std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::filesystem::path dir_;
};

TEST_F(EngineSessionTest, RowsComeBackInOutputColumnOrderAndErrorsAsText) {
  auto session = EngineSession::open(std::nullopt, std::nullopt);
  ASSERT_TRUE(session.has_value()) << session.error();
  auto rows = (*session)->run("SELECT 2 AS b, 'x' AS a, NULL AS c");
  ASSERT_TRUE(rows.has_value()) << rows.error();
  EXPECT_EQ(rows->column_count, 3u);
  ASSERT_EQ(rows->rows.size(), 1u);
  EXPECT_EQ(rows->rows[0], (std::vector<Value>{Value::integer(2), Value::str("x"), Value::null()}));

  auto failed = (*session)->run("SELECT 1 / 0");
  ASSERT_FALSE(failed.has_value());
  EXPECT_NE(failed.error().find("division by zero"), std::string::npos) << failed.error();
}

TEST_F(EngineSessionTest, EachTemporaryDatabaseIsANewOne) {
  {
    auto first = EngineSession::open(std::nullopt, std::nullopt);
    ASSERT_TRUE(first.has_value()) << first.error();
    ASSERT_TRUE((*first)->run("CREATE TABLE t (a INT)").has_value());
    auto second = EngineSession::open(std::nullopt, std::nullopt);
    ASSERT_TRUE(second.has_value()) << second.error();
    EXPECT_TRUE((*second)->run("CREATE TABLE t (a INT)").has_value()) << "the second database must be a new one";
  }
}

TEST_F(EngineSessionTest, NamedDatabaseKeepsItsDataAndItsKey) {
  const auto path = dir_ / "kept.db";
  const std::string key("\x01\x02secret", 8);
  {
    auto s = EngineSession::open(path, key);
    ASSERT_TRUE(s.has_value()) << s.error();
    ASSERT_TRUE((*s)->run("CREATE TABLE t (a INT)").has_value());
    ASSERT_TRUE((*s)->run("INSERT INTO t VALUES (7)").has_value());
  }
  auto wrong = EngineSession::open(path, std::string("other"));
  EXPECT_FALSE(wrong.has_value());
  auto again = EngineSession::open(path, key);
  ASSERT_TRUE(again.has_value()) << again.error();
  auto rows = (*again)->run("SELECT a FROM t");
  ASSERT_TRUE(rows.has_value()) << rows.error();
  EXPECT_EQ(rows->rows, (std::vector<std::vector<Value>>{{Value::integer(7)}}));
}

}  // namespace
}  // namespace zoq_tools::sqllogictest
