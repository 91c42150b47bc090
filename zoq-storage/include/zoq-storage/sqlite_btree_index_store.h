// The persisted ordered indexes of the engine's tables: registrations, one entry per indexed
// document with its value in exact JSON, and repair marks. The store holds only the
// connection handle and decides nothing about which fields are indexed; multi-statement
// writes run in a savepoint of their own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zoq-core/types/value.h"
#include "zoq-storage/managed_connection.h"

namespace zoq_storage::sqlite::btree_index {

using connection::ManagedConnection;
using connection::SQLiteResult;
using zoq_core::types::value::Value;
using zoq_core::types::value::ValueMap;

using IndexEntries = std::vector<std::pair<std::uint64_t, Value>>;

class SQLiteBTreeIndexStore {
 public:
  explicit SQLiteBTreeIndexStore(ManagedConnection conn) : conn_(std::move(conn)) {}

  // None when the index is not persisted; else its entries in ascending document id.
  SQLiteResult<std::optional<IndexEntries>> load(std::string_view table, std::string_view field) const;
  SQLiteResult<std::vector<std::string>> fields(std::string_view table) const;
  SQLiteResult<std::vector<std::pair<std::string, std::string>>> repairs() const;
  SQLiteResult<void> clear_repair(std::string_view table, std::string_view field) const;
  // Each listed index is emptied, registered and refilled; one unit for all of them.
  SQLiteResult<void> replace_many(std::string_view table,
                                  const std::vector<std::pair<std::string, IndexEntries>>& indexes) const;
  SQLiteResult<void> repair(std::string_view table, std::string_view field, const std::vector<std::uint64_t>& stale,
                            const IndexEntries& entries) const;
  // After a document write: `values` is the document's new field set, or none when it was
  // deleted. Every registered index of the table gets the document's value, Null for a field
  // the document no longer has, so no entry outlives the value it recorded.
  SQLiteResult<void> apply_write(std::string_view table, std::uint64_t doc_id,
                                 const std::optional<ValueMap>& values) const;
  SQLiteResult<void> drop_index(std::string_view table, std::string_view field) const;
  // Empties every index of the table; registrations and repair marks stay.
  SQLiteResult<void> clear_table(std::string_view table) const;

 private:
  ManagedConnection conn_;
};

}  // namespace zoq_storage::sqlite::btree_index
