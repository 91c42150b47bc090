// How a query result is written out for comparison with a test file: one value per line in
// the column's type (I, R or T), NULL and empty text spelled out, the sort mode applied, and
// results past the hash threshold folded into "N values hashing to H".
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "sqllogictest/script.h"
#include "zoq-core/types/value.h"

namespace zoq_tools::sqllogictest {

using zoq_core::types::value::Value;

using ResultRows = std::vector<std::vector<Value>>;

// One value as a column of `type` prints it: NULL as "NULL"; I truncates floats and decimals
// toward zero; R has three decimals; T is the value's text. Empty text prints as "(empty)", and
// control characters as '@' so that a value always stays on its one line.
std::string format_value(const Value& v, char type);

// Every value of the result, row after row, formatted by its column's type and put in the
// order of the sort mode: rowsort orders whole rows, valuesort every value on its own. Each
// row must have types.size() values.
std::vector<std::string> format_result(const ResultRows& rows, std::string_view types, SortMode sort);

// Lower-case hex MD5 of every value followed by a newline.
std::expected<std::string, std::string> hash_values(const std::vector<std::string>& values);

// The lines a result is compared as: the values themselves, or, when a threshold is set
// (non-zero) and the result has more values than it, the single line "N values hashing to H".
std::expected<std::vector<std::string>, std::string> comparison_lines(const std::vector<std::string>& values,
                                                                      std::size_t hash_threshold);

}  // namespace zoq_tools::sqllogictest
