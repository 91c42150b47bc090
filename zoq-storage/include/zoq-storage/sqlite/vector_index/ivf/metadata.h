// The stored form of an IVF training result: the metadata row, centroid and assignment rows
// as 64-bit SQLite integers and vector blobs, and the checks that read them back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "zoq-storage/ivf_index/state.h"
#include "zoq-storage/sqlite_error.h"
#include "zoq-storage/vector_index/config/ivf.h"

namespace zoq_storage::sqlite::vector_index::ivf::metadata {

using connection::SQLiteError;
using connection::SQLiteResult;
using ivf_index::state::IVFMetadataSnapshot;
using ivf_index::state::IVFTrainingState;

struct EncodedCentroid {
  std::int64_t centroid_id = 0;
  std::string blob;
};

struct EncodedAssignment {
  std::int64_t doc_id = 0;
  std::int64_t vector_ordinal = 0;
  std::int64_t centroid_id = 0;
};

struct EncodedIVFMetadata {
  std::vector<EncodedCentroid> centroids;
  std::vector<EncodedAssignment> assignments;  // ascending by document id, then ordinal
  std::int64_t nlist = 0;
  std::int64_t nprobe = 0;
  std::int64_t train_threshold = 0;
  std::int64_t trained_size = 0;
  std::int64_t deletes_since_train = 0;
  std::int64_t vector_count = 0;
  IVFTrainingState state = IVFTrainingState::Untrained;
};

// "untrained", "trained" or "stale", exactly; anything else is corrupt metadata.
SQLiteResult<IVFTrainingState> parse_state(std::string_view text);
// Fails above the signed 64-bit range, naming `label`.
SQLiteResult<std::int64_t> usize_to_i64(std::string_view label, std::uint64_t value);
// A stored parameter: must be positive.
SQLiteResult<std::uint64_t> positive_i64_to_usize(std::string_view label, std::int64_t value);
SQLiteError invalid_metadata(std::string_view label, std::int64_t value);

SQLiteResult<EncodedIVFMetadata> encode_metadata(const zoq_storage::vector_index::config::ivf::IVFIndexParams& params,
                                                 const IVFMetadataSnapshot& snapshot);

}  // namespace zoq_storage::sqlite::vector_index::ivf::metadata
