// Reading one stored HNSW graph back from its tables: the metadata row, the node rows in id
// order and the edge rows into the nodes' neighbour lists, every value checked on the way.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "zoq-storage/connection.h"
#include "zoq-storage/hnsw_index/persistence.h"
#include "zoq-storage/sqlite/vector_index/hnsw/encoding.h"

namespace zoq_storage::sqlite::vector_index::hnsw::loading {

using connection::Connection;
using connection::SQLiteResult;
using hnsw_index::persistence::HNSWNodeSnapshot;

// The decoded metadata row, or none when the key has no graph.
SQLiteResult<std::optional<encoding::DecodedMeta>> load_meta_from(Connection& conn, std::string_view table_name,
                                                                 std::string_view field);

// Every node in ascending id, each with level + 1 empty neighbour lists.
SQLiteResult<std::vector<HNSWNodeSnapshot>> load_nodes_from(Connection& conn, std::string_view table_name,
                                                            std::string_view field);

// Fills the nodes' neighbour lists from the edge rows; lists come back in ascending target id.
SQLiteResult<void> load_edges_into(Connection& conn, std::string_view table_name, std::string_view field,
                                   std::vector<HNSWNodeSnapshot>& nodes);

}  // namespace zoq_storage::sqlite::vector_index::hnsw::loading
