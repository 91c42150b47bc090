// The interfaces through which the host application extends SQL with its own scalar,
// aggregate and table functions, and the registry entry that keeps one of them with what the
// planner and executor may assume about it.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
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

// What a host table function's materialising call answers: its column names in order, and its
// rows, each a list of values in column order. The columns are stated even when there are no
// rows, so that a call that yields nothing still has a shape.
struct TableFunctionRows {
  std::vector<std::string> columns;
  std::vector<std::vector<Value>> rows;
};

// Rows of a table function handed out one at a time, each a list of values in column order;
// none after the last.
class SQLRowStream {
 public:
  virtual ~SQLRowStream() = default;
  virtual zoq_sql::error::SQLResult<std::optional<std::vector<Value>>> next() = 0;
};

// What a host table function's streaming call answers: its column names, then its rows lazily.
struct TableFunctionStream {
  std::vector<std::string> columns;
  std::unique_ptr<SQLRowStream> rows;
};

class SQLTableFunction {
 public:
  virtual ~SQLTableFunction() = default;
  virtual zoq_sql::error::SQLResult<TableFunctionRows> call(std::span<const Value> args) const = 0;
  virtual zoq_sql::error::SQLResult<TableFunctionStream> stream(std::span<const Value> args) const = 0;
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
