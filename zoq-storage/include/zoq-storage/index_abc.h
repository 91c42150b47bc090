// The interface of a named secondary index that the retrieval optimiser may consult: what the
// index covers (its table and ordered columns) and what a filter through it would cost.
#pragma once

#include <string>
#include <vector>

#include "zoq-core/predicate.h"

namespace zoq_storage::index_abc {

using zoq_core::predicate::Predicate;

struct IndexDefinition {
  std::string name;
  std::string table;
  // In key order; the first is the leading column, the only one a single-field filter can use.
  std::vector<std::string> columns;
};

class Index {
 public:
  virtual ~Index() = default;

  virtual const IndexDefinition& definition() const = 0;
  // Lower is cheaper, on the same scale as a full scan's document count. Runs under the
  // registry's lock, so it must not call back into the registry holding the index.
  virtual double estimate_cost(const Predicate& predicate) const = 0;
};

}  // namespace zoq_storage::index_abc
