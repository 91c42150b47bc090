// The decimal's own stored JSON record, {"$zoq_type":"decimal","value":"-12.340"}: the SQL
// text with its scale kept, so a written decimal reads back with the same scale.
#pragma once

#include <string>
#include <string_view>

#include "zoq-core/json/codec.h"
#include "zoq-core/types/decimal.h"

namespace zoq_core::types::decimal {

// Appends the compact record. Never fails.
void serialize(const DecimalValue& v, std::string& out);
void write_json(json::Writer& w, const DecimalValue& v);

// Reads the record: an object (members in any order, other members ignored) or an array of
// the tag and the value text. Refuses another tag with "not a decimal value" and a text that
// is no decimal with "invalid decimal value".
json::JsonResult<DecimalValue> deserialize(std::string_view text);
json::JsonResult<DecimalValue> deserialize_tree(const json::Content& tree);
json::JsonStatus read_json(json::Reader& r, DecimalValue& out);
json::JsonStatus read_json(json::ContentReader& r, DecimalValue& out);

}  // namespace zoq_core::types::decimal

namespace zoq_core::json {

template <>
struct Codec<types::decimal::DecimalValue> {
  template <class Src>
  static JsonStatus read(Src& src, types::decimal::DecimalValue& out) {
    return types::decimal::read_json(src, out);
  }
  static void write(Writer& w, const types::decimal::DecimalValue& v) { types::decimal::write_json(w, v); }
};

}  // namespace zoq_core::json
