// Shared fixture of the system catalog tests: a fresh database file, SQL run through
// Engine::sql with its result rendered as one line of text, and rows added through the
// document API.
#pragma once

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "engine_test_support.h"
#include "zoq-core/debug_text.h"
#include "zoq-sql/params.h"

namespace zoq_engine::testing {

inline std::string render_value(const Value& v) {
  using zoq_core::types::value::ValueKind;
  switch (v.kind()) {
    case ValueKind::Null: return "NULL";
    case ValueKind::Bool: return v.as_bool() ? "t" : "f";
    case ValueKind::Int: return std::to_string(v.as_int());
    case ValueKind::Float: {
      std::string out;
      zoq_core::debug_text::append_float(out, v.as_float());
      return out;
    }
    case ValueKind::Str: return v.as_str();
    case ValueKind::List: {
      std::vector<std::string> parts;
      for (const auto& e : *v.get_if<ValueKind::List>()) parts.push_back(render_value(e));
      return fmt::format("[{}]", fmt::join(parts, " "));
    }
    default: return std::string(v.kind_name());
  }
}

// "col,col|v,v|v,v": the columns, then each row's values in column order.
inline std::string render_result(const zoq_sql::result::SQLResult& r) {
  std::string out = fmt::format("{}", fmt::join(r.columns, ","));
  for (const auto& row : r.rows) {
    std::vector<std::string> cells;
    for (const auto& c : r.columns) {
      auto it = row.find(c);
      cells.push_back(it == row.end() ? "<missing>" : render_value(it->second));
    }
    out += "|" + fmt::format("{}", fmt::join(cells, ","));
  }
  return out;
}

class CatalogFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    engine = open_engine(dir.file("db.sqlite"));
    ASSERT_TRUE(engine);
  }

  void reopen() {
    engine.reset();
    engine = open_engine(dir.file("db.sqlite"));
    ASSERT_TRUE(engine);
  }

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

  ScratchDir dir;
  std::shared_ptr<Engine> engine;
};

}  // namespace zoq_engine::testing
