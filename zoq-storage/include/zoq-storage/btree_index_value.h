// The persisted form of a B-tree index entry's value (the `value_json` column): an exact
// mirror of the engine value, adjacently tagged by "type" with capitalised variant names, so
// that every float keeps its bits.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "zoq-storage/sqlite_error.h"
#include "zoq-storage/stored_value_mirror.h"

namespace zoq_storage::sqlite::btree_index {

struct BTreeValueTag {
  static constexpr std::string_view key = "type";
  static constexpr std::array<std::string_view, 10> names{"Null", "Bool",    "Int",     "Float", "Str",
                                                          "Bytes", "Temporal", "Decimal", "List",  "Map"};
};

using StoredValue = stored_value::BasicStoredValue<BTreeValueTag>;
using zoq_core::types::value::Value;

// The compact JSON text of the value's StoredValue.
connection::SQLiteResult<std::string> encode_value(const Value& v);
// A `value_json` text back to its value; a text that breaks the form is a serialization error
// carrying the reader's message.
connection::SQLiteResult<Value> decode_value(std::string_view text);

}  // namespace zoq_storage::sqlite::btree_index
