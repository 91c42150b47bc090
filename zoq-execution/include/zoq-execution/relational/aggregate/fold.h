// The running states of the built-in aggregates (COUNT(expr), COUNT(*), SUM, AVG, MIN, MAX, each
// optionally DISTINCT): one aggregate's state in one group (AggFold), one group's state
// (GroupState), folding a row in, merging two partial states and turning a group into its row.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zoq-execution/distinct.h"
#include "zoq-execution/relational/evaluator.h"

namespace zoq_execution::relational::aggregate {

using batch::Row;
using batch::Value;
using physical::ExecResult;
using physical::ExecStatus;

// The order is the numeric value; the names are the display names in messages.
enum class AggregateKind { Count, CountStar, Sum, Avg, Min, Max };
std::string_view kind_name(AggregateKind k);

struct AggregateSpec {
  // Absent for COUNT(*).
  std::optional<scalar::ScalarExpr> argument;
  std::string output_name;
  // Each distinct non-NULL argument value counts once.
  bool distinct = false;
  AggregateKind kind = AggregateKind::CountStar;
};

// One group-by column: its output name and expression.
struct GroupByColumn {
  std::string output_name;
  scalar::ScalarExpr expr;
};

namespace fold {

struct AggFold {
  std::optional<double> sum;
  // Present only for a DISTINCT aggregate.
  std::optional<distinct::SeenKeySet> distinct_values;
  std::optional<Value> min;
  std::optional<Value> max;
  std::uint64_t count = 0;

  // A fresh fold; a DISTINCT aggregate's gets an empty value set of the given byte budget.
  static AggFold fresh(const AggregateSpec& spec, std::uint64_t distinct_budget);
};

struct GroupState {
  std::vector<AggFold> folds;
  std::vector<Value> key;

  static GroupState fresh(std::vector<Value> key, std::span<const AggregateSpec> aggregates,
                          std::uint64_t distinct_budget);
};

// count + 1, refusing to wrap ("aggregate count overflow").
ExecStatus checked_count_add(std::uint64_t& count, std::uint64_t n = 1);

// The argument is evaluated over the row with the statement's parameters (no engine hook).
ExecStatus fold_into(AggFold& fold, const AggregateSpec& spec, const Row& row, std::span<const evaluator::SQLParam> params);

// Keep the smaller (larger) of the held value and the new one; a tie keeps the held one.
void merge_min(std::optional<Value>& held, Value value);
void merge_max(std::optional<Value>& held, Value value);

ExecStatus merge_fold(AggFold& target, AggFold other);

// The group's result row: group-by names to key values, then aggregate names to results.
ExecResult<Row> finalise_builtin_group(GroupState group, std::span<const GroupByColumn> group_by,
                                       std::span<const AggregateSpec> aggregates);

}  // namespace fold
}  // namespace zoq_execution::relational::aggregate
