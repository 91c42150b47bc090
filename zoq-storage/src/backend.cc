#include "zoq-storage/backend.h"

#include "zoq-storage/sqlite/inverted_index/sqlite_inverted_index.h"
#include "zoq-storage/sqlite_btree_index_store.h"
#include "zoq-storage/sqlite_document_store.h"
#include "zoq-storage/sqlite/vector_index/brute_force.h"
#include "zoq-storage/sqlite/vector_index/hnsw/sqlite_hnsw_index.h"
#include "zoq-storage/sqlite/vector_index/hnsw/writing.h"
#include "zoq-storage/sqlite/vector_index/ivf/sqlite_ivf_index.h"
#include "zoq-storage/sqlite/vector_index/ivf/writing.h"

namespace zoq_storage::backend {

namespace {

template <class T>
StorageResult<T> lift(sqlite::connection::SQLiteResult<T>&& result) {
  if (!result) return std::unexpected(StorageBackendError(std::move(result.error())));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

}  // namespace

std::unique_ptr<document_store::DocumentStore> SQLiteStorageBackend::document_store(std::string_view table) const {
  return std::make_unique<sqlite::document_store::SQLiteDocumentStore>(std::string(table), connection_);
}

std::unique_ptr<::zoq_storage::inverted_index::contract::InvertedIndex> SQLiteStorageBackend::inverted_index(
    std::string_view table, zoq_analysis::analyzer::Analyzer analyzer) const {
  return std::make_unique<sqlite::inverted_index::SQLiteInvertedIndex>(connection_, std::string(table),
                                                                       std::move(analyzer));
}

StorageResult<std::unique_ptr<vector_index::VectorIndex>> SQLiteStorageBackend::vector_index(
    std::string_view table, std::string_view field, std::uint32_t dimensions,
    const std::optional<VectorIndexMethod>& method, bool exists) const {
  using sqlite::vector_index::brute_force::SQLiteVectorIndex;
  SQLiteVectorIndex vectors(connection_, std::string(table), std::string(field), dimensions);
  if (!method) return std::make_unique<SQLiteVectorIndex>(std::move(vectors));
  if (const auto* ivf = std::get_if<vector_index::config::ivf::IVFIndexParams>(&*method)) {
    auto params = ivf->validate();
    if (!params) return std::unexpected(std::move(params.error()));
    return std::make_unique<sqlite::vector_index::ivf::SQLiteIVFIndex>(std::move(vectors), *params);
  }
  auto params = std::get<vector_index::config::hnsw::HNSWIndexParams>(*method).validate();
  if (!params) return std::unexpected(std::move(params.error()));
  // A reopened index must find its stored graph description matching what the catalog says;
  // the graph itself loads on first use.
  auto index = std::make_unique<sqlite::vector_index::hnsw::SQLiteHNSWIndex>(std::move(vectors), *params, exists);
  if (exists) {
    if (auto checked = index->validate_existing(); !checked) return std::unexpected(std::move(checked.error()));
  }
  return index;
}

StorageResult<void> SQLiteStorageBackend::drop_vector_index_metadata(std::string_view table,
                                                                     std::string_view field) const {
  if (auto r = sqlite::vector_index::ivf::writing::drop_metadata(connection_, table, field); !r)
    return std::unexpected(StorageBackendError(std::move(r.error())));
  return sqlite::vector_index::hnsw::writing::drop_metadata(connection_, table, field);
}

StorageResult<std::optional<BTreeEntries>> SQLiteStorageBackend::load_btree_index(std::string_view table,
                                                                                  std::string_view field) const {
  return lift(sqlite::btree_index::SQLiteBTreeIndexStore(connection_).load(table, field));
}

StorageResult<std::vector<std::string>> SQLiteStorageBackend::btree_index_fields(std::string_view table) const {
  return lift(sqlite::btree_index::SQLiteBTreeIndexStore(connection_).fields(table));
}

StorageResult<std::vector<std::pair<std::string, std::string>>> SQLiteStorageBackend::btree_index_repairs() const {
  return lift(sqlite::btree_index::SQLiteBTreeIndexStore(connection_).repairs());
}

StorageResult<void> SQLiteStorageBackend::clear_btree_index_repair(std::string_view table,
                                                                   std::string_view field) const {
  return lift(sqlite::btree_index::SQLiteBTreeIndexStore(connection_).clear_repair(table, field));
}

StorageResult<void> SQLiteStorageBackend::replace_btree_index(std::string_view table, std::string_view field,
                                                              BTreeEntries entries) const {
  std::vector<std::pair<std::string, BTreeEntries>> one;
  one.emplace_back(std::string(field), std::move(entries));
  return lift(sqlite::btree_index::SQLiteBTreeIndexStore(connection_).replace_many(table, one));
}

StorageResult<void> SQLiteStorageBackend::repair_btree_index(std::string_view table, std::string_view field,
                                                             const std::vector<std::uint64_t>& stale,
                                                             const BTreeEntries& entries) const {
  return lift(sqlite::btree_index::SQLiteBTreeIndexStore(connection_).repair(table, field, stale, entries));
}

StorageResult<void> SQLiteStorageBackend::replace_btree_indexes(
    std::string_view table, const std::vector<std::pair<std::string, BTreeEntries>>& indexes) const {
  return lift(sqlite::btree_index::SQLiteBTreeIndexStore(connection_).replace_many(table, indexes));
}

StorageResult<void> SQLiteStorageBackend::apply_btree_index_write(
    std::string_view table, std::uint64_t doc_id, const std::optional<zoq_core::types::value::ValueMap>& values) const {
  return lift(sqlite::btree_index::SQLiteBTreeIndexStore(connection_).apply_write(table, doc_id, values));
}

StorageResult<void> SQLiteStorageBackend::drop_btree_index(std::string_view table, std::string_view field) const {
  return lift(sqlite::btree_index::SQLiteBTreeIndexStore(connection_).drop_index(table, field));
}

StorageResult<void> SQLiteStorageBackend::clear_btree_indexes(std::string_view table) const {
  return lift(sqlite::btree_index::SQLiteBTreeIndexStore(connection_).clear_table(table));
}

StorageResult<void> SQLiteStorageBackend::begin_transaction() const {
  return lift(connection_.begin_transaction_with("BEGIN IMMEDIATE"));
}

StorageResult<void> SQLiteStorageBackend::begin_read_transaction() const {
  return lift(connection_.begin_transaction_with("BEGIN DEFERRED"));
}

StorageResult<void> SQLiteStorageBackend::commit_transaction() const {
  return lift(connection_.finish_transaction("COMMIT"));
}

StorageResult<void> SQLiteStorageBackend::rollback_transaction() const {
  return lift(connection_.finish_transaction("ROLLBACK"));
}

StorageResult<void> SQLiteStorageBackend::savepoint(std::string_view name) const {
  return lift(connection_.savepoint(name));
}

StorageResult<void> SQLiteStorageBackend::release_savepoint(std::string_view name) const {
  return lift(connection_.release_savepoint(name));
}

StorageResult<void> SQLiteStorageBackend::rollback_to_savepoint(std::string_view name) const {
  return lift(connection_.rollback_to_savepoint(name));
}

}  // namespace zoq_storage::backend
