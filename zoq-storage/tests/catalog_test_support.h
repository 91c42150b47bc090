// Helpers of the catalog tests: running SQL on a catalog's session and reading results.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zoq-storage/catalog.h"

namespace zoq_storage::testing {

using sqlite::connection::Connection;
using sqlite::connection::ManagedConnection;
using sqlite::connection::SQLiteResult;

inline SQLiteResult<void> exec(const ManagedConnection& db, const std::string& sql) {
  return db.with([&](Connection& c) { return c.execute_batch(sql); });
}

// Every row of a query, each column rendered as text ("NULL" for NULL), joined with '|'.
inline std::vector<std::string> rows(const ManagedConnection& db, const std::string& sql) {
  auto r = db.with([&](Connection& c) -> SQLiteResult<std::vector<std::string>> {
    auto stmt = c.prepare(sql);
    if (!stmt) return std::unexpected(stmt.error());
    std::vector<std::string> out;
    for (;;) {
      auto row = stmt->step();
      if (!row) return std::unexpected(row.error());
      if (!*row) break;
      std::string line;
      for (int i = 0; i < stmt->column_count(); ++i) {
        if (i) line += '|';
        if (stmt->column_is_null(i)) {
          line += "NULL";
        } else {
          const auto* t = sqlite3_column_text(stmt->raw(), i);
          line += t ? reinterpret_cast<const char*>(t) : "";
        }
      }
      out.push_back(std::move(line));
    }
    return out;
  });
  EXPECT_TRUE(r) << sql << ": " << (r ? "" : r.error().display());
  return r.value_or(std::vector<std::string>{});
}

inline std::string one(const ManagedConnection& db, const std::string& sql) {
  auto r = rows(db, sql);
  return r.empty() ? std::string("<no row>") : r.front();
}

}  // namespace zoq_storage::testing
