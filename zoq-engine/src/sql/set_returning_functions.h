// The value producers of the built-in set-returning functions: generate_series, string_to_table,
// regexp_split_to_table and the JSON expansion families. Each checks its arguments at once and
// then produces lazily, holding only its own copies of the inputs, so a very large series or
// text costs only what the consumer pulls.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "table_function.h"

namespace zoq_engine::sql::select {

SQLResult<ValueSequencePtr> generate_series_values(std::vector<Value> values);
SQLResult<ValueSequencePtr> string_to_table_values(std::vector<Value> values);
SQLResult<ValueSequencePtr> regexp_split_values(std::vector<Value> values);
// The four json_array_elements names.
SQLResult<ValueSequencePtr> json_array_values(std::string_view dispatch_name, std::vector<Value> values);
// The four json_each names: rows of a key column and a value column, members in ascending key
// order, qualified by the alias when one is given.
SQLResult<RowStream> json_each_row_stream(std::string_view dispatch_name, std::vector<Value> values,
                                          const std::optional<std::string>& alias,
                                          std::span<const std::string> column_aliases);

// The key and value column names of a json_each call.
std::pair<std::string, std::string> json_each_columns(std::span<const std::string> column_aliases);

// unnest's values: a list contributes its elements, anything else (NULL too) itself.
ValueSequencePtr unnest_values(std::vector<Value> values);

bool is_json_array_elements_name(std::string_view dispatch_name);
bool is_json_each_name(std::string_view dispatch_name);

}  // namespace zoq_engine::sql::select
