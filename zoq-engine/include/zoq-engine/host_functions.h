// The interfaces through which the host application extends SQL with its own scalar,
// aggregate and table functions, and the registry entry that keeps one of them with what the
// planner and executor may assume about it.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "zoq-core/types/value.h"
#include "zoq-sql/ast/routine_definitions.h"
#include "zoq-sql/error.h"

namespace zoq_engine {

using zoq_core::types::value::Value;
using zoq_core::types::value::ValueMap;

class SQLScalarFunction {
 public:
  virtual ~SQLScalarFunction() = default;
  virtual zoq_sql::error::SQLResult<Value> call(std::span<const Value> args) const = 0;
};

class SQLAggregateState {
 public:
  virtual ~SQLAggregateState() = default;
  virtual zoq_sql::error::SQLResult<void> observe(std::span<const Value> args) = 0;
  virtual zoq_sql::error::SQLResult<Value> finish() = 0;
};

class SQLAggregateFunction {
 public:
  virtual ~SQLAggregateFunction() = default;
  virtual std::unique_ptr<SQLAggregateState> create_state() const = 0;
};

// Rows of a table function handed out one at a time; none after the last.
class SQLRowStream {
 public:
  virtual ~SQLRowStream() = default;
  virtual zoq_sql::error::SQLResult<std::optional<ValueMap>> next() = 0;
};

class SQLTableFunction {
 public:
  virtual ~SQLTableFunction() = default;
  virtual zoq_sql::error::SQLResult<std::vector<ValueMap>> call(std::span<const Value> args) const = 0;
  virtual zoq_sql::error::SQLResult<std::unique_ptr<SQLRowStream>> stream(std::span<const Value> args) const = 0;
};

struct SQLFunctionOptions {
  bool may_mutate_engine = true;
  zoq_sql::ast::FunctionVolatility volatility = zoq_sql::ast::FunctionVolatility::Volatile;

  bool operator==(const SQLFunctionOptions&) const = default;
};

template <class F>
struct RegisteredSQLFunction {
  std::shared_ptr<const F> function;
  SQLFunctionOptions options;
};

}  // namespace zoq_engine
