// Fixture of the schema-statement tests: a real database file, statements through
// Engine::sql, rows put in through the engine's document API, and reopening the file to see
// what a statement stored.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine_test_support.h"

namespace zoq_engine::testing {

class DdlTest : public EngineFixture {
 protected:
  using Value = zoq_core::types::value::Value;
  using Column = std::pair<std::string, zoq_sql::ast::ColumnType>;

  zoq_sql::result::SQLResult run(const std::string& sql) {
    auto r = engine->sql(sql, {});
    EXPECT_TRUE(r) << sql << ": " << (r ? "" : r.error().to_string());
    return r ? *r : zoq_sql::result::SQLResult{};
  }

  // The display text of the statement's error, with its SQLSTATE in front ("0A000 ...").
  std::string fail(const std::string& sql) {
    auto r = engine->sql(sql, {});
    EXPECT_FALSE(r) << sql << " succeeded";
    return r ? std::string() : std::string(r.error().sqlstate()) + " " + r.error().to_string();
  }

  // A table with the given columns whose rows go in under ids 1..n; a Null is left out.
  void make_table(const std::string& name, const std::vector<Column>& columns,
                  const std::vector<std::vector<Value>>& rows) {
    std::vector<zoq_sql::ast::ColumnDef> defs;
    for (const auto& [column, type] : columns) defs.push_back(column_def(column, type));
    ASSERT_TRUE(testing::make_table(*engine, name, defs, rows));
  }

  std::vector<Engine::Document> documents(const std::string& table) {
    std::vector<Engine::Document> out;
    auto ids = engine->table_doc_ids(table);
    EXPECT_TRUE(ids);
    if (!ids) return out;
    for (auto id : *ids) {
      auto doc = engine->get_document(table, id);
      EXPECT_TRUE(doc && *doc);
      if (doc && *doc) out.push_back(**doc);
    }
    return out;
  }

  std::vector<std::string> column_names(const std::string& table) {
    std::vector<std::string> out;
    auto described = engine->try_describe_table(table);
    EXPECT_TRUE(described && *described) << table;
    if (described && *described) {
      for (const auto& c : **described) out.push_back(c.name);
    }
    return out;
  }

  std::vector<std::string> fts_fields(const std::string& table) {
    auto t = engine->require_table(table);
    EXPECT_TRUE(t);
    return t ? (*t)->fts_fields.read([](const auto& f) { return f; }) : std::vector<std::string>{};
  }

  static zoq_sql::ast::ColumnType integer() { return zoq_sql::ast::ColumnType::Integer{}; }
  static zoq_sql::ast::ColumnType text() { return zoq_sql::ast::ColumnType::Text{}; }
  static zoq_sql::ast::ColumnType vector(std::uint32_t n) { return zoq_sql::ast::ColumnType::Vector{n}; }
};

}  // namespace zoq_engine::testing
