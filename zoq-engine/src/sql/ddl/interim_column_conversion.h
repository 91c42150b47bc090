// Conversion of stored values to a column's declared type for ALTER TABLE (the back-fill of
// an added column and the rewrite of a column whose type changes). An interim form over the
// SQL cast rules until the shared column-type converter of the data-change layer lands; the
// callers then switch to it and this file goes.
#pragma once

#include <string_view>
#include <vector>

#include "zoq-engine/engine.h"

namespace zoq_engine::sql::ddl::interim {

// The value as the column type stores it; Null stays Null.
zoq_engine::SQLResult<Value> convert_value_to_column_type(Value value, const zoq_sql::ast::ColumnType& type);

// The vectors the vector field of a VECTOR or TENSOR column receives for the value (none for Null).
zoq_engine::SQLResult<std::vector<std::vector<float>>> index_vectors_for_type(const Value& value,
                                                                             const zoq_sql::ast::ColumnType& type);

// Converts the column's value in every row that holds it; the first failure ends the rewrite
// (the caller's transaction undoes the rows already rewritten).
zoq_engine::SQLResult<void> rewrite_column_values_to_type(Engine& engine, std::string_view table,
                                                          std::string_view column,
                                                          const zoq_sql::ast::ColumnType& type);

}  // namespace zoq_engine::sql::ddl::interim
