// The records through which an in-memory HNSW graph is written to storage and read back:
// the graph-wide values, one record per node, and the set of changes since the last write.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace zoq_storage::hnsw_index::persistence {

// Graph-wide values of one stored graph.
struct HNSWGraphMeta {
  std::optional<std::uint64_t> entry_node_id;  // absent for an empty graph
  std::uint64_t max_level = 0;
  std::uint64_t next_node_id = 1;  // greater than every node id
  std::uint64_t live_count = 0;
  std::uint64_t deleted_count = 0;

  bool operator==(const HNSWGraphMeta&) const = default;
};

// One stored node. The unit-length copy of the vector is not kept: it is recomputed on reload.
struct HNSWNodeSnapshot {
  std::vector<float> vector;                        // as supplied
  std::vector<std::vector<std::uint64_t>> neighbors;  // level + 1 lists, index = layer
  std::uint64_t node_id = 0;
  std::uint64_t doc_id = 0;
  std::uint64_t level = 0;
  std::uint32_t vector_ordinal = 0;
  bool deleted = false;

  bool operator==(const HNSWNodeSnapshot&) const = default;
};

// What changed since the previous delta. With `full_rewrite` the list holds every node and
// the stored nodes and edges must be replaced; otherwise only the touched nodes, ascending.
struct HNSWPersistenceDelta {
  HNSWGraphMeta meta;
  std::vector<HNSWNodeSnapshot> nodes;
  bool full_rewrite = false;
};

}  // namespace zoq_storage::hnsw_index::persistence
