// Table functions: the one entry point for a function call that yields rows, whether it stands
// in FROM, on the right of a LATERAL join or alone in the select list of a SELECT without FROM.
// It evaluates the arguments, chooses the implementation (the lazily streamed built-ins, then
// the host's table functions, then SQL user functions, then the engine's administrative
// functions), names the output columns and hands back a row stream.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "query_internal.h"
#include "zoq-engine/sql/statement_runners.h"

namespace zoq_engine::sql::select {

// A lazily produced sequence whose items are each a row or an error; none once it is over.
// It owns everything it reads, so it may outlive the call that built it and be pulled on any
// thread.
class RowStream {
 public:
  class Source {
   public:
    virtual ~Source() = default;
    virtual std::optional<SQLResult<Row>> next() = 0;
  };

  RowStream() = default;
  explicit RowStream(std::unique_ptr<Source> source) : source_(std::move(source)) {}
  static RowStream from_rows(std::vector<Row> rows);

  std::optional<SQLResult<Row>> next() { return source_ ? source_->next() : std::nullopt; }

 private:
  std::unique_ptr<Source> source_;
};

// A lazily produced sequence of values; the built-in producers never fail once started.
class ValueSequence {
 public:
  virtual ~ValueSequence() = default;
  virtual std::optional<Value> next() = 0;
};
using ValueSequencePtr = std::unique_ptr<ValueSequence>;

// Where the call's arguments are evaluated: the statement's engine, parameters and scope.
struct TableFunctionContext {
  Engine& engine;
  Params params;
  CteScope& scope;
};

// One call as written.
struct TableFunctionCall {
  std::string_view name;
  std::span<const ScalarExpr> args;
  std::optional<std::string> alias;
  std::span<const std::string> column_aliases;
  std::span<const std::string> column_types;
  // The left row of a LATERAL call, read by argument expressions.
  const Row* outer_row = nullptr;
};

// The rows of a call and the bare names of its visible columns, in order (the names a `*`
// expands to; rows may carry further keys that only an explicit reference reads).
struct TableFunctionOutput {
  std::vector<std::string> columns;
  RowStream rows;
};

// Turns one produced value into a row keyed by the function's single column.
struct ScalarFunctionRowBuilder {
  std::string column_name;
  std::string function_name;
  std::optional<std::string> qualifier;
  bool repeat_under_function_name = false;

  Row row(Value value) const;
};

// The name with leading "pg_catalog." dropped before a built-in, and "ag_catalog." before the
// graph functions that live there; any other name unchanged. Expects the lower-cased name.
std::string builtin_function_dispatch_name(std::string_view lowered);
std::string lower_ascii_name(std::string_view name);

// Every key of the row qualified by `qualifier`.
Row prefix_row(const std::string& qualifier, Row row);

// The single-column rule: first column alias, else "value" for the json_array_elements names,
// else the alias, else the dispatch name.
std::string scalar_table_function_default_column(std::string_view dispatch_name,
                                                 const std::optional<std::string>& alias,
                                                 std::span<const std::string> column_aliases);

// The twelve lazily streamed built-ins.
bool is_streamed_builtin_table_function(std::string_view dispatch_name);

// The visible columns of a call when they can be told without running it (the streamed
// built-ins); none otherwise.
std::optional<std::vector<std::string>> static_table_function_columns(std::string_view name,
                                                                      const std::optional<std::string>& alias,
                                                                      std::span<const std::string> column_aliases);

// The streaming entry: failures before the first row are the call's error, later ones items
// of the stream.
SQLResult<TableFunctionOutput> build_table_function_row_stream_with_row(TableFunctionContext ctx,
                                                                        const TableFunctionCall& call);
// The materialising dispatcher: host functions, SQL user functions, then the engine's own.
SQLResult<TableFunctionOutput> build_table_function_rows_with_row(TableFunctionContext ctx,
                                                                  const TableFunctionCall& call);

// Host and user results as rows: column aliases rename by position, the alias qualifies.
SQLResult<std::vector<Row>> registered_table_function_rows(std::string_view name,
                                                           const runners::TableFunctionRows& result,
                                                           const std::optional<std::string>& alias,
                                                           std::span<const std::string> column_aliases);

// A counter as an SQL integer; above the BIGINT range the type-mismatch error
// "{label} {value} exceeds the SQL BIGINT range".
SQLResult<Value> checked_integer_value(std::string_view label, std::uint64_t value);

// The graph, analyzer and index-statistics functions (rpq, the centralities, cypher, the
// analyzer administration and fts_index_stats), reached after host and user functions declined.
bool is_graph_analyzer_table_function(std::string_view dispatch_name);
SQLResult<TableFunctionOutput> run_graph_analyzer_table_function(TableFunctionContext ctx, std::string_view name,
                                                                 const std::vector<Value>& values,
                                                                 const TableFunctionCall& call);

}  // namespace zoq_engine::sql::select
