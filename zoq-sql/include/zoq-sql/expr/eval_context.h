// What the function library sees of the statement being run: the row (RowLookup), the
// statement parameters and the engine hook (EngineHook), the only way from a function back into
// the engine (sequences, host and user functions, the session's schema path and random stream).
// EvalContext bundles borrowed references to them; it owns nothing and is cheap to copy.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zoq-core/types/value.h"
#include "zoq-sql/error.h"
#include "zoq-sql/params.h"

namespace zoq_sql::expr {

using zoq_core::types::value::Value;
using zoq_sql::error::SQLError;
using zoq_sql::error::SQLResult;
using zoq_sql::params::SQLParam;

// The row as scalar evaluation sees it: column key to value, keys in ascending byte order. A
// key is a bare column name or a qualifier and a column joined by one dot ("n.title").
using RowMap = zoq_core::types::value::ValueMap;

// The answer of a function family or of a hook that may decline a call: a value, an error, or
// no value at all (not handled), which lets resolution go on to the next candidate.
using CallOutcome = SQLResult<std::optional<Value>>;

inline CallOutcome not_handled() { return std::optional<Value>{}; }
inline CallOutcome handled(Value v) { return std::optional<Value>{std::move(v)}; }

// One evaluated call argument; the name is present only for SQL named notation (name => value)
// and is stored with ASCII letters lower-cased.
struct CallArg {
  std::optional<std::string> name;
  Value value;
};
using CallArgs = std::vector<CallArg>;

// Column access to the current row, whatever holds it.
class RowLookup {
 public:
  virtual ~RowLookup() = default;
  // The value of an unqualified column, or null when the row has none.
  virtual const Value* column(std::string_view name) const = 0;
  // The value of a qualified column; `key` is qualifier "." column, precomputed, or empty.
  virtual const Value* qualified_column(std::string_view qualifier, std::string_view column,
                                        std::string_view key) const = 0;
  // The i-th output value, for rows that are positional.
  virtual const Value* positional_column(std::size_t index) const = 0;
  // The row as a row map, or null when it is not held as one.
  virtual const RowMap* result_row() const = 0;
};

// Column lookups over a row map, the rules every row map follows.
//
// Unqualified: the exact key; otherwise the first key (ascending) whose text after its last dot
// equals the name, so "a" finds "t.a" when no bare "a" exists (no ambiguity error).
const Value* row_map_column(const RowMap& row, std::string_view name);
// Qualified: the exact key (or qualifier "." column when the key is empty); on a miss the bare
// column, but only when no key of the row names that column under some qualifier.
const Value* row_map_qualified_column(const RowMap& row, std::string_view qualifier, std::string_view column,
                                      std::string_view key);

// A row map seen through RowLookup.
class RowMapLookup final : public RowLookup {
 public:
  explicit RowMapLookup(const RowMap& row) : row_(&row) {}
  const Value* column(std::string_view name) const override { return row_map_column(*row_, name); }
  const Value* qualified_column(std::string_view qualifier, std::string_view column,
                                std::string_view key) const override {
    return row_map_qualified_column(*row_, qualifier, column, key);
  }
  const Value* positional_column(std::size_t) const override { return nullptr; }
  const RowMap* result_row() const override { return row_; }

 private:
  const RowMap* row_;
};

// The engine's services to the function library. Error texts are plain messages; the caller
// wraps them into the error variant its rules name. Calls run on the evaluating thread and may
// re-enter scalar evaluation (a user function runs SQL of its own).
class EngineHook {
 public:
  virtual ~EngineHook() = default;
  virtual std::expected<std::int64_t, std::string> nextval(std::string_view sequence) = 0;
  virtual std::expected<std::int64_t, std::string> currval(std::string_view sequence) = 0;
  virtual std::expected<std::int64_t, std::string> setval(std::string_view sequence, std::int64_t value) = 0;
  // A host-registered scalar function by name (ASCII-lower-cased by the hook), or not handled.
  virtual CallOutcome call_scalar_function(std::string_view name, std::span<const Value> args) = 0;
  virtual bool has_scalar_functions() = 0;
  virtual std::expected<std::optional<std::string>, std::string> current_schema() = 0;
  virtual std::expected<std::optional<std::vector<std::string>>, std::string> current_schemas(
      bool include_implicit) = 0;
  // The next number of the session's random stream in [0, 1), or none without a stream.
  virtual std::expected<std::optional<double>, std::string> random_value() = 0;
  // True when the hook has a session random stream and reseeded it.
  virtual std::expected<bool, std::string> set_random_seed(double seed) = 0;
  // A persisted SQL or PL/pgSQL function, or not handled when none has the name.
  virtual CallOutcome call_user_function(std::string_view name, std::span<const CallArg> args) = 0;
};

// The context handed to the function library.
struct EvalContext {
  std::span<const SQLParam> params;
  const RowMap* row = nullptr;
  const RowLookup* row_lookup = nullptr;
  EngineHook* engine_hook = nullptr;

  // A context reading columns through `lookup`, with its row map if it has one, and no hook.
  static EvalContext from_row_lookup(const RowLookup& lookup, std::span<const SQLParam> params);

  // A copy of the column's value, Null when the row lacks it; an error without a row. Without
  // a RowLookup the row map is read by the row-map rules.
  SQLResult<Value> column_value(std::string_view name) const;
  SQLResult<Value> qualified_column_value(std::string_view qualifier, std::string_view column,
                                          std::string_view key) const;
};

}  // namespace zoq_sql::expr
