// Rows and batches: the unit that travels between physical operators and into spill files. A
// row maps column names to values and iterates them in ascending byte order of the names; a
// batch carries its rows together with the column names in output order.
#pragma once

#include <string>
#include <vector>

#include "zoq-core/types/value.h"

namespace zoq_execution::batch {

using zoq_core::types::value::Value;

// One row. A qualified column's key is "<qualifier>.<column>"; a missing column reads as NULL.
using Row = zoq_core::types::value::ValueMap;

struct RowSchema {
  std::vector<std::string> columns;
  bool operator==(const RowSchema&) const = default;
};

struct Batch {
  RowSchema schema;
  std::vector<Row> rows;
};

// The value of `column` in `row`, or NULL when the row lacks it.
inline const Value& row_value(const Row& row, const std::string& column) {
  static const Value kNull;
  auto it = row.find(column);
  return it == row.end() ? kNull : it->second;
}

}  // namespace zoq_execution::batch
