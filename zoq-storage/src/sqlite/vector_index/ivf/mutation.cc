// The writes of the persisted IVF index: each validates and recomputes the whole IVF structure
// first, then changes `_vectors` and rewrites the structure in one savepoint.
#include <fmt/format.h>

#include <algorithm>

#include "ivf_sql.h"
#include "zoq-storage/sqlite/vector_index/ivf/sqlite_ivf_index.h"
#include "zoq-storage/sqlite/vector_index/ivf/writing.h"

namespace zoq_storage::sqlite::vector_index::ivf {

using connection::BlobArg;
using connection::Connection;
using connection::SQLiteError;

namespace {

SQLiteResult<void> run(Connection& conn, std::string_view statement, const auto&... args) {
  if (auto r = conn.execute(statement, args...); !r) return std::unexpected(std::move(r.error()));
  return {};
}

void remove_document(EntryList& entries, std::uint64_t doc_id) {
  std::erase_if(entries, [&](const brute_force::StoredVector& e) { return e.doc_id == doc_id; });
}

}  // namespace

StorageResult<void> SQLiteIVFIndex::replace_document(std::uint64_t doc_id, std::vector<Vector> vectors) {
  auto staged = vectors_.stage_doc_vectors(doc_id, vectors);
  if (!staged) return std::unexpected(std::move(staged.error()));
  auto entries = vectors_.load_all_with_ordinals();
  if (!entries) return std::unexpected(std::move(entries.error()));
  remove_document(*entries, doc_id);
  for (std::size_t i = 0; i < vectors.size(); ++i) {
    entries->push_back({doc_id, static_cast<std::uint32_t>(i), std::move(vectors[i])});
  }
  if (entries->size() > 1) {
    std::stable_sort(entries->begin(), entries->end(), [](const auto& a, const auto& b) {
      return std::tie(a.doc_id, a.ordinal) < std::tie(b.doc_id, b.ordinal);
    });
  }
  auto snapshot = metadata_for_entries(std::move(*entries));
  if (!snapshot) return std::unexpected(std::move(snapshot.error()));
  auto encoded = metadata::encode_metadata(params_, *snapshot);
  if (!encoded) return std::unexpected(std::move(encoded.error()));
  return apply_replacement(*staged, *encoded);
}

StorageResult<void> SQLiteIVFIndex::apply_replacement(const brute_force::StagedDocVectors& staged,
                                                      const metadata::EncodedIVFMetadata& encoded) {
  return sql::lift(connection().with_mut([&](Connection& conn) -> SQLiteResult<void> {
    return sql::in_savepoint(conn, [&]() -> SQLiteResult<void> {
      if (auto r = run(conn, sql::kDeleteDocVectors, table_name(), field_name(), staged.doc_id); !r) return r;
      auto insert = conn.prepare(sql::kInsertVector);
      if (!insert) return std::unexpected(std::move(insert.error()));
      for (const auto& [ordinal, blob] : staged.rows) {
        insert->reset();
        if (auto b = insert->bind_all(table_name(), field_name(), staged.doc_id, ordinal, BlobArg{blob}); !b) return b;
        if (auto r = insert->execute(); !r) return std::unexpected(std::move(r.error()));
      }
      return writing::write_metadata(conn, *this, encoded);
    });
  }));
}

StorageResult<void> SQLiteIVFIndex::apply_delete(std::int64_t doc_id, const metadata::EncodedIVFMetadata& encoded) {
  return sql::lift(connection().with_mut([&](Connection& conn) -> SQLiteResult<void> {
    return sql::in_savepoint(conn, [&]() -> SQLiteResult<void> {
      if (auto r = run(conn, sql::kDeleteDocVectors, table_name(), field_name(), doc_id); !r) return r;
      return writing::write_metadata(conn, *this, encoded);
    });
  }));
}

StorageResult<void> SQLiteIVFIndex::clear_index() {
  return sql::lift(connection().with_mut([&](Connection& conn) -> SQLiteResult<void> {
    return sql::in_savepoint(conn, [&]() -> SQLiteResult<void> {
      for (std::string_view statement :
           {sql::kDeleteVectors, sql::kDeleteAssignments, sql::kDeleteCentroids, sql::kDeleteIndexes}) {
        if (auto r = run(conn, statement, table_name(), field_name()); !r) return r;
      }
      return {};
    });
  }));
}

StorageResult<void> SQLiteIVFIndex::delete_doc(std::uint64_t doc_id) {
  if (doc_id > static_cast<std::uint64_t>(INT64_MAX)) {
    return std::unexpected(
        SQLiteError::storage_backend(fmt::format("document id {} does not fit in SQLite INTEGER", doc_id)));
  }
  auto entries = vectors_.load_all_with_ordinals();
  if (!entries) return std::unexpected(std::move(entries.error()));
  const std::size_t before = entries->size();
  remove_document(*entries, doc_id);
  // Nothing of the document is stored: nothing is written, not even the metadata.
  if (entries->size() == before) return {};
  auto snapshot = metadata_for_entries(std::move(*entries));
  if (!snapshot) return std::unexpected(std::move(snapshot.error()));
  auto encoded = metadata::encode_metadata(params_, *snapshot);
  if (!encoded) return std::unexpected(std::move(encoded.error()));
  return apply_delete(static_cast<std::int64_t>(doc_id), *encoded);
}

}  // namespace zoq_storage::sqlite::vector_index::ivf
