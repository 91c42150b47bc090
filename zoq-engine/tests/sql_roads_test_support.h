// A fixture for checking the query roads: two tables filled through the document API, a way to
// run a statement on the specialised roads and on the general road alone, and a rendering of
// results that shows every value.
#pragma once

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "engine_test_support.h"
#include "zoq-engine/sql/driver.h"
#include "zoq-engine/sql/general_road.h"

namespace zoq_engine::testing {

using zoq_core::types::value::Value;
using zoq_core::types::value::ValueKind;
using zoq_sql::params::SQLParam;

inline std::string render_value(const Value& v) {
  switch (v.kind()) {
    case ValueKind::Null: return "NULL";
    case ValueKind::Bool: return v.as_bool() ? "t" : "f";
    case ValueKind::Int: return std::to_string(v.as_int());
    case ValueKind::Float: return fmt::format("{}", v.as_float());
    case ValueKind::Str: return v.as_str();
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

struct ColumnSpec {
  std::string name;
  zoq_sql::ast::ColumnType type;
  bool primary_key = false;
};

class QueryRoads : public ::testing::Test {
 protected:
  void SetUp() override {
    engine = open_engine(dir.file("db.sqlite"));
    ASSERT_TRUE(engine);
  }

  void make_table(const std::string& name, const std::vector<ColumnSpec>& columns,
                  const std::vector<std::vector<Value>>& rows) {
    ASSERT_TRUE(engine->create_table(name, "", {}));
    std::vector<zoq_sql::ast::ColumnDef> defs;
    for (const auto& c : columns) {
      zoq_sql::ast::ColumnDef d;
      d.name = c.name;
      d.ty = c.type;
      d.primary_key = c.primary_key;
      defs.push_back(d);
    }
    engine->try_table(name).value()->columns.replace(defs);
    ASSERT_TRUE(engine->try_persist_table_schema(name));
    std::uint64_t id = 1;
    for (const auto& row : rows) add_row(name, columns, id++, row);
  }

  void add_row(const std::string& table, const std::vector<ColumnSpec>& columns, std::uint64_t doc_id,
               const std::vector<Value>& row) {
    Engine::Document doc;
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (!row[i].is_null()) doc.emplace(columns[i].name, row[i]);
    }
    ASSERT_TRUE(engine->add_document_with_vector_values(table, doc_id, doc, {}));
  }

  std::string run(const std::string& sql, std::vector<SQLParam> params = {}) {
    auto r = engine->sql(sql, params);
    if (!r) return "error: " + r.error().to_string();
    return render_result(*r);
  }

  std::string run_general(const std::string& sql, std::vector<SQLParam> params = {}) {
    zoq_engine::sql::GeneralRoadOnly general;
    return run(sql, std::move(params));
  }

  // Each statement gives the same result on both roads.
  void expect_same_on_both_roads(const std::vector<std::string>& statements, std::vector<SQLParam> params = {}) {
    for (const auto& s : statements) {
      const auto general = run_general(s, params);
      EXPECT_EQ(run(s, params), general) << s;
      EXPECT_EQ(general.rfind("error", 0), std::string::npos) << s << ": " << general;
    }
  }

  ScratchDir dir;
  std::shared_ptr<Engine> engine;
};

inline zoq_sql::ast::ColumnType integer_type() { return zoq_sql::ast::ColumnType::Integer{}; }
inline zoq_sql::ast::ColumnType text_type() { return zoq_sql::ast::ColumnType::Text{}; }
inline zoq_sql::ast::ColumnType real_type() { return zoq_sql::ast::ColumnType::Real{}; }

// Counts its calls and answers true.
class CountingTrue final : public SQLScalarFunction {
 public:
  explicit CountingTrue(std::shared_ptr<std::atomic<int>> calls) : calls_(std::move(calls)) {}
  SQLResult<Value> call(std::span<const Value>) const override {
    ++*calls_;
    return Value::boolean(true);
  }

 private:
  std::shared_ptr<std::atomic<int>> calls_;
};

}  // namespace zoq_engine::testing
