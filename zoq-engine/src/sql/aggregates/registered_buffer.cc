#include "zoq-engine/sql/aggregates/registered_buffer.h"

namespace zoq_engine::sql::aggregates::registered_buffer {

SQLResult<void> RegisteredAggregateBuffer::push(std::vector<Value> args, std::vector<value_buffer::SortKey> sort_keys) {
  return rows_.push(Value::list(std::move(args)), std::move(sort_keys));
}

SQLResult<void> RegisteredAggregateBuffer::observe_ordered_into(SQLAggregateState& state) const {
  auto sources = rows_.sources();
  if (!sources) return std::unexpected(sources.error());
  for (;;) {
    auto rec = value_buffer::next_merged(*sources);
    if (!rec) return std::unexpected(rec.error());
    if (!*rec) return {};
    Value args = std::move((*rec)->value);
    if (args.kind() != zoq_core::types::value::ValueKind::List)
      return std::unexpected(SQLError::internal("registered aggregate buffer retained a non-list row"));
    if (auto st = state.observe(std::move(args.as_list())); !st) return st;
  }
}

}  // namespace zoq_engine::sql::aggregates::registered_buffer
