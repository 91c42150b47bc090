#include "zoq-storage/index_manager.h"

#include <cmath>

namespace zoq_storage::index_manager {

std::unique_ptr<Index> IndexManager::add_index(std::unique_ptr<Index> index) {
  if (!index) return nullptr;
  std::string name = index->definition().name;
  std::lock_guard lock(mutex_);
  auto [it, inserted] = indexes_.try_emplace(std::move(name), nullptr);
  std::unique_ptr<Index> displaced = std::move(it->second);
  it->second = std::move(index);
  return displaced;
}

std::unique_ptr<Index> IndexManager::remove_index(std::string_view name) {
  std::lock_guard lock(mutex_);
  auto it = indexes_.find(name);
  if (it == indexes_.end()) return nullptr;
  std::unique_ptr<Index> removed = std::move(it->second);
  indexes_.erase(it);
  return removed;
}

std::optional<CoveringIndex> IndexManager::find_covering_index_with_cost(std::string_view table,
                                                                         std::string_view field,
                                                                         const Predicate& predicate) const {
  std::lock_guard lock(mutex_);
  const std::string* best_name = nullptr;
  double best_cost = 0.0;
  for (const auto& [name, index] : indexes_) {
    const auto& def = index->definition();
    if (def.table != table || def.columns.empty() || def.columns.front() != field) continue;
    const double cost = index->estimate_cost(predicate);
    // A cost that is not a number says nothing about the index: it never displaces a choice,
    // and a choice holding one gives way to the first index that has a real estimate, so an
    // index that failed to estimate cannot hide a cheaper one registered after it.
    const bool better = best_name == nullptr || cost < best_cost || (std::isnan(best_cost) && !std::isnan(cost));
    if (better) {
      best_name = &name;
      best_cost = cost;
    }
  }
  if (best_name == nullptr) return std::nullopt;
  return CoveringIndex{*best_name, best_cost};
}

}  // namespace zoq_storage::index_manager
