// The outcome of one SQL statement: its output column names in order, its rows (column name to
// value), and how many rows a data change touched.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zoq-core/types/value.h"

namespace zoq_sql::result {

struct SQLResult {
  std::vector<std::string> columns;
  std::vector<zoq_core::types::value::ValueMap> rows;
  // Rows inserted, updated or deleted by a data change; 0 for every other statement.
  std::uint64_t affected_rows = 0;

  bool operator==(const SQLResult&) const = default;
};

}  // namespace zoq_sql::result
