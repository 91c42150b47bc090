// Shared helpers of the engine tests: a fresh folder per test inside the private temporary
// folder, opening a real database file in it, and tables filled through the document API.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "zoq-core/temp_dir.h"
#include "zoq-engine/engine.h"

namespace zoq_engine::testing {

class ScratchDir {
 public:
  ScratchDir() {
    static std::atomic<int> counter{0};
    auto root = zoq_core::temp_dir::process_temp_dir();
    EXPECT_TRUE(root.has_value());
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = (*root)->dir() / ("engine-" + std::string(info ? info->name() : "test") + "-" + std::to_string(counter++));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::filesystem::path file(const std::string& name) const { return dir_ / name; }

 private:
  std::filesystem::path dir_;
};

inline std::shared_ptr<Engine> open_engine(const std::filesystem::path& path) {
  auto e = Engine::open(path);
  EXPECT_TRUE(e.has_value()) << (e ? "" : e.error().display());
  return e ? *e : nullptr;
}

inline zoq_core::types::value::Value int_value(std::int64_t v) { return zoq_core::types::value::Value::integer(v); }
inline zoq_core::types::value::Value str_value(std::string v) { return zoq_core::types::value::Value::str(std::move(v)); }

// A fresh real database file per test, reopened on demand to see what a statement stored.
class EngineFixture : public ::testing::Test {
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

  ScratchDir dir;
  std::shared_ptr<Engine> engine;
};

inline zoq_sql::ast::ColumnDef column_def(std::string name, zoq_sql::ast::ColumnType type, bool primary_key = false) {
  zoq_sql::ast::ColumnDef d;
  d.name = std::move(name);
  d.ty = std::move(type);
  d.primary_key = primary_key;
  return d;
}

// A table made through the document API rather than SQL: the columns declared as given and
// the rows stored under ids 1..n in column order, a NULL cell left out of its document.
inline ::testing::AssertionResult make_table(Engine& engine, const std::string& name,
                                             const std::vector<zoq_sql::ast::ColumnDef>& columns,
                                             const std::vector<std::vector<zoq_core::types::value::Value>>& rows) {
  if (auto created = engine.create_table(name, "", {}); !created) {
    return ::testing::AssertionFailure() << "create table " << name;
  }
  auto table = engine.try_table(name);
  if (!table || !*table) return ::testing::AssertionFailure() << "no table " << name;
  (*table)->columns.replace(columns);
  if (!engine.try_persist_table_schema(name)) return ::testing::AssertionFailure() << "persist schema of " << name;
  std::uint64_t id = 1;
  for (const auto& row : rows) {
    Engine::Document doc;
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (!row[i].is_null()) doc.emplace(columns[i].name, row[i]);
    }
    if (!engine.add_document_with_vector_values(name, id, doc, {})) {
      return ::testing::AssertionFailure() << "add document " << id << " to " << name;
    }
    ++id;
  }
  return ::testing::AssertionSuccess();
}

// Cancels the statement that calls it, as a user's cancel arriving mid-statement would.
class CancellingScalar final : public SQLScalarFunction {
 public:
  explicit CancellingScalar(Engine& e) : e_(e) {}
  SQLResult<zoq_core::types::value::Value> call(std::span<const zoq_core::types::value::Value>) const override {
    e_.cancel_running_statement();
    return zoq_core::types::value::Value::integer(1);
  }

 private:
  Engine& e_;
};

}  // namespace zoq_engine::testing
