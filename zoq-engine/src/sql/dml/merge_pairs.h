// How MERGE keeps its (target row, source row) pairs in a spill buffer: one plain row per pair
// whose column names carry positions rather than the user's names, and the one-column key row
// of the set of source rows that already have a partner.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dml_internal.h"

namespace zoq_engine::sql::dml {

struct MergePairing {
  std::optional<std::uint64_t> doc_id;
  bool decoded = false;
  Row source;
  Row target;
};

std::vector<std::string> merge_pair_schema(const std::vector<std::string>& target_names,
                                           const std::vector<std::string>& source_names);
Row encode_merge_pair(bool matched, std::uint64_t doc_id, const Row& target, const Row& source,
                      const std::vector<std::string>& target_names, const std::vector<std::string>& source_names);
SQLResult<MergePairing> decode_merge_pair(const Row& pair, const std::vector<std::string>& target_names,
                                          const std::vector<std::string>& source_names);
Row merge_source_index_row(std::uint64_t position);

}  // namespace zoq_engine::sql::dml
