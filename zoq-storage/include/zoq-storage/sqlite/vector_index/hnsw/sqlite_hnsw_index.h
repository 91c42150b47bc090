// The HNSW vector index of one table field kept in the engine's SQLite file: the vectors live
// in `_vectors` like those of the exact index, and a graph over them in the HNSW tables. The
// in-memory graph is a cache tagged with the stored revision it equals; every operation that
// needs it compares that revision first, so changes made through other connections are seen.
// Writes are copy-on-write: a published graph never changes, so searches and snapshots use it
// without locks.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "zoq-storage/hnsw_index/persistence.h"
#include "zoq-storage/hnsw_index/types.h"
#include "zoq-storage/sqlite/vector_index/brute_force.h"
#include "zoq-storage/sqlite/vector_index/hnsw/encoding.h"
#include "zoq-storage/vector_index/config/hnsw.h"
#include "zoq-storage/vector_index/vector_index.h"

namespace zoq_storage::sqlite::vector_index::hnsw {

using ::zoq_storage::hnsw_index::types::HNSWIndex;
using ::zoq_storage::vector_index::config::hnsw::HNSWIndexParams;

// Where a graph state was seen, beyond its revision number. The same revision can come back
// with other contents: after a rolled-back session transaction another writer may commit
// the same number, and after the stored rows were removed revisions start again at 1.
struct GraphStamp {
  // The session's index-metadata epoch when the state was seen.
  std::uint64_t metadata_epoch = 0;
  // The session transaction generation it was seen under; none when it was committed.
  std::optional<std::uint64_t> transaction_generation;
  bool operator==(const GraphStamp&) const = default;
};

// One cache entry: a graph that is never modified once cached, the stored revision it
// equals and where that state was seen.
struct CachedGraph {
  std::shared_ptr<const HNSWIndex> graph;
  std::uint64_t revision = 0;
  GraphStamp stamp;

  // Whether this entry is the stored graph of `stored_revision` read under `now`. A
  // committed state stays valid in any later transaction; one seen inside a transaction
  // only within that same generation.
  bool matches(std::uint64_t stored_revision, const GraphStamp& now) const {
    if (revision != stored_revision || stamp.metadata_epoch != now.metadata_epoch) return false;
    return !stamp.transaction_generation || stamp.transaction_generation == now.transaction_generation;
  }
};

// The cache slot. Its lock is held only to compare a revision and copy or swap the handle.
struct GraphCache {
  std::shared_mutex lock;
  std::optional<CachedGraph> entry;
};

// Everything one load of the stored graph yields.
struct LoadedGraph {
  std::uint32_t dimensions = 0;
  HNSWIndexParams params;
  hnsw_index::persistence::HNSWGraphMeta meta;
  std::uint64_t revision = 0;
  std::vector<hnsw_index::persistence::HNSWNodeSnapshot> nodes;
};

class SQLiteHNSWIndex final : public ::zoq_storage::vector_index::VectorIndex {
 public:
  // `existing` is set when the index is reopened from the catalog: a missing graph is then an
  // error instead of the exact-search mode of a not yet built index. The parameters must
  // already have passed their check.
  SQLiteHNSWIndex(brute_force::SQLiteVectorIndex vectors, HNSWIndexParams params, bool existing)
      : vectors_(std::move(vectors)),
        cache_(std::make_shared<GraphCache>()),
        params_(params),
        existing_(existing) {}

  // Checks the stored metadata row against this index's dimensions and parameters; the graph
  // itself is not loaded.
  backend::StorageResult<void> validate_existing() const;

  std::uint32_t dimensions() const override { return vectors_.dimensions(); }
  std::string_view index_kind() const override { return "hnsw"; }
  backend::StorageResult<void> add(std::uint64_t doc_id, ::zoq_storage::vector_index::Vector vector) override;
  backend::StorageResult<void> add_many(std::uint64_t doc_id,
                                        std::vector<::zoq_storage::vector_index::Vector> vectors) override;
  backend::StorageResult<void> delete_doc(std::uint64_t doc_id) override;
  backend::StorageResult<void> clear() override;
  backend::StorageResult<zoq_core::posting_list::PostingList> search_knn(std::span<const float> query,
                                                                         std::size_t k) const override;
  backend::StorageResult<zoq_core::posting_list::PostingList> search_threshold(std::span<const float> query,
                                                                               float threshold) const override;
  backend::StorageResult<std::size_t> count() const override;
  backend::StorageResult<void> initialize() override;
  backend::StorageResult<std::shared_ptr<const ::zoq_storage::vector_index::VectorIndex>> snapshot() const override;

  // The decoded metadata row, or none while the graph has not been built.
  backend::StorageResult<std::optional<encoding::DecodedMeta>> load_meta() const;
  // Reads the whole stored graph in one savepoint and checks it against `_vectors`.
  backend::StorageResult<LoadedGraph> load_graph() const;
  // The graph of the stored revision: the cached one when it matches, else a fresh load.
  backend::StorageResult<std::pair<std::shared_ptr<const HNSWIndex>, std::uint64_t>> cached_graph_state() const;
  // Makes `graph` the cached graph of `revision` seen under `stamp`, whatever the cache held.
  void publish_graph(HNSWIndex graph, std::uint64_t revision, const GraphStamp& stamp) const;
  // The stamp of the session's current state.
  GraphStamp current_stamp() const;
  // Writes one change in the order the revision guard needs; the caller holds a savepoint.
  connection::SQLiteResult<void> persist_delta(connection::Connection& conn,
                                               const hnsw_index::persistence::HNSWPersistenceDelta& delta,
                                               std::optional<std::uint64_t> expected_revision,
                                               std::uint64_t new_revision) const;

  const brute_force::SQLiteVectorIndex& vectors() const { return vectors_; }
  const HNSWIndexParams& params() const { return params_; }
  bool existing() const { return existing_; }

 private:
  backend::StorageBackendError missing_metadata() const;
  // Copies the current graph, applies `change` to the copy, writes the `_vectors` part
  // (`write_rows`) and the graph delta in one savepoint, then publishes the copy.
  template <class Change, class WriteRows>
  backend::StorageResult<void> graph_write(Change&& change, WriteRows&& write_rows);

  brute_force::SQLiteVectorIndex vectors_;
  std::shared_ptr<GraphCache> cache_;
  HNSWIndexParams params_;
  bool existing_ = false;
};

}  // namespace zoq_storage::sqlite::vector_index::hnsw
