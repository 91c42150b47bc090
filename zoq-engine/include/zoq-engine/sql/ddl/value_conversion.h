// The conversion of a value to a column's declared type, through which every stored value
// passes (INSERT rows, assignments, defaults, referential SET actions, column type changes),
// the one text rendering of any value, and the bridge between values and JSON documents.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zoq-core/json/content.h"
#include "zoq-engine/engine.h"

namespace zoq_engine::sql::ddl {

using zoq_core::types::value::Value;
using ColumnType = zoq_sql::ast::ColumnType;
using JsonValue = zoq_core::json::Content;

// The fixed lower-case name of a column type in messages ("integer", "time with time zone").
std::string_view column_type_name(const ColumnType& type);

// The value converted to the declared type of `column` in `table`; an unknown table or column
// passes the value unchanged.
SQLResult<Value> coerce_to_column_type(Engine& engine, std::string_view table, std::string_view column, Value value);
SQLResult<Value> convert_value_to_column_type(Value value, const ColumnType& type);

// The text form of any value (Null is the empty text; lists and maps their compact JSON).
std::string value_to_text(const Value& value);
// t/true/y/yes/on/1 and f/false/n/no/off/0, any ASCII case, surrounding white space ignored.
std::optional<bool> parse_boolean_text(std::string_view text);
// Truncated toward zero; outside [-2^63, 2^63), NaN and infinities are refused.
SQLResult<Value> float_to_integer(double x);
// What the vector index of a VECTOR or TENSOR column receives for the value (none for Null).
SQLResult<std::vector<std::vector<float>>> index_vectors_for_type(const Value& value, const ColumnType& type);
// Converts the column's stored value in every row to the new type; runs inside the caller's
// transaction, which undoes the rows already rewritten when a later one fails.
SQLResult<void> rewrite_column_values_to_type(Engine& engine, std::string_view table, std::string_view column,
                                              const ColumnType& type);

// ---- JSON ----

// Value to JSON document: text that parses as JSON becomes that document; bytes their lossy
// UTF-8 text; temporals their SQL text; decimals a float when they have one. Never fails.
JsonValue core_value_to_json(const Value& value);
// JSON document to value: integers below 2^63 as Int, other numbers as Decimal (Float when no
// decimal holds them), tagged temporal objects as Temporal, other objects as Map.
Value json_to_core_value(JsonValue json);
// A JSON table function's argument: text must parse ("{function}: invalid JSON: {}").
SQLResult<JsonValue> json_table_arg(const Value& value, std::string_view function);
// A JSON table function's cell: Null for null, otherwise the text of the value (strings
// without their quotes).
Value json_table_value_to_text(const JsonValue& json);

}  // namespace zoq_engine::sql::ddl
