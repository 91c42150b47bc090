// The document operations under the JSON functions and operators: path arguments, walking,
// setting, inserting and deleting by path, merging and deleting for || and -, removing nulls,
// key tests, containment, and the SQL/JSON path subset (selection, comparison, match).
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zoq-sql/expr/json.h"
#include "zoq-sql/expr/json_path.h"

namespace zoq_sql::expr::json {

// ---- Document reading shared by the functions ----

// The text form of a value read as JSON.
SQLResult<JsonValue> document_arg(const Value& v);

// ---- Paths and edits ----

// The steps of a path argument: a text such as {a,b,0} or a list of values.
SQLResult<std::vector<std::string>> path_arg(const Value& v);

// A step as an index into an array of `length` elements; negative counts from the end.
std::optional<std::size_t> json_array_index(std::size_t length, std::string_view step);

// The value at the steps after the document (arguments: document, step, ...); text mode gives
// strings without quotes and other values as compact JSON text.
SQLResult<Value> json_extract_path(std::span<const Value> args, bool text_mode);

// Sets the new value at the path, creating missing members (and array tails at the last step)
// when `create` is on; tells whether it was set. Refuses to nest the document deeper than the
// reader would read back.
SQLResult<bool> json_set_path(JsonValue& target, std::span<const std::string> steps, JsonValue value, bool create);

// Inserts the new value before (or after) the addressed array element, or as a new member;
// tells whether it was inserted.
bool json_insert_path(JsonValue& target, std::span<const std::string> steps, JsonValue value, bool insert_after);

// The document (first argument as a value) without the addressed member or element.
SQLResult<Value> json_delete_path(std::span<const Value> args);

// Removes object members holding null, throughout the document.
void strip_nulls(JsonValue& doc);

SQLResult<Value> json_has_key(std::span<const Value> args);
SQLResult<Value> json_has_keys(std::span<const Value> args, bool all);
bool json_contains_value(const JsonValue& container, const JsonValue& candidate);
SQLResult<Value> json_contained_by(std::span<const Value> args);
SQLResult<Value> jsonb_insert(std::span<const Value> args);

// The new value of jsonb_set and jsonb_insert: the text read as JSON, else a string of it.
JsonValue new_value_arg(const Value& v);
// A flag argument: a Bool itself, else its text equal to "true" in any letter case.
bool flag_arg(const Value& v);

// ---- JSON path queries ----

struct JsonPathComparison {
  std::string left;
  std::string op;
  std::string right;
};

// Trimmed, without a leading "strict " or "lax ".
std::string normalize_jsonpath(std::string_view text);
SQLResult<std::vector<JsonValue>> jsonpath_select(const JsonValue& doc, std::string_view path);
std::optional<JsonPathComparison> split_jsonpath_comparison(std::string_view text);
SQLResult<JsonValue> parse_jsonpath_literal(std::string_view text);
bool compare_jsonpath_values(const JsonValue& v, const JsonValue& literal, std::string_view op);
bool compare_ordering(std::strong_ordering ord, std::string_view op);

// jsonpath_exists / jsonb_path_exists over the SQL arguments.
SQLResult<Value> jsonpath_exists(std::span<const Value> args);

}  // namespace zoq_sql::expr::json
