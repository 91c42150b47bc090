// The registry of named secondary indexes that the retrieval optimiser asks for the cheapest
// index able to serve a filter on one table field.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "zoq-core/predicate.h"
#include "zoq-storage/index_abc.h"
#include "zoq-storage/managed_connection.h"

namespace zoq_storage::index_manager {

using index_abc::Index;
using zoq_core::predicate::Predicate;

struct CoveringIndex {
  std::string name;
  double cost = 0.0;
};

class IndexManager {
 public:
  explicit IndexManager(sqlite::connection::ManagedConnection connection) : connection_(std::move(connection)) {}

  IndexManager(const IndexManager&) = delete;
  IndexManager& operator=(const IndexManager&) = delete;

  // The connection the registered indexes keep their storage on.
  const sqlite::connection::ManagedConnection& connection() const { return connection_; }

  // Registers `index` under its definition's name; returns the index it displaced, if any.
  // A null index registers nothing.
  std::unique_ptr<Index> add_index(std::unique_ptr<Index> index);
  // Unregisters and returns the named index; null when there is none.
  std::unique_ptr<Index> remove_index(std::string_view name);

  // The cheapest registered index whose definition names `table` and whose leading column is
  // `field`, with its cost estimate for `predicate`. On equal costs the name that sorts first
  // wins; an index whose estimate is not a number is taken only when no other qualifies.
  std::optional<CoveringIndex> find_covering_index_with_cost(std::string_view table, std::string_view field,
                                                             const Predicate& predicate) const;

 private:
  sqlite::connection::ManagedConnection connection_;
  mutable std::mutex mutex_;
  // Ascending byte order of the name: the lookup's tie-break depends on it.
  std::map<std::string, std::unique_ptr<Index>, std::less<>> indexes_;
};

}  // namespace zoq_storage::index_manager
