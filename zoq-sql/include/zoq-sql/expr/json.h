// The JSON document layer of the function library: reading JSON text into a document, and the
// two mappings between engine values and documents. Documents are zoq_core::json::Content trees
// whose objects keep unique keys in ascending byte order (parse_json and value_to_json keep
// that invariant; code that builds objects itself must too).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "zoq-core/json/content.h"
#include "zoq-core/types/value.h"
#include "zoq-sql/error.h"

namespace zoq_sql::expr::json {

using JsonValue = zoq_core::json::Content;
using zoq_core::types::value::Value;
using zoq_sql::error::SQLResult;

// One document; white space around it allowed. Numbers without fraction or exponent are
// integers when they fit (unsigned when not negative), others doubles; a key given twice keeps
// its last value. Faults: TypeMismatch "invalid JSON: {}" with the reader's description, which
// ends in the line and column (nesting 128 deep is such a fault).
SQLResult<JsonValue> parse_json(std::string_view text);

// Value to document: Int as an integer, finite Float as a double (NaN, Infinity, -Infinity as
// strings), Str as the array or object it holds when it reads as one and otherwise as a string,
// Bytes as "0x" and hex, Temporal as its SQL text, Decimal as a double when it has a finite one
// (else its text), List as array, Map as object. Never fails.
JsonValue value_to_json(const Value& v);

// Document to value: integers up to 2^63-1 as Int, other numbers as Decimal when their shortest
// text reads as one (else Float), objects in the tagged temporal form as Temporal, other
// objects as Map. Never fails.
Value json_to_value(const JsonValue& doc);

// The compact text of a document (no white space).
std::string json_to_text(const JsonValue& doc);

// The `-` operator's JSON form over the two operands: declined (none) when the first is neither
// a List nor a Map, so that subtraction goes on with arithmetic.
SQLResult<std::optional<Value>> json_delete(std::span<const Value> args);

// The `||` operator's JSON form over the two operands (exactly 2, else "json_concat takes 2
// args"): declined (none) when neither is a List or a Map, so that `||` goes on as text
// concatenation; otherwise arrays are joined, objects merged (the right one winning) and any
// other pair made a two-element array.
SQLResult<std::optional<Value>> json_concat(std::span<const Value> args);

}  // namespace zoq_sql::expr::json
