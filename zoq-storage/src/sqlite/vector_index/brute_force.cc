#include "zoq-storage/sqlite/vector_index/brute_force.h"

#include "catalog_savepoint.h"

#include <fmt/format.h>

#include <map>

#include "zoq-storage/sqlite/vector_index/codec.h"
#include "zoq-storage/vector_index/vector_check.h"
#include "zoq-storage/vector_index/vector_scoring.h"

namespace zoq_storage::sqlite::vector_index::brute_force {

namespace {

using backend::StorageBackendError;
using backend::StorageResult;
using connection::Connection;
using connection::SQLiteError;
using connection::SQLiteResult;
using zoq_storage::vector_index::PostingList;
using zoq_storage::vector_index::ScoredDoc;

constexpr std::string_view kCountSql = "SELECT COUNT(*) FROM _vectors WHERE table_name = ?1 AND field = ?2";
constexpr std::string_view kClearSql = "DELETE FROM _vectors WHERE table_name = ?1 AND field = ?2";
constexpr std::string_view kDeleteDocSql =
    "DELETE FROM _vectors\n"
    "WHERE table_name = ?1 AND field = ?2 AND doc_id = ?3";
constexpr std::string_view kInsertSql =
    "INSERT INTO _vectors (table_name, field, doc_id, vector_ordinal, vector)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5)";
constexpr std::string_view kLoadSql =
    "SELECT doc_id, vector_ordinal, vector FROM _vectors\n"
    "WHERE table_name = ?1 AND field = ?2\n"
    "ORDER BY doc_id, vector_ordinal";

constexpr std::string_view kSavepoint = "SAVEPOINT \"zoq_vector_write\"";
constexpr std::string_view kRelease = "RELEASE \"zoq_vector_write\"";
constexpr std::string_view kRollback = "ROLLBACK TO \"zoq_vector_write\"";

constexpr std::uint64_t kMaxOrdinal = 4294967295ULL;

SQLiteResult<std::int64_t> sqlite_doc_id(std::uint64_t doc_id) {
  if (doc_id > static_cast<std::uint64_t>(INT64_MAX)) {
    return std::unexpected(
        SQLiteError::storage_backend(fmt::format("document id {} does not fit in SQLite INTEGER", doc_id)));
  }
  return static_cast<std::int64_t>(doc_id);
}

template <class T>
StorageResult<T> lift(SQLiteResult<T>&& result) {
  if (!result) return std::unexpected(StorageBackendError(std::move(result.error())));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

// The blob column read without a copy; any other storage class is the driver's type error.
SQLiteResult<std::string_view> read_blob_view(connection::Statement& stmt, int column) {
  if (stmt.column_type(column) != SQLITE_BLOB) {
    const char* name = sqlite3_column_name(stmt.raw(), column);
    static constexpr const char* kClassNames[] = {"?", "Integer", "Real", "Text", "Blob", "Null"};
    const int type = stmt.column_type(column);
    return std::unexpected(SQLiteError::sqlite(connection::DriverError{
        SQLITE_MISMATCH, SQLITE_MISMATCH,
        fmt::format("invalid column type {} at index {} ({}), expected Blob",
                    type >= 1 && type <= 5 ? kClassNames[type] : "?", column, name ? name : "?")}));
  }
  const auto* bytes = static_cast<const char*>(sqlite3_column_blob(stmt.raw(), column));
  const int size = sqlite3_column_bytes(stmt.raw(), column);
  return bytes ? std::string_view(bytes, static_cast<std::size_t>(size)) : std::string_view();
}

// Folds one vector's score into its document's best score: the first vector sets it, a later
// one replaces it only when strictly greater (so a NaN never replaces, and a first NaN stays).
void fold_best(std::map<std::uint64_t, float>& best, std::uint64_t doc_id, float score) {
  auto [it, inserted] = best.try_emplace(doc_id, score);
  if (!inserted && score > it->second) it->second = score;
}

std::vector<ScoredDoc> to_scored(const std::map<std::uint64_t, float>& best) {
  return std::vector<ScoredDoc>(best.begin(), best.end());
}

}  // namespace

SQLiteResult<void> SQLiteVectorIndex::validate_dimensions_sqlite(std::span<const float> vector) const {
  if (auto message = zoq_storage::vector_index::vector_check_message(vector, dimensions_)) {
    return std::unexpected(
        SQLiteError::storage_backend(fmt::format("invalid vector for {}.{}: {}", table_name_, field_name_, *message)));
  }
  return {};
}

StorageResult<void> SQLiteVectorIndex::validate_dimensions(std::span<const float> vector) const {
  return lift(validate_dimensions_sqlite(vector));
}

SQLiteResult<StagedDocVectors> SQLiteVectorIndex::stage_doc_vectors(std::uint64_t doc_id,
                                                                   const std::vector<Vector>& vectors) const {
  for (const auto& v : vectors) {
    if (auto ok = validate_dimensions_sqlite(v); !ok) return std::unexpected(std::move(ok.error()));
  }
  if (vectors.size() > kMaxOrdinal + 1) {
    return std::unexpected(SQLiteError::storage_backend("vector ordinal exceeds the u32 index format"));
  }
  auto id = sqlite_doc_id(doc_id);
  if (!id) return std::unexpected(std::move(id.error()));
  StagedDocVectors staged;
  staged.doc_id = *id;
  staged.rows.reserve(vectors.size());
  for (std::size_t ordinal = 0; ordinal < vectors.size(); ++ordinal) {
    if (ordinal > kMaxOrdinal) {
      return std::unexpected(SQLiteError::storage_backend("vector ordinal exceeds the u32 index format"));
    }
    staged.rows.emplace_back(static_cast<std::int64_t>(ordinal), codec::vector_to_blob(vectors[ordinal]));
  }
  return staged;
}

SQLiteResult<std::vector<StoredVector>> SQLiteVectorIndex::load_all_with_ordinals_from(Connection& conn) const {
  auto stmt = conn.prepare(kLoadSql);
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  if (auto bound = stmt->bind_all(table_name_, field_name_); !bound) return std::unexpected(std::move(bound.error()));
  std::vector<StoredVector> out;
  for (;;) {
    auto more = stmt->step();
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) break;
    auto doc_id = stmt->read_int64(0);
    if (!doc_id) return std::unexpected(std::move(doc_id.error()));
    auto ordinal = stmt->read_int64(1);
    if (!ordinal) return std::unexpected(std::move(ordinal.error()));
    auto blob = read_blob_view(*stmt, 2);
    if (!blob) return std::unexpected(std::move(blob.error()));
    if (*ordinal < 0 || static_cast<std::uint64_t>(*ordinal) > kMaxOrdinal) {
      return std::unexpected(SQLiteError::storage_backend(
          fmt::format("invalid vector ordinal {} for {}.{}", *ordinal, table_name_, field_name_)));
    }
    auto vector = codec::blob_to_vector(*blob);
    if (!vector) return std::unexpected(std::move(vector.error()));
    if (auto ok = validate_dimensions_sqlite(*vector); !ok) return std::unexpected(std::move(ok.error()));
    if (*doc_id < 0) {
      return std::unexpected(SQLiteError::storage_backend(
          fmt::format("invalid negative document id {} in persisted vector index", *doc_id)));
    }
    out.push_back(StoredVector{static_cast<std::uint64_t>(*doc_id), static_cast<std::uint32_t>(*ordinal),
                               std::move(*vector)});
  }
  // The rows of a document must carry the ordinals 0, 1, 2 ... without gaps.
  for (std::size_t i = 0; i < out.size(); ++i) {
    const bool first_of_doc = i == 0 || out[i - 1].doc_id != out[i].doc_id;
    const std::uint64_t expected = first_of_doc ? 0 : std::uint64_t{out[i - 1].ordinal} + 1;
    if (out[i].ordinal != expected) {
      return std::unexpected(SQLiteError::storage_backend(
          fmt::format("invalid persisted vector ordinal sequence for document {}: expected {}, found {}",
                      out[i].doc_id, expected, out[i].ordinal)));
    }
  }
  return out;
}

SQLiteResult<std::vector<StoredVector>> SQLiteVectorIndex::load_all_with_ordinals() const {
  return connection_.with([&](Connection& conn) { return load_all_with_ordinals_from(conn); });
}

SQLiteResult<std::vector<std::pair<std::uint64_t, Vector>>> SQLiteVectorIndex::load_all() const {
  auto loaded = load_all_with_ordinals();
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  std::vector<std::pair<std::uint64_t, Vector>> out;
  out.reserve(loaded->size());
  for (auto& stored : *loaded) out.emplace_back(stored.doc_id, std::move(stored.vector));
  return out;
}

StorageResult<void> SQLiteVectorIndex::add(std::uint64_t doc_id, Vector vector) {
  std::vector<Vector> one;
  one.push_back(std::move(vector));
  return add_many(doc_id, std::move(one));
}

StorageResult<void> SQLiteVectorIndex::add_many(std::uint64_t doc_id, std::vector<Vector> vectors) {
  auto staged = stage_doc_vectors(doc_id, vectors);
  if (!staged) return std::unexpected(StorageBackendError(std::move(staged.error())));
  auto write = [&](Connection& conn) -> SQLiteResult<void> {
    auto deleted = conn.execute(kDeleteDocSql, table_name_, field_name_, staged->doc_id);
    if (!deleted) return std::unexpected(std::move(deleted.error()));
    if (staged->rows.empty()) return {};
    auto insert = conn.prepare(kInsertSql);
    if (!insert) return std::unexpected(std::move(insert.error()));
    for (const auto& [ordinal, blob] : staged->rows) {
      insert->reset();
      auto bound = insert->bind_all(table_name_, field_name_, staged->doc_id, ordinal, connection::BlobArg{blob});
      if (!bound) return std::unexpected(std::move(bound.error()));
      auto done = insert->execute();
      if (!done) return std::unexpected(std::move(done.error()));
    }
    return {};
  };
  return lift(connection_.with_mut([&](Connection& conn) -> SQLiteResult<void> {
    return catalog::in_savepoint(conn, kSavepoint, kRelease, kRollback, [&] { return write(conn); });
  }));
}

StorageResult<void> SQLiteVectorIndex::delete_doc(std::uint64_t doc_id) {
  auto id = sqlite_doc_id(doc_id);
  if (!id) return std::unexpected(StorageBackendError(std::move(id.error())));
  return lift(connection_.with([&](Connection& conn) -> SQLiteResult<void> {
    auto done = conn.execute(kDeleteDocSql, table_name_, field_name_, *id);
    if (!done) return std::unexpected(std::move(done.error()));
    return {};
  }));
}

StorageResult<void> SQLiteVectorIndex::clear() {
  return lift(connection_.with([&](Connection& conn) -> SQLiteResult<void> {
    auto done = conn.execute(kClearSql, table_name_, field_name_);
    if (!done) return std::unexpected(std::move(done.error()));
    return {};
  }));
}

StorageResult<std::size_t> SQLiteVectorIndex::count() const {
  return lift(connection_.with([&](Connection& conn) -> SQLiteResult<std::size_t> {
    auto stmt = conn.prepare(kCountSql);
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    if (auto bound = stmt->bind_all(table_name_, field_name_); !bound) return std::unexpected(std::move(bound.error()));
    auto row = stmt->step();
    if (!row) return std::unexpected(std::move(row.error()));
    auto n = stmt->read_int64(0);
    if (!n) return std::unexpected(std::move(n.error()));
    return codec::i64_to_usize("vector count", *n);
  }));
}

StorageResult<PostingList> SQLiteVectorIndex::search_knn(std::span<const float> query, std::size_t k) const {
  if (auto ok = validate_dimensions(query); !ok) return std::unexpected(std::move(ok.error()));
  if (k == 0) return PostingList();
  auto loaded = load_all();
  if (!loaded) return std::unexpected(StorageBackendError(std::move(loaded.error())));
  std::map<std::uint64_t, float> best;
  for (const auto& [doc_id, vector] : *loaded) {
    fold_best(best, doc_id, zoq_storage::vector_index::cosine_score(query, vector));
  }
  auto scored = to_scored(best);
  zoq_storage::vector_index::select_top_k_scored(scored, k);
  return zoq_storage::vector_index::scored_posting_list(std::move(scored));
}

StorageResult<PostingList> SQLiteVectorIndex::search_threshold(std::span<const float> query, float threshold) const {
  if (auto ok = validate_dimensions(query); !ok) return std::unexpected(std::move(ok.error()));
  if (auto ok = zoq_storage::vector_index::check_threshold(threshold); !ok) return std::unexpected(std::move(ok.error()));
  auto loaded = load_all();
  if (!loaded) return std::unexpected(StorageBackendError(std::move(loaded.error())));
  std::map<std::uint64_t, float> best;
  for (const auto& [doc_id, vector] : *loaded) {
    const float score = zoq_storage::vector_index::cosine_score(query, vector);
    if (score >= threshold) fold_best(best, doc_id, score);
  }
  return zoq_storage::vector_index::scored_posting_list(to_scored(best));
}

StorageResult<std::shared_ptr<const zoq_storage::vector_index::VectorIndex>> SQLiteVectorIndex::snapshot() const {
  return std::shared_ptr<const zoq_storage::vector_index::VectorIndex>(
      std::make_shared<SQLiteVectorIndex>(connection_, table_name_, field_name_, dimensions_));
}

}  // namespace zoq_storage::sqlite::vector_index::brute_force
