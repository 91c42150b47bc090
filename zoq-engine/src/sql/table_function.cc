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

bool contains(std::span<const std::string_view> names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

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

Row named_row(const std::vector<std::string>& names, std::vector<Value> values,
              const std::optional<std::string>& alias) {
  Row row;
  for (std::size_t i = 0; i < names.size(); ++i) row.insert_or_assign(names[i], std::move(values[i]));
  return alias ? prefix_row(*alias, std::move(row)) : row;
}

// A host function's own stream, checked row by row as the consumer pulls.
class HostRows final : public RowStream::Source {
 public:
  HostRows(std::string name, std::unique_ptr<SQLRowStream> rows, std::size_t width, std::vector<std::string> names,
           std::optional<std::string> alias)
      : name_(std::move(name)), rows_(std::move(rows)), width_(width), names_(std::move(names)),
        alias_(std::move(alias)) {}

  std::optional<SQLResult<Row>> next() override {
    if (done_) return std::nullopt;
    auto item = rows_->next();
    // A host error is an item of the stream; the consumer decides whether to pull on.
    if (!item) return SQLResult<Row>(std::unexpected(std::move(item.error())));
    if (!*item) {
      done_ = true;
      return std::nullopt;
    }
    if ((*item)->size() != width_) return SQLResult<Row>(std::unexpected(row_width(name_, (*item)->size(), width_)));
    return named_row(names_, std::move(**item), alias_);
  }

 private:
  std::string name_;
  std::unique_ptr<SQLRowStream> rows_;
  std::size_t width_;
  std::vector<std::string> names_;
  std::optional<std::string> alias_;
  bool done_ = false;
};

SQLResult<TableFunctionOutput> registered_table_function_row_stream(std::string_view name, TableFunctionStream result,
                                                                    const std::optional<std::string>& alias,
                                                                    std::span<const std::string> column_aliases) {
  // A result without columns fails the call and the host's stream is dropped unread.
  if (result.columns.empty()) return std::unexpected(no_columns(name));
  auto names = output_names(result.columns, column_aliases);
  if (!result.rows) return TableFunctionOutput{std::move(names), RowStream::from_rows({})};
  auto source = std::make_unique<HostRows>(std::string(name), std::move(result.rows), result.columns.size(), names,
                                           alias);
  return TableFunctionOutput{std::move(names), RowStream(std::move(source))};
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
    if (contains(kStreamedBuiltins, rest) || is_graph_analyzer_table_function(rest) || zoq_sql::registry::is_registered(rest) ||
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
      return as_output(**host);
    }
  }
  auto user = runners::call_user_table_function(ctx.engine, lowered, *args);
  if (!user) return std::unexpected(std::move(user.error()));
  if (*user) return as_output(**user);
  if (any_named(*args)) return std::unexpected(zoq_sql::expr::unknown_function_error(dispatch, *args));
  if (is_graph_analyzer_table_function(dispatch)) {
    return run_graph_analyzer_table_function(ctx, dispatch, positional_values(std::move(*args)), call);
  }
  return std::unexpected(SQLError::unsupported(fmt::format("table function `{}` in FROM", dispatch)));
}

}  // namespace zoq_engine::sql::select
