// The stored-table side of projected aggregate input: a table scan that hands each document's
// fetched values, in place and by slot, to an aggregate executor that accepts projected rows,
// so that grouping a plain table builds no row map per document.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "zoq-core/cancel.h"
#include "zoq-engine/table_state.h"
#include "zoq-execution/projected_predicate.h"
#include "zoq-execution/relational/aggregate/hash_aggregate.h"

namespace zoq_engine::sql::select {

// What one stored-table scan reads: the fields fetched (slot i of a row is fields[i], named
// keys[i] in the scan's schema), the candidate documents (all when absent) and the filter
// tested on the fetched values.
struct TableReadSpec {
  const TableRef* table = nullptr;
  std::span<const std::string> fields;
  std::span<const std::string> keys;
  const std::optional<std::vector<zoq_storage::document_store::DocId>>* candidates = nullptr;
  const std::optional<zoq_execution::projected_predicate::ProjectedPredicate>* predicate = nullptr;
  const zoq_core::cancel::CancellationToken* cancel = nullptr;
};

// Reads the table in batches of documents and pushes every kept row into the executor through
// consume_projected_row. True once pushed; false (nothing read) when the executor does not take
// projected rows.
zoq_execution::physical::ExecResult<bool> push_table_rows_into_aggregate(
    const TableReadSpec& spec, zoq_execution::relational::aggregate::AggregateExecutor& executor);

}  // namespace zoq_engine::sql::select
