// The graph cache: one immutable graph tagged with the stored revision it was built from.
// SQL, loads and graph copies all run outside the cache lock.
#include <fmt/format.h>

#include "try.h"
#include "zoq-storage/sqlite/vector_index/hnsw/sqlite_hnsw_index.h"

namespace zoq_storage::sqlite::vector_index::hnsw {

using backend::StorageBackendError;
using backend::StorageResult;

GraphStamp SQLiteHNSWIndex::current_stamp() const {
  const auto& conn = vectors_.connection();
  return GraphStamp{conn.index_metadata_epoch(), conn.transaction_generation()};
}

StorageResult<std::pair<std::shared_ptr<const HNSWIndex>, std::uint64_t>> SQLiteHNSWIndex::cached_graph_state() const {
  // Reads are tied to the stamp only when it held throughout; otherwise nothing is trusted
  // or cached.
  const GraphStamp seen = current_stamp();
  ZOQ_TRY_ASSIGN(meta, load_meta());
  if (!meta) return std::unexpected(missing_metadata());
  const std::uint64_t stored = meta->revision;
  if (current_stamp() == seen) {
    std::shared_lock read(cache_->lock);
    if (cache_->entry && cache_->entry->matches(stored, seen)) {
      return std::pair{cache_->entry->graph, stored};
    }
  }

  ZOQ_TRY_ASSIGN(loaded, load_graph());
  if (loaded.dimensions != dimensions()) {
    return std::unexpected(StorageBackendError::other(fmt::format("persisted HNSW dimensions {} do not match {} for {}.{}",
                                                                  loaded.dimensions, dimensions(), vectors_.table_name(),
                                                                  vectors_.field_name())));
  }
  if (!(loaded.params == params_)) {
    return std::unexpected(StorageBackendError::other(fmt::format(
        "persisted HNSW parameters do not match the catalog for {}.{}", vectors_.table_name(), vectors_.field_name())));
  }
  ZOQ_TRY_ASSIGN(graph, HNSWIndex::from_persistence(loaded.dimensions, loaded.params, loaded.meta,
                                                    std::move(loaded.nodes)));
  auto shared = std::make_shared<const HNSWIndex>(std::move(graph));

  // A write committed during the load makes the loaded state one that was never current at
  // one revision for sure; it answers this call but is not cached.
  ZOQ_TRY_ASSIGN(after, load_meta());
  if (!after || after->revision != loaded.revision) return std::pair{shared, loaded.revision};
  if (current_stamp() != seen) return std::pair{shared, loaded.revision};

  std::unique_lock write(cache_->lock);
  if (cache_->entry && cache_->entry->matches(loaded.revision, seen)) {
    return std::pair{cache_->entry->graph, loaded.revision};
  }
  cache_->entry = CachedGraph{shared, loaded.revision, seen};
  return std::pair{std::move(shared), loaded.revision};
}

void SQLiteHNSWIndex::publish_graph(HNSWIndex graph, std::uint64_t revision, const GraphStamp& stamp) const {
  auto shared = std::make_shared<const HNSWIndex>(std::move(graph));
  std::shared_ptr<const HNSWIndex> previous;
  {
    std::unique_lock write(cache_->lock);
    if (cache_->entry) previous = std::move(cache_->entry->graph);
    cache_->entry = CachedGraph{std::move(shared), revision, stamp};
  }
  // `previous` is released here, outside the lock: freeing a large graph takes a while.
}

}  // namespace zoq_storage::sqlite::vector_index::hnsw
