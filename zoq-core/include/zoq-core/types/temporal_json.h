// The stored JSON form of a temporal value, {"$zoq_type":"date","days":365}: written with the
// tag first and read with the tag anywhere, or as an array ["date",365]. The document store,
// its B-tree index entries and spill files hold temporals in this form, and the engine value's
// JSON form embeds exactly the same bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "zoq-core/json/codec.h"
#include "zoq-core/types/temporal.h"

namespace zoq_core::types::temporal {

// Appends the compact object to a JSON buffer. Never fails.
void serialize(const TemporalValue& v, std::string& out);
// Writes the object as the next value of a writer (an array element or an object member).
void write_json(json::Writer& w, const TemporalValue& v);

// Reads one temporal from the reader's current position and leaves it just after the value.
json::JsonResult<TemporalValue> deserialize(json::Reader& r);
// Reads the JSON value at the start of the text (or bytes); what follows it is the caller's
// and is not examined.
json::JsonResult<TemporalValue> deserialize(std::string_view text);
json::JsonResult<TemporalValue> deserialize(std::span<const std::uint8_t> bytes);
// From an already parsed JSON tree: the same shapes as from text.
json::JsonResult<TemporalValue> deserialize_tree(const json::Content& tree);
// From buffered content held back by an enclosing reader: as from a tree, and the tag may
// also be the kind's index (0 date ... 5 interval).
json::JsonResult<TemporalValue> deserialize_buffered(const json::Content& content);
json::JsonStatus read_json(json::Reader& r, TemporalValue& out);
json::JsonStatus read_json(json::ContentReader& r, TemporalValue& out);

}  // namespace zoq_core::types::temporal

namespace zoq_core::json {

// Records hold temporals in the stored form; inside buffered content the tag may be an index.
template <>
struct Codec<types::temporal::TemporalValue> {
  template <class Src>
  static JsonStatus read(Src& src, types::temporal::TemporalValue& out) {
    return types::temporal::read_json(src, out);
  }
  static void write(Writer& w, const types::temporal::TemporalValue& v) { types::temporal::write_json(w, v); }
};

}  // namespace zoq_core::json
