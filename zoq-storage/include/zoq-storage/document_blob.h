// The side table of field payloads the JSON body does not carry itself (`_document_blobs`):
// the markers that stand in the body in their place, the payload layouts, and how markers
// are turned back into values on reading. Every read is checked: a marker naming another
// field, a missing row or a payload of the wrong shape is a corrupt-blob error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "zoq-core/types/value.h"
#include "zoq-storage/connection.h"
#include "zoq-storage/sqlite_error.h"

namespace zoq_storage::sqlite::document_store::blob {

using connection::Connection;
using connection::SQLiteResult;
using zoq_core::types::value::Value;
using zoq_core::types::value::ValueMap;

inline constexpr std::string_view kBlobTable = "_document_blobs";
inline constexpr std::string_view kF64List = "f64_list";
inline constexpr std::string_view kF64Tensor = "f64_tensor";
inline constexpr std::string_view kTypedJsonV1 = "typed_json_v1";

enum class BlobMarkerKind : std::uint8_t { DocumentBlob, F64List, F64Tensor, TypedJsonV1 };

struct BlobMarker {
  BlobMarkerKind kind = BlobMarkerKind::DocumentBlob;
  std::string field;  // the field the marker says its blob belongs to
};

// {"$zoq_type":"document_blob","field":F}
Value blob_marker(std::string_view field);
// {"$zoq_type":"value_blob","encoding":E,"field":F}
Value value_blob_marker(std::string_view field, std::string_view encoding);
std::optional<BlobMarker> blob_marker_info(const Value& v);

SQLiteResult<void> upsert_document_blob(Connection& conn, std::string_view table, std::uint64_t doc_id,
                                        std::string_view field, std::string_view payload);
SQLiteResult<void> delete_document_blob(Connection& conn, std::string_view table, std::uint64_t doc_id,
                                        std::string_view field);
SQLiteResult<Value> load_marked_document_blob(Connection& conn, std::string_view table, std::uint64_t doc_id,
                                              std::string_view field, const BlobMarker& marker);
// Replaces every top-level marker of the document by its value.
SQLiteResult<void> hydrate_document_blobs(Connection& conn, std::string_view table, std::uint64_t doc_id,
                                          ValueMap& doc);
// Takes the field out of the document, its blob loaded when it is a marker.
SQLiteResult<std::optional<Value>> take_requested_field(Connection& conn, std::string_view table,
                                                        std::uint64_t doc_id, ValueMap& doc, std::string_view field);
// One member read with SQLite's JSON functions: its json_type (none when absent) and its
// exact JSON text.
SQLiteResult<std::optional<Value>> decode_json_field_value(Connection& conn, std::string_view table,
                                                           std::uint64_t doc_id, std::string_view field,
                                                           const std::optional<std::string>& json_type,
                                                           std::string_view json_text);

// Payload decoders; none when the bytes do not have the layout.
std::optional<Value> decode_f64_list_blob(std::string_view bytes);
std::optional<Value> decode_f64_tensor_blob(std::string_view bytes);

}  // namespace zoq_storage::sqlite::document_store::blob
