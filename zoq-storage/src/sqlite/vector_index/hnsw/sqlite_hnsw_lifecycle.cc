// The vector-index operations of the persisted HNSW index. Each one reads the metadata row
// first: without a stored graph the field is served by the exact index over `_vectors`
// (or refused, for an index reopened from the catalog); with one, the graph serves
// nearest-neighbour searches and snapshots, and writes go through the graph.
#include <algorithm>
#include <limits>
#include <map>

#include <fmt/format.h>

#include "sqlite/vector_index/hnsw/hnsw_sql.h"
#include "try.h"
#include "zoq-storage/sqlite/vector_index/hnsw/mutation.h"
#include "zoq-storage/sqlite/vector_index/hnsw/sqlite_hnsw_index.h"

namespace zoq_storage::sqlite::vector_index::hnsw {

using backend::StorageBackendError;
using backend::StorageResult;
using connection::BlobArg;
using connection::Connection;
using connection::SQLiteResult;
using zoq_core::posting_list::PostingList;
using Vector = ::zoq_storage::vector_index::Vector;

namespace {

// The `_vectors` statements the exact index uses for the same rows.
constexpr std::string_view kDeleteDocVectors =
    "DELETE FROM _vectors\n"
    "WHERE table_name = ?1 AND field = ?2 AND doc_id = ?3";
constexpr std::string_view kInsertVector =
    "INSERT INTO _vectors (table_name, field, doc_id, vector_ordinal, vector)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5)";
constexpr std::string_view kClearVectors = "DELETE FROM _vectors WHERE table_name = ?1 AND field = ?2";

}  // namespace

template <class Change, class WriteRows>
StorageResult<void> SQLiteHNSWIndex::graph_write(Change&& change, WriteRows&& write_rows) {
  const GraphStamp stamp = current_stamp();
  ZOQ_TRY_ASSIGN(state, cached_graph_state());
  auto& [graph, revision] = state;
  // The published graph is shared with searches and snapshots: the change goes to a copy.
  HNSWIndex copy = *graph;
  graph.reset();
  ZOQ_TRY(change(copy));
  auto delta = copy.take_persistence_delta();
  ZOQ_TRY_ASSIGN(new_revision, mutation::next_revision(revision));
  const std::uint64_t based_on = revision;
  auto written = vectors_.connection().with_mut([&](Connection& conn) -> SQLiteResult<void> {
    return sql::in_savepoint(conn, [&]() -> SQLiteResult<void> {
      ZOQ_TRY(write_rows(conn));
      return persist_delta(conn, delta, based_on, new_revision);
    });
  });
  if (!written) return std::unexpected(StorageBackendError(std::move(written.error())));
  // When a transaction boundary passed during the write, the new graph cannot be tied to
  // one state; the next operation reloads instead.
  if (current_stamp() == stamp) publish_graph(std::move(copy), new_revision, stamp);
  return {};
}

StorageResult<void> SQLiteHNSWIndex::add(std::uint64_t doc_id, Vector vector) {
  std::vector<Vector> one;
  one.push_back(std::move(vector));
  return add_many(doc_id, std::move(one));
}

StorageResult<void> SQLiteHNSWIndex::add_many(std::uint64_t doc_id, std::vector<Vector> vectors) {
  ZOQ_TRY_ASSIGN(meta, load_meta());
  if (!meta && !existing_) return vectors_.add_many(doc_id, std::move(vectors));
  ZOQ_TRY_ASSIGN(staged, vectors_.stage_doc_vectors(doc_id, vectors));
  if (!meta) return std::unexpected(missing_metadata());
  // replace_document: the document's `_vectors` rows, then the graph's changed rows.
  return graph_write([&](HNSWIndex& graph) { return graph.add_many(doc_id, std::move(vectors)); },
                     [&](Connection& conn) -> SQLiteResult<void> {
                       const auto& table = vectors_.table_name();
                       const auto& field = vectors_.field_name();
                       ZOQ_TRY(conn.execute(kDeleteDocVectors, table, field, staged.doc_id));
                       if (staged.rows.empty()) return {};
                       ZOQ_TRY_ASSIGN(insert, conn.prepare(kInsertVector));
                       for (const auto& [ordinal, blob] : staged.rows) {
                         insert.reset();
                         ZOQ_TRY(insert.bind_all(table, field, staged.doc_id, ordinal, BlobArg{blob}));
                         ZOQ_TRY(insert.execute());
                       }
                       return {};
                     });
}

StorageResult<void> SQLiteHNSWIndex::delete_doc(std::uint64_t doc_id) {
  ZOQ_TRY_ASSIGN(meta, load_meta());
  if (!meta && !existing_) return vectors_.delete_doc(doc_id);
  if (doc_id > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return std::unexpected(
        StorageBackendError::other(fmt::format("document id {} does not fit in SQLite INTEGER", doc_id)));
  }
  if (!meta) return std::unexpected(missing_metadata());
  const auto stored_id = static_cast<std::int64_t>(doc_id);
  // delete_document: the document's `_vectors` rows, then the graph's changed rows.
  return graph_write(
      [&](HNSWIndex& graph) -> StorageResult<void> {
        ZOQ_TRY(graph.mark_document_deleted(doc_id));
        return graph.maybe_rebuild();
      },
      [&](Connection& conn) -> SQLiteResult<void> {
        ZOQ_TRY(conn.execute(kDeleteDocVectors, vectors_.table_name(), vectors_.field_name(), stored_id));
        return {};
      });
}

StorageResult<void> SQLiteHNSWIndex::clear() {
  ZOQ_TRY_ASSIGN(meta, load_meta());
  if (!meta && !existing_) return vectors_.clear();
  if (!meta) return std::unexpected(missing_metadata());
  // clear_graph: every `_vectors` row of the field; the graph delta replaces all graph rows.
  return graph_write([](HNSWIndex& graph) { return graph.clear(); },
                     [&](Connection& conn) -> SQLiteResult<void> {
                       ZOQ_TRY(conn.execute(kClearVectors, vectors_.table_name(), vectors_.field_name()));
                       return {};
                     });
}

StorageResult<PostingList> SQLiteHNSWIndex::search_knn(std::span<const float> query, std::size_t k) const {
  ZOQ_TRY_ASSIGN(meta, load_meta());
  if (!meta) {
    if (existing_) return std::unexpected(missing_metadata());
    return vectors_.search_knn(query, k);
  }
  ZOQ_TRY_ASSIGN(state, cached_graph_state());
  return state.first->search_knn(query, k);
}

StorageResult<PostingList> SQLiteHNSWIndex::search_threshold(std::span<const float> query, float threshold) const {
  return vectors_.search_threshold(query, threshold);
}

StorageResult<std::size_t> SQLiteHNSWIndex::count() const { return vectors_.count(); }

StorageResult<void> SQLiteHNSWIndex::initialize() {
  const GraphStamp stamp = current_stamp();
  ZOQ_TRY_ASSIGN(meta, load_meta());
  if (!meta && existing_) return std::unexpected(missing_metadata());
  ZOQ_TRY_ASSIGN(stored, vectors_.load_all_with_ordinals());
  ZOQ_TRY_ASSIGN(graph, HNSWIndex::with_params(dimensions(), params_));

  std::map<std::uint64_t, std::vector<brute_force::StoredVector>> documents;
  for (auto& row : stored) documents[row.doc_id].push_back(std::move(row));
  for (auto& [doc_id, rows] : documents) {
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.ordinal < b.ordinal; });
    std::vector<Vector> vectors;
    vectors.reserve(rows.size());
    for (auto& row : rows) vectors.push_back(std::move(row.vector));
    ZOQ_TRY(graph.add_many(doc_id, std::move(vectors)));
  }
  auto delta = graph.take_persistence_delta();
  const std::optional<std::uint64_t> based_on = meta ? std::optional<std::uint64_t>(meta->revision) : std::nullopt;
  ZOQ_TRY_ASSIGN(new_revision, mutation::next_revision(based_on));
  // initialize_graph: a full rewrite of the graph rows; `_vectors` is only read.
  auto written = vectors_.connection().with_mut([&](Connection& conn) -> SQLiteResult<void> {
    return sql::in_savepoint(conn, [&]() { return persist_delta(conn, delta, based_on, new_revision); });
  });
  if (!written) return std::unexpected(StorageBackendError(std::move(written.error())));
  if (current_stamp() == stamp) publish_graph(std::move(graph), new_revision, stamp);
  return {};
}

StorageResult<std::shared_ptr<const ::zoq_storage::vector_index::VectorIndex>> SQLiteHNSWIndex::snapshot() const {
  ZOQ_TRY_ASSIGN(meta, load_meta());
  if (!meta) {
    if (existing_) return std::unexpected(missing_metadata());
    return vectors_.snapshot();
  }
  ZOQ_TRY_ASSIGN(state, cached_graph_state());
  // Published graphs never change, so the handle itself is a frozen view.
  return std::shared_ptr<const ::zoq_storage::vector_index::VectorIndex>(std::move(state.first));
}

}  // namespace zoq_storage::sqlite::vector_index::hnsw
