// Sort keys and the value ordering every ordering operator applies: the external sort, the
// sorts of set operations, windows and grouped aggregation.
#pragma once

#include <compare>
#include <optional>
#include <span>
#include <vector>

#include "zoq-execution/relational/evaluator.h"

namespace zoq_execution::relational::sort {

using batch::Value;

struct SortKey {
  scalar::ScalarExpr expr;
  bool descending = false;
  // Set by an explicit NULLS FIRST (true) or NULLS LAST (false).
  std::optional<bool> nulls_first;

  // NULLS FIRST/LAST when given, else NULLs first exactly for a descending key.
  bool effective_nulls_first() const { return nulls_first.value_or(descending); }
};

// Two values for pairwise uses (MIN/MAX, window comparisons): NULL below everything, a string
// met by a temporal value read as that temporal kind when it parses, else the Value order.
// Not transitive across mixed strings and temporals, so never hand it to a sort.
std::strong_ordering compare_values(const Value& a, const Value& b);

// The order of two rows' key values under `keys`: NULL placement per key (not reversed by
// direction), then the Value total order, reversed for descending keys. A strict weak order
// (a total order on key lists), so it is safe for every sort and merge.
std::strong_ordering compare_key_values(std::span<const SortKey> keys, std::span<const Value> a,
                                        std::span<const Value> b);

// The key values of a row, in key order; the first evaluation error is returned.
physical::ExecResult<std::vector<Value>> key_values(evaluator::ExpressionEvaluator& evaluator,
                                                    std::span<const SortKey> keys, const batch::Row& row);

// The ordering the keys produce: one element per key when every key is a plain column
// reference, otherwise none.
std::vector<physical::PhysicalOrder> implied_ordering(std::span<const SortKey> keys);

}  // namespace zoq_execution::relational::sort
