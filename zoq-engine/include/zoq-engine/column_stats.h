// The planner's statistics of one column, as ANALYZE computes them and the catalog stores them.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "zoq-core/types/value.h"

namespace zoq_engine {

struct ColumnStats {
  std::uint64_t distinct_count = 0;
  std::uint64_t null_count = 0;
  std::optional<zoq_core::types::value::Value> min_value;
  std::optional<zoq_core::types::value::Value> max_value;
  std::uint64_t row_count = 0;
  std::vector<zoq_core::types::value::Value> histogram;
  std::vector<zoq_core::types::value::Value> mcv_values;
  std::vector<double> mcv_frequencies;
};

}  // namespace zoq_engine
