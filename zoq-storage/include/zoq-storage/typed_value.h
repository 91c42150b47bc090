// How a document's fields are stored: which values go into the JSON body as they are, which
// go to a blob row (raw bytes, packed float lists and matrices, and the exact-typed JSON form
// of values the plain body would misread), and how a body is read back into a document.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zoq-core/json/content.h"
#include "zoq-core/types/value.h"
#include "zoq-storage/sqlite_error.h"
#include "zoq-storage/stored_value_mirror.h"

namespace zoq_storage::sqlite::document_store::typed_value {

using connection::SQLiteResult;
using zoq_core::types::value::Value;
using zoq_core::types::value::ValueMap;

struct TypedValueTag {
  static constexpr std::string_view key = "kind";
  static constexpr std::array<std::string_view, 10> names{"null",     "bool",    "int",  "float_bits", "str",
                                                          "bytes",    "temporal", "decimal", "list", "map"};
};

// The exact-typed form held in "typed_json_v1" blobs.
using StoredValue = stored_value::BasicStoredValue<TypedValueTag>;

// Deepest list/map nesting a stored field may have: deeper values could be written but not
// read back by the JSON reader, so they are refused when written.
inline constexpr std::size_t kMaxStoredNesting = 63;

// One field as stored: the value written into the body, and the blob payload when the field
// lives in `_document_blobs`.
struct EncodedField {
  Value body;
  std::optional<std::string> payload;
};

struct EncodedDocument {
  ValueMap body;
  std::vector<std::pair<std::string, std::string>> blobs;  // (field name, payload), field order
};

SQLiteResult<EncodedField> encode_stored_value(std::string_view field, Value v);
SQLiteResult<EncodedDocument> encode_document_blobs(ValueMap doc);
// The "typed_json_v1" marker and the StoredValue JSON bytes.
SQLiteResult<EncodedField> encode_typed_value(std::string_view field, const Value& v);
bool value_requires_typed_encoding(const Value& v);
// The "f64_tensor" payload of a rectangular list of lists of finite floats (at least 32
// elements), or none when the value is not one.
SQLiteResult<std::optional<std::string>> encode_f64_tensor_blob(const Value::List& rows);
SQLiteResult<std::optional<std::string>> encode_f64_list_blob(const Value::List& items);

// The body text back to a document, markers still in place.
SQLiteResult<ValueMap> decode_legacy_document_body(std::string_view body);
SQLiteResult<Value> decode_legacy_json_value(const zoq_core::json::Content& json);

// The member names a selective read decodes, each with a slot (its rank among the distinct
// names). Holds views of the caller's names, which must outlive it.
class FieldPick {
 public:
  explicit FieldPick(std::span<const std::string> names);
  std::optional<std::size_t> slot(std::string_view name) const;
  bool contains(std::string_view name) const { return slot(name).has_value(); }
  std::string_view name(std::size_t slot) const { return names_[slot]; }
  std::size_t size() const { return names_.size(); }

 private:
  std::vector<std::string_view> names_;  // ascending, unique
};

// The picked members of a body by slot, none where the body lacks one, markers still in
// place: every other member is passed over without building a value. Each picked member reads
// back exactly as the whole-body decode reads it; a body the whole decode refuses for its
// syntax or shape is refused with its error.
SQLiteResult<std::vector<std::optional<Value>>> decode_picked_members(std::string_view body, const FieldPick& pick);
// The same members as a document.
SQLiteResult<ValueMap> decode_document_fields(std::string_view body, const FieldPick& pick);

}  // namespace zoq_storage::sqlite::document_store::typed_value
