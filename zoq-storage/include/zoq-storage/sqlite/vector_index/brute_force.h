// The exact vector index of a field kept in the engine's SQLite file (table `_vectors`, one
// row per vector). It caches nothing: every search reads and scores all vectors of the field.
// The persisted graph and cluster indexes embed it as their vector storage.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "zoq-storage/connection.h"
#include "zoq-storage/managed_connection.h"
#include "zoq-storage/vector_index/vector_index.h"

namespace zoq_storage::sqlite::vector_index::brute_force {

using zoq_storage::vector_index::Vector;

// The rows of one document ready to insert: the document id and (ordinal, blob) per vector.
struct StagedDocVectors {
  std::int64_t doc_id = 0;
  std::vector<std::pair<std::int64_t, std::string>> rows;
};

// One stored vector with its place.
struct StoredVector {
  std::uint64_t doc_id = 0;
  std::uint32_t ordinal = 0;
  Vector vector;
};

class SQLiteVectorIndex final : public zoq_storage::vector_index::VectorIndex {
 public:
  SQLiteVectorIndex(connection::ManagedConnection connection, std::string table_name, std::string field_name,
                    std::uint32_t dimensions)
      : table_name_(std::move(table_name)),
        field_name_(std::move(field_name)),
        connection_(std::move(connection)),
        dimensions_(dimensions) {}

  const std::string& table_name() const { return table_name_; }
  const std::string& field_name() const { return field_name_; }
  const connection::ManagedConnection& connection() const { return connection_; }

  // The vector check with its message wrapped as "invalid vector for {table}.{field}: ...".
  backend::StorageResult<void> validate_dimensions(std::span<const float> vector) const;
  connection::SQLiteResult<void> validate_dimensions_sqlite(std::span<const float> vector) const;
  // Checks and encodes a document's vectors; nothing is written.
  connection::SQLiteResult<StagedDocVectors> stage_doc_vectors(std::uint64_t doc_id,
                                                               const std::vector<Vector>& vectors) const;
  // Every stored vector of the field in (document id, ordinal) order, checked on the way.
  connection::SQLiteResult<std::vector<StoredVector>> load_all_with_ordinals_from(connection::Connection& conn) const;
  connection::SQLiteResult<std::vector<StoredVector>> load_all_with_ordinals() const;
  connection::SQLiteResult<std::vector<std::pair<std::uint64_t, Vector>>> load_all() const;

  std::uint32_t dimensions() const override { return dimensions_; }
  std::string_view index_kind() const override { return "sqlite-bruteforce"; }
  backend::StorageResult<void> add(std::uint64_t doc_id, Vector vector) override;
  backend::StorageResult<void> add_many(std::uint64_t doc_id, std::vector<Vector> vectors) override;
  backend::StorageResult<void> delete_doc(std::uint64_t doc_id) override;
  backend::StorageResult<void> clear() override;
  backend::StorageResult<zoq_storage::vector_index::PostingList> search_knn(std::span<const float> query,
                                                                            std::size_t k) const override;
  backend::StorageResult<zoq_storage::vector_index::PostingList> search_threshold(std::span<const float> query,
                                                                                  float threshold) const override;
  backend::StorageResult<std::size_t> count() const override;
  // A second handle on the same rows: it sees later changes.
  backend::StorageResult<std::shared_ptr<const zoq_storage::vector_index::VectorIndex>> snapshot() const override;

 private:
  std::string table_name_;
  std::string field_name_;
  connection::ManagedConnection connection_;
  std::uint32_t dimensions_;
};

}  // namespace zoq_storage::sqlite::vector_index::brute_force
