// The document store that keeps one engine table's rows in the database file: one JSON body
// per document in `_documents` (keyed by table name and id), field payloads the body cannot
// carry in `_document_blobs`. Holds only the table name and the connection handle; all state
// is in the database, so copies and snapshots are cheap and see the same rows.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "zoq-storage/document_store.h"
#include "zoq-storage/managed_connection.h"

namespace zoq_storage::sqlite::document_store {

using connection::Connection;
using connection::ManagedConnection;
using connection::SQLiteResult;
using zoq_storage::document_store::DocId;
using zoq_storage::document_store::Document;
using zoq_storage::document_store::DocumentIterator;
using zoq_storage::document_store::DocumentStore;
using zoq_storage::document_store::FieldPatch;
using zoq_storage::document_store::FieldRow;
using zoq_storage::document_store::OwnedFieldsVisitor;
using zoq_storage::document_store::PathSegment;
using zoq_storage::document_store::PresenceFieldsVisitor;
using zoq_storage::document_store::RefFieldsVisitor;
using zoq_storage::document_store::StorageResult;
using zoq_storage::document_store::Value;

// The JSON path of a top-level field for SQLite's JSON functions: $.name for plain ASCII
// identifiers, otherwise $."name" with the name's quotation marks written as \u0022 (SQLite
// ends a quoted path label at the first quotation mark, escaped or not).
std::string sqlite_json_path(std::string_view field);

class SQLiteDocumentStore final : public DocumentStore {
 public:
  SQLiteDocumentStore(std::string table, ManagedConnection conn) : table_(std::move(table)), conn_(std::move(conn)) {}

  const std::string& table_name() const { return table_; }

  // Each write is one unit: it runs in a savepoint of its own, which nests in the session
  // transaction when one is active and is its own transaction otherwise.
  StorageResult<void> put(DocId id, Document doc) override;
  StorageResult<std::optional<Document>> get(DocId id) const override;
  StorageResult<bool> contains_doc_id(DocId id) const override;
  StorageResult<void> delete_doc(DocId id) override;
  StorageResult<void> clear() override;
  StorageResult<std::optional<Value>> get_field(DocId id, std::string_view field) const override;
  // Bool, Int, finite Float and Str are matched by SQLite's comparison on the stored JSON;
  // every other kind by reading each document's field and comparing engine values.
  StorageResult<std::optional<DocId>> find_doc_id_by_field(std::string_view field, const Value& value) const override;
  // An empty patch answers true without looking.
  StorageResult<bool> patch_fields(DocId id, const FieldPatch& fields) override;
  StorageResult<std::map<DocId, Document>> get_many(std::span<const DocId> ids) const override;
  // No field names: an empty map.
  StorageResult<std::map<DocId, std::vector<Value>>> get_fields_multi(
      std::span<const DocId> ids, std::span<const std::string> fields) const override;
  // A repeated id receives its values at the first occurrence and Nulls after.
  StorageResult<void> for_each_fields_multi(std::span<const DocId> ids, std::span<const std::string> fields,
                                            const OwnedFieldsVisitor& visit) const override;
  StorageResult<void> for_each_fields_multi_ref(std::span<const DocId> ids, std::span<const std::string> fields,
                                                const RefFieldsVisitor& visit) const override;
  StorageResult<void> for_each_fields_multi_ref_with_presence(std::span<const DocId> ids,
                                                              std::span<const std::string> fields,
                                                              const PresenceFieldsVisitor& visit) const override;
  StorageResult<std::map<DocId, Value>> get_fields_bulk(std::span<const DocId> ids,
                                                        std::string_view field) const override;
  StorageResult<bool> has_value(std::string_view field, const Value& value) const override;
  StorageResult<std::optional<DocId>> find_doc_id_by_fields(std::span<const std::string> fields,
                                                            std::span<const Value> values) const override;
  StorageResult<std::optional<Value>> eval_path(DocId id, std::span<const PathSegment> path) const override;
  StorageResult<std::vector<DocId>> doc_ids() const override;
  StorageResult<std::optional<DocId>> next_doc_id(std::optional<DocId> after) const override;
  StorageResult<std::vector<DocId>> next_doc_ids(std::optional<DocId> after, std::size_t limit) const override;
  StorageResult<DocId> max_doc_id() const override;
  StorageResult<std::size_t> len() const override;
  StorageResult<bool> is_empty() const override;
  StorageResult<DocumentIterator> iter_all() const override;
  // Another store over the same table and connection: it copies no rows.
  StorageResult<std::shared_ptr<DocumentStore>> snapshot() const override;
  // Always "writable document-store snapshots are not supported by this backend".
  StorageResult<std::unique_ptr<DocumentStore>> writable_snapshot() const override;
  // Only the requested members of each body are decoded and only their blobs loaded.
  StorageResult<std::optional<Document>> get_selected(DocId id, std::span<const std::string> fields) const override;
  // One ordered range read of ids and bodies.
  StorageResult<std::vector<FieldRow>> scan_fields(std::optional<DocId> after, std::size_t limit,
                                                   std::span<const std::string> fields) const override;

  // Statement bodies shared by the operations above.
  SQLiteResult<void> put_inner(DocId id, Document doc) const;
  SQLiteResult<std::optional<Document>> get_inner(DocId id) const;
  SQLiteResult<bool> patch_fields_inner(DocId id, const FieldPatch& fields) const;
  SQLiteResult<std::optional<Value>> get_field_inner(DocId id, std::string_view field) const;
  SQLiteResult<std::optional<DocId>> find_doc_id_by_field_inner(std::string_view field, const Value& value) const;

 private:
  // Point: one keyed lookup per id (a few ids); Range: the ids' span of the table in one
  // ordered read (ids that fill most of it); Batched: IN lists of kDocIdBatch ids; Scan: the
  // whole table (a sparse request for at least half of it).
  enum class ReadPlan : std::uint8_t { Point, Range, Batched, Scan };
  SQLiteResult<ReadPlan> choose_plan(std::span<const DocId> sorted_ids) const;
  // Hands (id, body) of every requested row that exists to `row`, by the chosen plan.
  template <class RowReader>
  SQLiteResult<void> read_rows(std::span<const DocId> ids, RowReader&& row) const;
  SQLiteResult<std::map<DocId, std::vector<Value>>> fields_multi(std::span<const DocId> ids,
                                                                 std::span<const std::string> fields) const;

  std::string table_;
  ManagedConnection conn_;
};

// One scalar matched inside SQLite: the smallest id whose field at `path` equals it.
SQLiteResult<std::optional<DocId>> find_doc_id_by_scalar(Connection& conn, std::string_view table,
                                                         std::string_view path,
                                                         const std::variant<std::string, double, std::int64_t>& scalar);

}  // namespace zoq_storage::sqlite::document_store
