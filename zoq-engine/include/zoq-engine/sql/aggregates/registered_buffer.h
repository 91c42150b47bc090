// RegisteredAggregateBuffer: the inputs of a host aggregate call with an ORDER BY inside the
// call, held (in memory, then in sorted spill runs) until finishing replays them in order into
// a fresh host state.
#pragma once

#include "zoq-engine/sql/aggregates/host_aggregate.h"
#include "zoq-engine/sql/aggregates/value_buffer.h"

namespace zoq_engine::sql::aggregates::registered_buffer {

class RegisteredAggregateBuffer {
 public:
  explicit RegisteredAggregateBuffer(std::uint64_t budget_bytes = 1) : rows_(budget_bytes) {}

  SQLResult<void> push(std::vector<Value> args, std::vector<value_buffer::SortKey> sort_keys);
  // Feeds every buffered argument list, in ORDER BY then arrival order, into `state`.
  SQLResult<void> observe_ordered_into(SQLAggregateState& state) const;
  bool empty() const { return rows_.empty(); }

 private:
  // Each argument list is held as one List value.
  value_buffer::AggregateValueBuffer rows_;
};

}  // namespace zoq_engine::sql::aggregates::registered_buffer
