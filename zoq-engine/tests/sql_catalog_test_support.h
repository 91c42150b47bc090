// Shared fixture of the system catalog tests: a fresh database file, SQL run through
// Engine::sql with its result rendered as one line of text, and rows added through the
// document API.
#pragma once

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "engine_test_support.h"
#include "sql_render.h"
#include "zoq-core/debug_text.h"
#include "zoq-sql/params.h"

namespace zoq_engine::testing {

class CatalogFixture : public EngineFixture {
 protected:
  void exec(const std::string& sql) {
    auto r = engine->sql(sql, {});
    ASSERT_TRUE(r) << sql << ": " << r.error().to_string();
  }

  std::string run(const std::string& sql, std::vector<zoq_sql::params::SQLParam> params = {}) {
    auto r = engine->sql(sql, params);
    if (!r) return "error: " + r.error().to_string();
    return render_result(*r);
  }

  void add_row(const std::string& table, std::uint64_t id, Engine::Document doc) {
    ASSERT_TRUE(engine->add_document_with_vector_values(table, id, std::move(doc), {}));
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
