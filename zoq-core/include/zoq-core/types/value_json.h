// The JSON form of engine values: the plain JSON kinds stand for themselves, and byte strings,
// decimals and temporals become objects tagged by a "$zoq_type" member. Expression literals,
// catalog statistics, graph properties, document bodies and aggregate spill records are
// stored in this form.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zoq-core/json/codec.h"
#include "zoq-core/types/value.h"

namespace zoq_core::types::value {

// ---- Writing (compact) ----

// Appends the value. Fails only when the hexadecimal text of a byte string cannot be
// reserved; the buffer may then hold a partial value.
json::JsonStatus write_value_json(std::string& out, const Value& v);
json::JsonStatus write_value_json(json::Writer& w, const Value& v);
json::JsonResult<std::string> value_to_json(const Value& v);
json::JsonResult<std::string> values_to_json(std::span<const Value> values);
json::JsonResult<std::string> value_map_to_json(const ValueMap& map);

// ---- Reading ----

// One value; only white space may surround it.
json::JsonResult<Value> value_from_json(std::string_view text);
json::JsonResult<Value> value_from_json_bytes(std::span<const std::uint8_t> bytes);
// From an already parsed JSON tree.
json::JsonResult<Value> value_from_content(const json::Content& tree);
// A JSON array, each element read as a value.
json::JsonResult<ValueList> values_from_json(std::string_view text);
// A JSON object, each member's value read as a value; the object itself is never taken for a
// tagged one.
json::JsonResult<ValueMap> value_map_from_json(std::string_view text);

// The value at the reader's current position (the building blocks of the codecs below).
json::JsonStatus read_value_json(json::Reader& r, Value& out);
json::JsonStatus read_value_json(json::ContentReader& r, Value& out);
json::JsonStatus read_values_json(json::Reader& r, ValueList& out);
json::JsonStatus read_values_json(json::ContentReader& r, ValueList& out);

// Decodes the object `map` whose "$zoq_type" member holds `tag`: the tagged value, nothing when
// the object does not fit the tag's shape (it then stays a map), or the message of an
// allocation failure.
std::expected<std::optional<Value>, std::string> value_from_tagged_map(std::string_view tag, const ValueMap& map);

// ---- Sort keys of ordered aggregates ----

// A key value and its descending flag; JSON [value, true|false].
using SortKey = std::pair<Value, bool>;

json::JsonResult<std::string> sort_keys_to_json(std::span<const SortKey> keys);
json::JsonResult<std::vector<SortKey>> sort_keys_from_json(std::string_view text);

}  // namespace zoq_core::types::value

namespace zoq_core::json {

// Values inside records. Writing fails only when memory for a byte string's hexadecimal text
// runs out; like the output buffer's own growth, that surfaces as std::bad_alloc here (use
// write_value_json to get it as an error value).
template <>
struct Codec<types::value::Value> {
  template <class Src>
  static JsonStatus read(Src& src, types::value::Value& out) {
    return types::value::read_value_json(src, out);
  }
  static void write(Writer& w, const types::value::Value& v);
};

// Lists of values grow with the reading rules of the value form.
template <>
struct Codec<types::value::ValueList> {
  template <class Src>
  static JsonStatus read(Src& src, types::value::ValueList& out) {
    return types::value::read_values_json(src, out);
  }
  static void write(Writer& w, const types::value::ValueList& v);
};

}  // namespace zoq_core::json
