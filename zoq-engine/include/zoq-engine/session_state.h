// The per-handle session state (search path, settings, sequence last values, prepared
// statements, statement cache, random generator) and the same record as the copy that a
// transaction frame or savepoint keeps, restored whole when it is rolled back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zoq-storage/relation_identity.h"

namespace zoq_engine {

using zoq_storage::catalog::RelationIdentity;

// What the SQL compiler and the planner keep for a statement: compiled statements, a lowered
// plan, an optimised plan. The engine only holds and drops them; the statement driver derives
// its own types from this.
class PlanHandle {
 public:
  virtual ~PlanHandle() = default;
};

// A statement created by PREPARE: the plan as PREPARE produced it (never changed) and that plan
// optimised against the current catalog (replaced on every rebind).
struct PreparedStatementPlan {
  std::shared_ptr<const PlanHandle> source_plan;
  std::shared_ptr<const PlanHandle> optimized_plan;
};

// One entry of the statement cache: the compiled statements, lowered and optimised plans of
// one SQL text, each by shared handle so that copying the cache copies no plan.
struct CachedSQLStatement {
  std::shared_ptr<const PlanHandle> statements;
  std::shared_ptr<const PlanHandle> lowered;
  std::shared_ptr<const PlanHandle> optimized;
  // Whether the query may change the engine, once worked out. Valid as long as the entry is:
  // every change to the catalog, views or routines empties the cache.
  std::optional<bool> may_mutate;
};

// Compiled statements by SQL text in the order they were first stored; the oldest entry leaves
// once the cache holds `kCapacity` texts.
class SQLStatementCache {
 public:
  static constexpr std::size_t kCapacity = 256;

  const CachedSQLStatement* get(const std::string& sql) const;
  CachedSQLStatement* find(const std::string& sql);
  void put(const std::string& sql, CachedSQLStatement entry);
  void clear();
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

 private:
  std::map<std::string, CachedSQLStatement> entries_;
  std::deque<std::string> order_;
};

struct SessionStateSnapshot {
  std::vector<std::string> search_path{"public"};
  std::map<std::string, std::string> settings;
  std::map<RelationIdentity, std::int64_t> sequence_last_values;
  std::map<std::string, PreparedStatementPlan> prepared_statements;
  SQLStatementCache statement_cache;
  std::uint64_t random_state = 0;
};

}  // namespace zoq_engine
