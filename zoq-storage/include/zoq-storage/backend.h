// The interface through which the engine core reaches persistent storage, and its SQLite
// implementation. Everything the backend hands out shares one ManagedConnection, so a
// session transaction begun here covers every store of every table.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "zoq-analysis/analyzer.h"
#include "zoq-core/types/value.h"
#include "zoq-storage/document_store.h"
#include "zoq-storage/inverted_index/contract.h"
#include "zoq-storage/managed_connection.h"
#include "zoq-storage/sqlite_error.h"
#include "zoq-storage/vector_index/config/hnsw.h"
#include "zoq-storage/vector_index/config/ivf.h"
#include "zoq-storage/vector_index/vector_index.h"

namespace zoq_storage::backend {

using BTreeEntries = std::vector<std::pair<std::uint64_t, zoq_core::types::value::Value>>;

// The approximate index method of a vector field with its parameters; a field without one
// gets the exact index.
using VectorIndexMethod = std::variant<vector_index::config::hnsw::HNSWIndexParams,
                                       vector_index::config::ivf::IVFIndexParams>;

// The full-text and vector index stores join this interface after `document_store`, in their
// fixed places, as those stores land.
class PersistentStorageBackend {
 public:
  virtual ~PersistentStorageBackend() = default;

  // The documents of one table.
  virtual std::unique_ptr<document_store::DocumentStore> document_store(std::string_view table) const = 0;
  // A new full-text index of one table with `analyzer` as its default and no field bindings.
  virtual std::unique_ptr<::zoq_storage::inverted_index::contract::InvertedIndex> inverted_index(
      std::string_view table, zoq_analysis::analyzer::Analyzer analyzer) const = 0;
  // The vector index of one field, built over the stored data without writing anything;
  // `exists` says whether the index was declared before (its persisted state is reused).
  virtual StorageResult<std::unique_ptr<vector_index::VectorIndex>> vector_index(
      std::string_view table, std::string_view field, std::uint32_t dimensions,
      const std::optional<VectorIndexMethod>& method, bool exists) const = 0;
  // Removes the persisted cluster and graph data of one vector field (its vectors stay).
  virtual StorageResult<void> drop_vector_index_metadata(std::string_view table, std::string_view field) const = 0;
  virtual bool persists_btree_indexes() const = 0;
  // Persisted ordered indexes: none when the index is not persisted.
  virtual StorageResult<std::optional<BTreeEntries>> load_btree_index(std::string_view table,
                                                                      std::string_view field) const = 0;
  virtual StorageResult<std::vector<std::string>> btree_index_fields(std::string_view table) const = 0;
  virtual StorageResult<std::vector<std::pair<std::string, std::string>>> btree_index_repairs() const = 0;
  virtual StorageResult<void> clear_btree_index_repair(std::string_view table, std::string_view field) const = 0;
  virtual StorageResult<void> replace_btree_index(std::string_view table, std::string_view field,
                                                  BTreeEntries entries) const = 0;
  virtual StorageResult<void> repair_btree_index(std::string_view table, std::string_view field,
                                                 const std::vector<std::uint64_t>& stale,
                                                 const BTreeEntries& entries) const = 0;
  virtual StorageResult<void> replace_btree_indexes(
      std::string_view table, const std::vector<std::pair<std::string, BTreeEntries>>& indexes) const = 0;
  // After a document write (`values`: its new fields) or delete (none).
  virtual StorageResult<void> apply_btree_index_write(
      std::string_view table, std::uint64_t doc_id,
      const std::optional<zoq_core::types::value::ValueMap>& values) const = 0;
  virtual StorageResult<void> drop_btree_index(std::string_view table, std::string_view field) const = 0;
  virtual StorageResult<void> clear_btree_indexes(std::string_view table) const = 0;
  // Session transaction: the write lock at once, or a read transaction whose snapshot is
  // fixed by its first statement.
  virtual StorageResult<void> begin_transaction() const = 0;
  virtual StorageResult<void> begin_read_transaction() const = 0;
  // Commits; a transaction aborted by an earlier failure is rolled back and reported instead.
  virtual StorageResult<void> commit_transaction() const = 0;
  virtual StorageResult<void> rollback_transaction() const = 0;
  virtual StorageResult<void> savepoint(std::string_view name) const = 0;
  virtual StorageResult<void> release_savepoint(std::string_view name) const = 0;
  virtual StorageResult<void> rollback_to_savepoint(std::string_view name) const = 0;
};

class SQLiteStorageBackend final : public PersistentStorageBackend {
 public:
  explicit SQLiteStorageBackend(sqlite::connection::ManagedConnection connection)
      : connection_(std::move(connection)) {}

  std::unique_ptr<document_store::DocumentStore> document_store(std::string_view table) const override;
  // A SQLiteInvertedIndex over this backend's connection; it never fails.
  std::unique_ptr<::zoq_storage::inverted_index::contract::InvertedIndex> inverted_index(
      std::string_view table, zoq_analysis::analyzer::Analyzer analyzer) const override;
  StorageResult<std::unique_ptr<vector_index::VectorIndex>> vector_index(
      std::string_view table, std::string_view field, std::uint32_t dimensions,
      const std::optional<VectorIndexMethod>& method, bool exists) const override;
  StorageResult<void> drop_vector_index_metadata(std::string_view table, std::string_view field) const override;
  // This backend keeps ordered indexes in the database.
  bool persists_btree_indexes() const override { return true; }
  StorageResult<std::optional<BTreeEntries>> load_btree_index(std::string_view table,
                                                              std::string_view field) const override;
  StorageResult<std::vector<std::string>> btree_index_fields(std::string_view table) const override;
  StorageResult<std::vector<std::pair<std::string, std::string>>> btree_index_repairs() const override;
  StorageResult<void> clear_btree_index_repair(std::string_view table, std::string_view field) const override;
  StorageResult<void> replace_btree_index(std::string_view table, std::string_view field,
                                          BTreeEntries entries) const override;
  StorageResult<void> repair_btree_index(std::string_view table, std::string_view field,
                                         const std::vector<std::uint64_t>& stale,
                                         const BTreeEntries& entries) const override;
  StorageResult<void> replace_btree_indexes(
      std::string_view table, const std::vector<std::pair<std::string, BTreeEntries>>& indexes) const override;
  StorageResult<void> apply_btree_index_write(
      std::string_view table, std::uint64_t doc_id,
      const std::optional<zoq_core::types::value::ValueMap>& values) const override;
  StorageResult<void> drop_btree_index(std::string_view table, std::string_view field) const override;
  StorageResult<void> clear_btree_indexes(std::string_view table) const override;
  StorageResult<void> begin_transaction() const override;
  StorageResult<void> begin_read_transaction() const override;
  StorageResult<void> commit_transaction() const override;
  StorageResult<void> rollback_transaction() const override;
  StorageResult<void> savepoint(std::string_view name) const override;
  StorageResult<void> release_savepoint(std::string_view name) const override;
  StorageResult<void> rollback_to_savepoint(std::string_view name) const override;

  const sqlite::connection::ManagedConnection& connection() const { return connection_; }

 private:
  sqlite::connection::ManagedConnection connection_;
};

}  // namespace zoq_storage::backend
