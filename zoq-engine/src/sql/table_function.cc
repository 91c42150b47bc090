// Table-function dispatch. Precedence: the twelve lazily streamed built-ins, then the host's
// table functions (streamed), then SQL user functions, then the engine's administrative table
// functions. So a host function named like an administrative one (pagerank) takes its place,
// while one named like a streamed built-in (generate_series) is never reached.
#include "table_function.h"

#include <algorithm>

#include <fmt/format.h>

#include "set_returning_functions.h"
#include "zoq-sql/expr/function_call.h"
#include "zoq-sql/registry/function_registry.h"

namespace zoq_engine::sql::select {

using zoq_core::types::value::ValueKind;
using zoq_sql::expr::CallArg;
using zoq_sql::expr::CallArgs;

namespace {

constexpr std::string_view kStreamedBuiltins[] = {
    "unnest",          "generate_series",      "string_to_table",          "regexp_split_to_table",
    "json_array_elements", "jsonb_array_elements", "json_array_elements_text", "jsonb_array_elements_text",
    "json_each",       "jsonb_each",           "json_each_text",           "jsonb_each_text"};

// The administrative table functions, served by the graph, analyzer and index-statistics layers.
constexpr std::string_view kEngineTableFunctions[] = {
    "rpq",   "hits",          "graph_hits",     "pagerank",      "graph_pagerank",     "betweenness",
    "graph_betweenness", "cypher", "create_analyzer", "drop_analyzer", "list_analyzers", "set_table_analyzer",
    "fts_index_stats"};

bool contains(std::span<const std::string_view> names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

bool is_engine_table_function(std::string_view dispatch_name) { return contains(kEngineTableFunctions, dispatch_name); }

std::vector<Value> positional_values(CallArgs args) {
  std::vector<Value> out;
  out.reserve(args.size());
  for (auto& a : args) out.push_back(std::move(a.value));
  return out;
}

bool any_named(const CallArgs& args) {
  return std::any_of(args.begin(), args.end(), [](const CallArg& a) { return a.name.has_value(); });
}

SQLResult<CallArgs> evaluate_arguments(TableFunctionContext ctx, const TableFunctionCall& call) {
  EngineExpressionEvaluator evaluator(ctx.engine, ctx.params, ctx.scope);
  return evaluator.eval_arguments(call.args, call.outer_row);
}

// Values turned into rows one at a time as the consumer pulls.
class ValueRows final : public RowStream::Source {
 public:
  ValueRows(ValueSequencePtr values, ScalarFunctionRowBuilder builder)
      : values_(std::move(values)), builder_(std::move(builder)) {}
  std::optional<SQLResult<Row>> next() override {
    auto v = values_->next();
    if (!v) return std::nullopt;
    return SQLResult<Row>(builder_.row(std::move(*v)));
  }

 private:
  ValueSequencePtr values_;
  ScalarFunctionRowBuilder builder_;
};

class VectorRows final : public RowStream::Source {
 public:
  explicit VectorRows(std::vector<Row> rows) : rows_(std::move(rows)) {}
  std::optional<SQLResult<Row>> next() override {
    if (index_ >= rows_.size()) return std::nullopt;
    return SQLResult<Row>(std::move(rows_[index_++]));
  }

 private:
  std::vector<Row> rows_;
  std::size_t index_ = 0;
};

std::vector<std::string> output_names(const std::vector<std::string>& columns,
                                      std::span<const std::string> column_aliases) {
  std::vector<std::string> names = columns;
  for (std::size_t i = 0; i < names.size() && i < column_aliases.size(); ++i) names[i] = column_aliases[i];
  return names;
}

SQLError no_columns(std::string_view name) {
  return SQLError::type_mismatch(fmt::format("table function `{}` returned no columns", name));
}

SQLError row_width(std::string_view name, std::size_t values, std::size_t columns) {
  return SQLError::type_mismatch(fmt::format("table function `{}` row has {} values for {} columns", name, values, columns));
}

// A host row (a map from column name to value) in the order of `columns`; a row whose width
// differs is refused, a column it lacks reads NULL.
SQLResult<std::vector<Value>> host_row_values(std::string_view name, const ValueMap& row,
                                              const std::vector<std::string>& columns) {
  if (row.size() != columns.size()) return std::unexpected(row_width(name, row.size(), columns.size()));
  std::vector<Value> out;
  out.reserve(columns.size());
  for (const auto& c : columns) {
    auto it = row.find(c);
    out.push_back(it == row.end() ? Value::null() : it->second);
  }
  return out;
}

Row named_row(const std::vector<std::string>& names, std::vector<Value> values,
              const std::optional<std::string>& alias) {
  Row row;
  for (std::size_t i = 0; i < names.size(); ++i) row.insert_or_assign(names[i], std::move(values[i]));
  return alias ? prefix_row(*alias, std::move(row)) : row;
}

// A host function's own stream. The host hands rows as maps, so the columns are learned from
// its first row, read when the stream is created.
class HostRows final : public RowStream::Source {
 public:
  HostRows(std::string name, std::unique_ptr<SQLRowStream> rows, std::vector<std::string> columns,
           std::vector<std::string> names, std::optional<std::string> alias,
           std::optional<SQLResult<ValueMap>> first)
      : name_(std::move(name)), rows_(std::move(rows)), columns_(std::move(columns)), names_(std::move(names)),
        alias_(std::move(alias)), first_(std::move(first)) {}

  std::optional<SQLResult<Row>> next() override {
    if (first_) {
      auto item = std::move(*first_);
      first_.reset();
      if (!item) return SQLResult<Row>(std::unexpected(std::move(item.error())));
      return convert(*item);
    }
    if (done_) return std::nullopt;
    auto item = rows_->next();
    // A host error is an item of the stream; the consumer decides whether to pull on.
    if (!item) return SQLResult<Row>(std::unexpected(std::move(item.error())));
    if (!*item) {
      done_ = true;
      return std::nullopt;
    }
    return convert(**item);
  }

 private:
  SQLResult<Row> convert(const ValueMap& row) const {
    auto values = host_row_values(name_, row, columns_);
    if (!values) return std::unexpected(std::move(values.error()));
    return named_row(names_, std::move(*values), alias_);
  }

  std::string name_;
  std::unique_ptr<SQLRowStream> rows_;
  std::vector<std::string> columns_;
  std::vector<std::string> names_;
  std::optional<std::string> alias_;
  std::optional<SQLResult<ValueMap>> first_;
  bool done_ = false;
};

SQLResult<TableFunctionOutput> registered_table_function_row_stream(std::string_view name,
                                                                    std::unique_ptr<SQLRowStream> rows,
                                                                    const std::optional<std::string>& alias,
                                                                    std::span<const std::string> column_aliases) {
  auto first = rows->next();
  if (!first) {
    auto source = std::make_unique<HostRows>(std::string(name), std::move(rows), std::vector<std::string>{},
                                             std::vector<std::string>{}, alias,
                                             SQLResult<ValueMap>(std::unexpected(std::move(first.error()))));
    return TableFunctionOutput{{}, RowStream(std::move(source))};
  }
  if (!*first) return TableFunctionOutput{{}, RowStream::from_rows({})};
  // A row without columns fails the call and the host's stream is dropped unread.
  if ((*first)->empty()) return std::unexpected(no_columns(name));
  std::vector<std::string> columns;
  for (const auto& [k, v] : **first) columns.push_back(k);
  auto names = output_names(columns, column_aliases);
  auto source = std::make_unique<HostRows>(std::string(name), std::move(rows), columns, names, alias,
                                           SQLResult<ValueMap>(std::move(**first)));
  return TableFunctionOutput{std::move(names), RowStream(std::move(source))};
}

// Host rows from the materialising call, as the function's columns and values.
SQLResult<runners::TableFunctionRows> host_rows(std::string_view name, const std::vector<ValueMap>& rows) {
  runners::TableFunctionRows out;
  if (rows.empty()) return out;
  if (rows.front().empty()) return std::unexpected(no_columns(name));
  for (const auto& [k, v] : rows.front()) out.columns.push_back(k);
  for (const auto& r : rows) {
    auto values = host_row_values(name, r, out.columns);
    if (!values) return std::unexpected(std::move(values.error()));
    out.rows.push_back(std::move(*values));
  }
  return out;
}

// ---- the administrative table functions ----

std::unexpected<SQLError> mismatch(std::string text) { return std::unexpected(SQLError::type_mismatch(std::move(text))); }

bool is_str(const Value& v) { return v.kind() == ValueKind::Str; }

// The argument checks of the graph, analyzer and index-statistics functions, which run before
// any service is called. The services themselves belong to the search and graph layers; until
// those are part of the engine, a call that passes its checks answers that the function is
// not available.
SQLResult<TableFunctionOutput> run_engine_table_function(std::string_view name, const std::vector<Value>& values) {
  const std::size_t n = values.size();
  if (name == "rpq") {
    if (n < 2 || n > 3) return mismatch("rpq requires 2 or 3 args (expr, start [, graph])");
    if (!is_str(values[0])) return mismatch("rpq.expr must be string");
    if (values[1].kind() != ValueKind::Int) return mismatch("rpq.start must be integer");
    if (values[1].as_int() < 0) return mismatch("rpq.start must be a non-negative integer");
  } else if (name == "hits" || name == "graph_hits" || name == "pagerank" || name == "graph_pagerank" ||
             name == "betweenness" || name == "graph_betweenness") {
    if (n > 1) return mismatch(fmt::format("{} accepts at most one graph argument", name));
  } else if (name == "create_analyzer") {
    if (n != 2) return std::unexpected(SQLError::bad_arity("create_analyzer", "2", n));
    if (!is_str(values[0])) return mismatch("create_analyzer arg 1");
    if (!is_str(values[1])) return mismatch("create_analyzer arg 2");
  } else if (name == "drop_analyzer") {
    if (n != 1) return std::unexpected(SQLError::bad_arity("drop_analyzer", "1", n));
    if (!is_str(values[0])) return mismatch("drop_analyzer arg 1");
  } else if (name == "list_analyzers") {
    if (n != 0) return std::unexpected(SQLError::bad_arity("list_analyzers", "0", n));
  } else if (name == "set_table_analyzer") {
    if (n < 3 || n > 4) return std::unexpected(SQLError::bad_arity("set_table_analyzer", "3 or 4", n));
    for (std::size_t i = 0; i < 3; ++i) {
      if (!is_str(values[i])) return mismatch(fmt::format("set_table_analyzer arg {}", i + 1));
    }
    if (n == 4 && !is_str(values[3])) return mismatch("set_table_analyzer phase must be a string");
  } else if (name == "fts_index_stats") {
    if (n > 1) return mismatch("fts_index_stats accepts optional table name");
    if (n == 1 && !is_str(values[0])) return mismatch("fts_index_stats arg 1");
  }
  return std::unexpected(SQLError::unsupported(fmt::format("table function `{}` is not available in this build", name)));
}

}  // namespace

RowStream RowStream::from_rows(std::vector<Row> rows) { return RowStream(std::make_unique<VectorRows>(std::move(rows))); }

Row ScalarFunctionRowBuilder::row(Value value) const {
  Row out;
  if (repeat_under_function_name && column_name != function_name) out.insert_or_assign(function_name, value);
  out.insert_or_assign(column_name, std::move(value));
  return qualifier ? prefix_row(*qualifier, std::move(out)) : out;
}

std::string lower_ascii_name(std::string_view name) {
  std::string out(name);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string builtin_function_dispatch_name(std::string_view lowered) {
  constexpr std::string_view kPg = "pg_catalog.";
  constexpr std::string_view kAg = "ag_catalog.";
  if (lowered.starts_with(kPg)) {
    const auto rest = lowered.substr(kPg.size());
    if (contains(kStreamedBuiltins, rest) || is_engine_table_function(rest) || zoq_sql::registry::is_registered(rest) ||
        rest == "json_object_keys" || rest == "jsonb_object_keys") {
      return std::string(rest);
    }
  }
  if (lowered.starts_with(kAg)) {
    const auto rest = lowered.substr(kAg.size());
    if (rest == "cypher" || rest == "create_graph" || rest == "drop_graph") return std::string(rest);
  }
  return std::string(lowered);
}

Row prefix_row(const std::string& qualifier, Row row) {
  Row out;
  for (auto& [k, v] : row) out.insert_or_assign(qualifier + "." + k, std::move(v));
  return out;
}

std::string scalar_table_function_default_column(std::string_view dispatch_name,
                                                 const std::optional<std::string>& alias,
                                                 std::span<const std::string> column_aliases) {
  if (!column_aliases.empty()) return column_aliases.front();
  if (is_json_array_elements_name(dispatch_name)) return "value";
  if (alias) return *alias;
  return std::string(dispatch_name);
}

bool is_streamed_builtin_table_function(std::string_view dispatch_name) {
  return contains(kStreamedBuiltins, dispatch_name);
}

std::optional<std::vector<std::string>> static_table_function_columns(std::string_view name,
                                                                      const std::optional<std::string>& alias,
                                                                      std::span<const std::string> column_aliases) {
  const auto dispatch = builtin_function_dispatch_name(lower_ascii_name(name));
  if (!is_streamed_builtin_table_function(dispatch)) return std::nullopt;
  if (is_json_each_name(dispatch)) {
    auto [key, value] = json_each_columns(column_aliases);
    return std::vector<std::string>{std::move(key), std::move(value)};
  }
  return std::vector<std::string>{scalar_table_function_default_column(dispatch, alias, column_aliases)};
}

SQLResult<std::vector<Row>> registered_table_function_rows(std::string_view name,
                                                           const runners::TableFunctionRows& result,
                                                           const std::optional<std::string>& alias,
                                                           std::span<const std::string> column_aliases) {
  if (result.columns.empty()) return std::unexpected(no_columns(name));
  const auto names = output_names(result.columns, column_aliases);
  std::vector<Row> rows;
  rows.reserve(result.rows.size());
  for (const auto& values : result.rows) {
    if (values.size() != result.columns.size()) {
      return std::unexpected(row_width(name, values.size(), result.columns.size()));
    }
    rows.push_back(named_row(names, values, alias));
  }
  return rows;
}

SQLResult<TableFunctionOutput> build_table_function_row_stream_with_row(TableFunctionContext ctx,
                                                                        const TableFunctionCall& call) {
  const auto lowered = lower_ascii_name(call.name);
  const auto dispatch = builtin_function_dispatch_name(lowered);
  if (is_streamed_builtin_table_function(dispatch)) {
    auto args = evaluate_arguments(ctx, call);
    if (!args) return std::unexpected(std::move(args.error()));
    if (any_named(*args)) return std::unexpected(zoq_sql::expr::unknown_function_error(dispatch, *args));
    auto values = positional_values(std::move(*args));
    if (is_json_each_name(dispatch)) {
      auto rows = json_each_row_stream(dispatch, std::move(values), call.alias, call.column_aliases);
      if (!rows) return std::unexpected(std::move(rows.error()));
      auto [key, value] = json_each_columns(call.column_aliases);
      return TableFunctionOutput{{std::move(key), std::move(value)}, std::move(*rows)};
    }
    ScalarFunctionRowBuilder builder;
    builder.column_name = scalar_table_function_default_column(dispatch, call.alias, call.column_aliases);
    builder.function_name = dispatch;
    builder.qualifier = call.alias;
    builder.repeat_under_function_name =
        call.column_aliases.empty() && call.alias.has_value() && !is_json_array_elements_name(dispatch);
    SQLResult<ValueSequencePtr> produced = nullptr;
    if (dispatch == "unnest") {
      produced = unnest_values(std::move(values));
    } else if (dispatch == "generate_series") {
      produced = generate_series_values(std::move(values));
    } else if (dispatch == "string_to_table") {
      produced = string_to_table_values(std::move(values));
    } else if (dispatch == "regexp_split_to_table") {
      produced = regexp_split_values(std::move(values));
    } else {
      produced = json_array_values(dispatch, std::move(values));
    }
    if (!produced) return std::unexpected(std::move(produced.error()));
    std::vector<std::string> columns{builder.column_name};
    return TableFunctionOutput{std::move(columns),
                               RowStream(std::make_unique<ValueRows>(std::move(*produced), std::move(builder)))};
  }
  if (ctx.engine.has_registered_table_function(lowered)) {
    auto args = evaluate_arguments(ctx, call);
    if (!args) return std::unexpected(std::move(args.error()));
    if (any_named(*args)) return std::unexpected(zoq_sql::expr::unknown_function_error(dispatch, *args));
    auto values = positional_values(std::move(*args));
    auto called = ctx.engine.call_registered_table_function_stream(lowered, values);
    if (!called) {
      return std::unexpected(SQLError::internal(
          fmt::format("registered table function `{}` disappeared during execution", call.name)));
    }
    if (!*called) return std::unexpected(std::move(called->error()));
    return registered_table_function_row_stream(call.name, std::move(**called), call.alias, call.column_aliases);
  }
  return build_table_function_rows_with_row(ctx, call);
}

SQLResult<TableFunctionOutput> build_table_function_rows_with_row(TableFunctionContext ctx,
                                                                  const TableFunctionCall& call) {
  const auto lowered = lower_ascii_name(call.name);
  const auto dispatch = builtin_function_dispatch_name(lowered);
  auto args = evaluate_arguments(ctx, call);
  if (!args) return std::unexpected(std::move(args.error()));

  auto as_output = [&](const runners::TableFunctionRows& result) -> SQLResult<TableFunctionOutput> {
    auto rows = registered_table_function_rows(call.name, result, call.alias, call.column_aliases);
    if (!rows) return std::unexpected(std::move(rows.error()));
    return TableFunctionOutput{output_names(result.columns, call.column_aliases), RowStream::from_rows(std::move(*rows))};
  };

  if (!any_named(*args)) {
    std::vector<Value> values;
    for (const auto& a : *args) values.push_back(a.value);
    if (auto host = ctx.engine.call_registered_table_function(lowered, values)) {
      if (!*host) return std::unexpected(std::move(host->error()));
      // Host rows are maps: with no row there are no columns to name, and no rows to give.
      if ((*host)->empty()) return TableFunctionOutput{{}, RowStream::from_rows({})};
      auto result = host_rows(call.name, **host);
      if (!result) return std::unexpected(std::move(result.error()));
      return as_output(*result);
    }
  }
  auto user = runners::call_user_table_function(ctx.engine, lowered, *args);
  if (!user) return std::unexpected(std::move(user.error()));
  if (*user) return as_output(**user);
  if (any_named(*args)) return std::unexpected(zoq_sql::expr::unknown_function_error(dispatch, *args));
  if (is_engine_table_function(dispatch)) return run_engine_table_function(dispatch, positional_values(std::move(*args)));
  return std::unexpected(SQLError::unsupported(fmt::format("table function `{}` in FROM", dispatch)));
}

}  // namespace zoq_engine::sql::select
