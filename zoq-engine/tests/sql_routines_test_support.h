// A real database file with two small tables put in through the document API, and SQL runs
// rendered as text, for the routine and PL/pgSQL tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "engine_test_support.h"
#include "sql_render.h"

namespace zoq_engine::testing {

using zoq_core::types::value::Value;
using zoq_core::types::value::ValueKind;

class RoutineFixture : public EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    if (HasFatalFailure()) return;
    make_table("items", {"id", "name", "qty"},
               {{Value::integer(1), Value::str("apple"), Value::integer(5)},
                {Value::integer(2), Value::str("pear"), Value::integer(0)},
                {Value::integer(3), Value::str("fig"), Value::integer(7)}});
  }

  // "name" text, every other column integer, "id" the key.
  void make_table(const std::string& name, const std::vector<std::string>& columns,
                  const std::vector<std::vector<Value>>& rows) {
    using zoq_sql::ast::ColumnType;
    std::vector<zoq_sql::ast::ColumnDef> defs;
    for (const auto& c : columns) {
      defs.push_back(column_def(c, c == "name" ? ColumnType(ColumnType::Text{}) : ColumnType(ColumnType::Integer{}),
                                c == "id"));
    }
    ASSERT_TRUE(testing::make_table(*engine, name, defs, rows));
  }

  std::string run(const std::string& sql) { return render_result(engine->sql(sql)); }

  // Runs statements that must succeed (routine definitions).
  void define(const std::string& sql) {
    auto r = engine->sql(sql);
    ASSERT_TRUE(r) << sql << "\n" << r.error().to_string();
  }

  // The notices raised since the last call, "LEVEL: text" each.
  std::vector<std::string> notices() {
    std::vector<std::string> out;
    for (auto& [level, message] : engine->take_notices()) out.push_back(level + ": " + message);
    return out;
  }

  struct Case {
    std::string sql;
    std::string expected;
  };
  void check(const std::vector<Case>& cases) {
    for (const auto& c : cases) EXPECT_EQ(run(c.sql), c.expected) << c.sql;
  }
};

}  // namespace zoq_engine::testing
