// The interface of one table's rows: documents (ordered maps of field name to value) under
// caller-chosen numeric ids, with the whole-row, field, bulk and cursor reads that scans,
// filters, joins and data changes need. Implemented in SQLite and in memory.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zoq-core/types/value.h"
#include "zoq-storage/sqlite_error.h"

namespace zoq_storage::document_store {

using backend::StorageBackendError;
using backend::StorageResult;
using zoq_core::types::value::Value;

using DocId = std::uint64_t;
// A row: field names in ascending byte order.
using Document = zoq_core::types::value::ValueMap;
// A patch: Null removes the field, any other value sets it.
using FieldPatch = zoq_core::types::value::ValueMap;

// One step of a document path: a field of a map, or a zero-based position in a list.
struct PathSegment {
  enum class Kind : std::uint8_t { Field, Index };
  Kind kind = Kind::Field;
  std::string name;         // Field
  std::uint64_t index = 0;  // Index

  static PathSegment field(std::string name) { return {Kind::Field, std::move(name), 0}; }
  static PathSegment at(std::uint64_t index) { return {Kind::Index, {}, index}; }
};

// One document of a selective scan: its id and the requested fields' values in request
// order, Null where the document lacks the field.
using FieldRow = std::pair<DocId, std::vector<Value>>;

// Visitors are called once per requested id and answer true to go on, false to stop.
using OwnedFieldsVisitor = std::function<bool(DocId, std::vector<Value>)>;
// The references are valid only during the call.
using RefFieldsVisitor = std::function<bool(DocId, std::span<const Value* const>)>;
// `present` tells a missing document from one whose requested fields are all absent.
using PresenceFieldsVisitor = std::function<bool(DocId, bool present, std::span<const Value* const>)>;

// The documents read by `iter_all`, handed out in ascending id order.
class DocumentIterator {
 public:
  DocumentIterator() = default;
  explicit DocumentIterator(std::vector<std::pair<DocId, Document>> pairs) : pairs_(std::move(pairs)) {}

  std::optional<std::pair<DocId, Document>> next() {
    if (pos_ >= pairs_.size()) return std::nullopt;
    return std::move(pairs_[pos_++]);
  }
  std::size_t remaining() const { return pairs_.size() - pos_; }

 private:
  std::vector<std::pair<DocId, Document>> pairs_;
  std::size_t pos_ = 0;
};

// Writers (put, delete_doc, clear, patch_fields) need the store for the caller's sole use;
// readers may run side by side. Stores have no lock of their own.
class DocumentStore {
 public:
  virtual ~DocumentStore() = default;

  // Stores the document whole under the id, replacing any previous one.
  virtual StorageResult<void> put(DocId id, Document doc) = 0;
  virtual StorageResult<std::optional<Document>> get(DocId id) const = 0;
  virtual StorageResult<bool> contains_doc_id(DocId id) const = 0;
  // Deleting an id without a document changes nothing.
  virtual StorageResult<void> delete_doc(DocId id) = 0;
  virtual StorageResult<void> clear() = 0;
  // None when the document or the field is missing; a stored Null is Null.
  virtual StorageResult<std::optional<Value>> get_field(DocId id, std::string_view field) const = 0;
  // The smallest id whose document has the field equal to the value.
  virtual StorageResult<std::optional<DocId>> find_doc_id_by_field(std::string_view field,
                                                                   const Value& value) const = 0;
  // True when the document exists (see the implementations for an empty patch).
  virtual StorageResult<bool> patch_fields(DocId id, const FieldPatch& fields) = 0;
  virtual StorageResult<std::map<DocId, Document>> get_many(std::span<const DocId> ids) const = 0;
  virtual StorageResult<std::map<DocId, std::vector<Value>>> get_fields_multi(
      std::span<const DocId> ids, std::span<const std::string> fields) const = 0;
  virtual StorageResult<void> for_each_fields_multi(std::span<const DocId> ids, std::span<const std::string> fields,
                                                    const OwnedFieldsVisitor& visit) const = 0;
  virtual StorageResult<void> for_each_fields_multi_ref(std::span<const DocId> ids,
                                                        std::span<const std::string> fields,
                                                        const RefFieldsVisitor& visit) const = 0;
  virtual StorageResult<void> for_each_fields_multi_ref_with_presence(std::span<const DocId> ids,
                                                                      std::span<const std::string> fields,
                                                                      const PresenceFieldsVisitor& visit) const = 0;
  // Every distinct requested id, Null where the document or the field is missing.
  virtual StorageResult<std::map<DocId, Value>> get_fields_bulk(std::span<const DocId> ids,
                                                                std::string_view field) const = 0;
  virtual StorageResult<bool> has_value(std::string_view field, const Value& value) const = 0;
  // A missing field counts as Null; lists of unequal or zero length find nothing.
  virtual StorageResult<std::optional<DocId>> find_doc_id_by_fields(std::span<const std::string> fields,
                                                                    std::span<const Value> values) const = 0;
  virtual StorageResult<std::optional<Value>> eval_path(DocId id, std::span<const PathSegment> path) const = 0;
  virtual StorageResult<std::vector<DocId>> doc_ids() const = 0;
  // Cursor over the stored ids; `after` is exclusive.
  virtual StorageResult<std::optional<DocId>> next_doc_id(std::optional<DocId> after) const = 0;
  virtual StorageResult<std::vector<DocId>> next_doc_ids(std::optional<DocId> after, std::size_t limit) const = 0;
  // 0 for an empty store.
  virtual StorageResult<DocId> max_doc_id() const = 0;
  virtual StorageResult<std::size_t> len() const = 0;
  virtual StorageResult<bool> is_empty() const = 0;
  virtual StorageResult<DocumentIterator> iter_all() const = 0;
  virtual StorageResult<std::shared_ptr<DocumentStore>> snapshot() const = 0;

  // Field-selective reads, for callers that need a few columns of wide rows: the other
  // fields are not decoded. A requested field the document lacks is left out (get_selected)
  // or Null (scan_fields), as in the whole-row and multi-field reads. The defaults read whole
  // documents; stores that can skip undecoded members override them.
  //
  // The document with only the requested fields, or none when it is missing.
  virtual StorageResult<std::optional<Document>> get_selected(DocId id, std::span<const std::string> fields) const;
  // Up to `limit` documents with ids above `after` (all when none), ascending.
  virtual StorageResult<std::vector<FieldRow>> scan_fields(std::optional<DocId> after, std::size_t limit,
                                                           std::span<const std::string> fields) const;
  virtual StorageResult<std::unique_ptr<DocumentStore>> writable_snapshot() const = 0;
};

// The value at a path inside a document (a copy), or none. A field step over a list collects
// that field of every map element that has it.
std::optional<Value> eval_path_in_document(const Document& doc, std::span<const PathSegment> path);

}  // namespace zoq_storage::document_store
