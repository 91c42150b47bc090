// Writing the stored IVF structure of one field: its metadata row with its centroid and
// assignment rows, and removing all of it when the index goes away.
#pragma once

#include <cstdint>
#include <string_view>

#include "zoq-storage/connection.h"
#include "zoq-storage/managed_connection.h"
#include "zoq-storage/sqlite/vector_index/ivf/metadata.h"

namespace zoq_storage::sqlite::vector_index::ivf {
class SQLiteIVFIndex;
}

namespace zoq_storage::sqlite::vector_index::ivf::writing {

using connection::Connection;
using connection::SQLiteResult;

// These run inside the savepoint their caller opened on `conn`.

// Replaces the field's metadata row and all its centroid and assignment rows.
SQLiteResult<void> write_metadata(Connection& conn, const SQLiteIVFIndex& index,
                                  const metadata::EncodedIVFMetadata& encoded);
// Upserts the metadata row alone.
SQLiteResult<void> write_meta_values(Connection& conn, const SQLiteIVFIndex& index, std::int64_t nlist,
                                     std::int64_t nprobe, std::int64_t train_threshold,
                                     metadata::IVFTrainingState state, std::int64_t trained_size,
                                     std::int64_t deletes_since_train, std::int64_t vector_count);
// The metadata row of an untrained index; centroid and assignment rows are the caller's.
SQLiteResult<void> write_untrained_meta(Connection& conn, const SQLiteIVFIndex& index,
                                        const zoq_storage::vector_index::config::ivf::IVFIndexParams& params,
                                        std::uint64_t vector_count);

// Removes the field's assignment, centroid and metadata rows (not its vectors) atomically, in
// one savepoint of its own.
SQLiteResult<void> drop_metadata(const connection::ManagedConnection& session, std::string_view table_name,
                                 std::string_view field);

}  // namespace zoq_storage::sqlite::vector_index::ivf::writing
