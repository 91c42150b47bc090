// The graph, analyzer and index-statistics table functions: SQL front ends that check their
// arguments in a fixed order, call the graph or text analysis service, and shape its answer
// into rows. Every one computes all its rows inside the call.
#include <algorithm>
#include <limits>
#include <set>

#include <fmt/format.h>

#include "dml/dml_internal.h"
#include "table_function.h"
#include "zoq-engine/graph_service.h"
#include "zoq-engine/text_analysis_service.h"

namespace zoq_engine::sql::select {

using zoq_core::types::value::ValueKind;

namespace {

std::unexpected<SQLError> mismatch(std::string text) { return std::unexpected(SQLError::type_mismatch(std::move(text))); }

bool is_str(const Value& v) { return v.kind() == ValueKind::Str; }

// Column i takes column alias i when there is one, else its default name.
std::vector<std::string> aliased(std::vector<std::string> defaults, std::span<const std::string> column_aliases) {
  for (std::size_t i = 0; i < defaults.size() && i < column_aliases.size(); ++i) defaults[i] = column_aliases[i];
  return defaults;
}

TableFunctionOutput output(std::vector<std::string> columns, std::vector<Row> rows,
                           const std::optional<std::string>& alias) {
  if (alias) {
    for (auto& r : rows) r = prefix_row(*alias, std::move(r));
  }
  return TableFunctionOutput{std::move(columns), RowStream::from_rows(std::move(rows))};
}

TableFunctionOutput single_text(const std::string& column, std::string text, const std::optional<std::string>& alias) {
  Row row;
  row.emplace(column, Value::str(std::move(text)));
  return output({column}, {std::move(row)}, alias);
}

SQLResult<TableFunctionOutput> rpq(Engine& engine, const std::vector<Value>& values, const TableFunctionCall& call) {
  if (values.size() < 2 || values.size() > 3) return mismatch("rpq requires 2 or 3 args (expr, start [, graph])");
  if (!is_str(values[0])) return mismatch("rpq.expr must be string");
  if (values[1].kind() != ValueKind::Int) return mismatch("rpq.start must be integer");
  if (values[1].as_int() < 0) return mismatch("rpq.start must be a non-negative integer");
  auto graph = graph_service::expect_optional_graph_value(engine, values.size() == 3 ? &values[2] : nullptr, "rpq");
  if (!graph) return std::unexpected(std::move(graph.error()));
  auto entries =
      graph_service::rpq_entries(engine, values[0].as_str(), static_cast<std::uint64_t>(values[1].as_int()), *graph);
  if (!entries) return std::unexpected(std::move(entries.error()));
  const auto columns = aliased({"vertex_id"}, call.column_aliases);
  std::vector<Row> rows;
  for (const auto& e : *entries) {
    auto id = dml::doc_id_value(e.id);
    if (!id) return std::unexpected(std::move(id.error()));
    Row row;
    row.emplace(columns[0], std::move(*id));
    rows.push_back(std::move(row));
  }
  return output(columns, std::move(rows), call.alias);
}

SQLResult<TableFunctionOutput> centrality(Engine& engine, std::string_view name, const std::vector<Value>& values,
                                          const TableFunctionCall& call) {
  if (values.size() > 1) return mismatch(fmt::format("{} accepts at most one graph argument", name));
  auto graph = graph_service::expect_optional_graph_value(engine, values.empty() ? nullptr : &values[0], name);
  if (!graph) return std::unexpected(std::move(graph.error()));
  const auto bare = name.starts_with("graph_") ? name.substr(6) : name;
  auto entries = bare == "hits"       ? graph_service::graph_hits_entries(engine, *graph)
                 : bare == "pagerank" ? graph_service::graph_pagerank_entries(engine, *graph)
                                      : graph_service::graph_betweenness_entries(engine, *graph);
  if (!entries) return std::unexpected(std::move(entries.error()));
  const auto columns = aliased({"_doc_id", "_score"}, call.column_aliases);
  std::vector<Row> rows;
  for (const auto& e : *entries) {
    auto id = dml::doc_id_value(e.id);
    if (!id) return std::unexpected(std::move(id.error()));
    Row row;
    row.insert_or_assign(columns[0], std::move(*id));
    row.insert_or_assign(columns[1], Value::floating(e.score));
    rows.push_back(std::move(row));
  }
  return output(columns, std::move(rows), call.alias);
}

SQLResult<TableFunctionOutput> cypher(Engine& engine, const std::vector<Value>& values, const TableFunctionCall& call) {
  graph_service::CypherCall c{call.args, values, call.alias, call.column_aliases, call.column_types};
  auto rows = graph_service::cypher_rows(engine, c);
  if (!rows) return std::unexpected(std::move(rows.error()));
  std::vector<std::string> columns;
  std::vector<Row> out;
  for (auto& r : *rows) {
    if (columns.empty()) {
      for (const auto& [k, v] : r) columns.push_back(k);
    }
    out.push_back(call.alias ? prefix_row(*call.alias, std::move(r)) : std::move(r));
  }
  return TableFunctionOutput{std::move(columns), RowStream::from_rows(std::move(out))};
}

SQLResult<TableFunctionOutput> create_analyzer(Engine& engine, const std::vector<Value>& values,
                                               const TableFunctionCall& call) {
  if (values.size() != 2) return std::unexpected(SQLError::bad_arity("create_analyzer", "2", values.size()));
  if (!is_str(values[0])) return mismatch("create_analyzer arg 1");
  if (!is_str(values[1])) return mismatch("create_analyzer arg 2");
  const auto& name = values[0].as_str();
  if (auto r = text_analysis::register_named_analyzer(engine, name, values[1].as_str()); !r) {
    return std::unexpected(SQLError::unsupported(std::move(r.error())));
  }
  return single_text(aliased({"create_analyzer"}, call.column_aliases)[0], fmt::format("analyzer '{}' created", name),
                     call.alias);
}

SQLResult<TableFunctionOutput> drop_analyzer(Engine& engine, const std::vector<Value>& values,
                                             const TableFunctionCall& call) {
  if (values.size() != 1) return std::unexpected(SQLError::bad_arity("drop_analyzer", "1", values.size()));
  if (!is_str(values[0])) return mismatch("drop_analyzer arg 1");
  const auto& name = values[0].as_str();
  auto dropped = text_analysis::drop_named_analyzer(engine, name);
  if (!dropped) return std::unexpected(SQLError::internal(std::move(dropped.error())));
  if (!*dropped) return std::unexpected(SQLError::unsupported(fmt::format("analyzer `{}` does not exist", name)));
  return single_text(aliased({"drop_analyzer"}, call.column_aliases)[0], fmt::format("analyzer '{}' dropped", name),
                     call.alias);
}

SQLResult<TableFunctionOutput> list_analyzers(Engine& engine, const std::vector<Value>& values,
                                              const TableFunctionCall& call) {
  if (!values.empty()) return std::unexpected(SQLError::bad_arity("list_analyzers", "0", values.size()));
  auto registered = text_analysis::list_named_analyzers(engine);
  if (!registered) return std::unexpected(SQLError::unsupported(std::move(registered.error())));
  std::set<std::string> names(registered->begin(), registered->end());
  names.insert({"whitespace", "standard", "standard_cjk", "keyword"});
  const auto column = aliased({"analyzer_name"}, call.column_aliases)[0];
  std::vector<Row> rows;
  for (const auto& n : names) {
    Row row;
    row.emplace(column, Value::str(n));
    rows.push_back(std::move(row));
  }
  return output({column}, std::move(rows), call.alias);
}

SQLResult<TableFunctionOutput> set_table_analyzer(Engine& engine, const std::vector<Value>& values,
                                                  const TableFunctionCall& call) {
  if (values.size() < 3 || values.size() > 4) {
    return std::unexpected(SQLError::bad_arity("set_table_analyzer", "3 or 4", values.size()));
  }
  for (std::size_t i = 0; i < 3; ++i) {
    if (!is_str(values[i])) return mismatch(fmt::format("set_table_analyzer arg {}", i + 1));
  }
  if (values.size() == 4 && !is_str(values[3])) return mismatch("set_table_analyzer phase must be a string");
  const auto& table = values[0].as_str();
  const auto& field = values[1].as_str();
  const auto& analyzer = values[2].as_str();
  const std::string phase = values.size() == 4 ? values[3].as_str() : "both";
  if (auto r = text_analysis::set_table_field_analyzer(engine, table, field, analyzer, phase); !r) {
    return std::unexpected(SQLError::unsupported(std::move(r.error())));
  }
  auto text = fmt::format("analyzer '{}' assigned to {}.{}", analyzer, table, field);
  if (phase != "both") text += fmt::format(" (phase={})", phase);
  return single_text(aliased({"set_table_analyzer"}, call.column_aliases)[0], std::move(text), call.alias);
}

SQLResult<TableFunctionOutput> fts_index_stats(Engine& engine, const std::vector<Value>& values,
                                               const TableFunctionCall& call) {
  if (values.size() > 1) return mismatch("fts_index_stats accepts optional table name");
  if (values.size() == 1 && !is_str(values[0])) return mismatch("fts_index_stats arg 1");
  std::optional<std::string_view> table;
  if (!values.empty()) table = values[0].as_str();
  auto stats = text_analysis::fts_index_stats(engine, table);
  if (!stats) return std::unexpected(std::move(stats.error()));
  // Fixed keys: column aliases do not rename them.
  std::vector<std::string> columns{"table_name",       "field",         "analyzer",  "posting_count",
                                   "doc_length_count", "indexed_doc_count", "term_count", "total_field_length"};
  std::vector<Row> rows;
  for (const auto& s : *stats) {
    Row row;
    row.emplace("table_name", Value::str(s.table_name));
    row.emplace("field", Value::str(s.field));
    row.emplace("analyzer", Value::str(s.analyzer));
    const std::pair<const char*, std::pair<const char*, std::uint64_t>> counters[] = {
        {"posting_count", {"posting count", s.posting_count}},
        {"doc_length_count", {"document-length count", s.doc_length_count}},
        {"indexed_doc_count", {"indexed-document count", s.indexed_doc_count}},
        {"term_count", {"term count", s.term_count}},
        {"total_field_length", {"total field length", s.total_field_length}}};
    for (const auto& [key, counter] : counters) {
      auto v = checked_integer_value(counter.first, counter.second);
      if (!v) return std::unexpected(std::move(v.error()));
      row.emplace(key, std::move(*v));
    }
    rows.push_back(std::move(row));
  }
  return output(std::move(columns), std::move(rows), call.alias);
}

}  // namespace

SQLResult<Value> checked_integer_value(std::string_view label, std::uint64_t value) {
  if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return std::unexpected(SQLError::type_mismatch(fmt::format("{} {} exceeds the SQL BIGINT range", label, value)));
  }
  return Value::integer(static_cast<std::int64_t>(value));
}

bool is_graph_analyzer_table_function(std::string_view dispatch_name) {
  static constexpr std::string_view kNames[] = {
      "rpq",           "hits",           "graph_hits",         "pagerank",        "graph_pagerank",
      "betweenness",   "graph_betweenness", "cypher",          "create_analyzer", "drop_analyzer",
      "list_analyzers", "set_table_analyzer", "fts_index_stats"};
  return std::find(std::begin(kNames), std::end(kNames), dispatch_name) != std::end(kNames);
}

SQLResult<TableFunctionOutput> run_graph_analyzer_table_function(TableFunctionContext ctx, std::string_view name,
                                                                 const std::vector<Value>& values,
                                                                 const TableFunctionCall& call) {
  Engine& engine = ctx.engine;
  if (name == "rpq") return rpq(engine, values, call);
  if (name == "cypher") return cypher(engine, values, call);
  if (name == "create_analyzer") return create_analyzer(engine, values, call);
  if (name == "drop_analyzer") return drop_analyzer(engine, values, call);
  if (name == "list_analyzers") return list_analyzers(engine, values, call);
  if (name == "set_table_analyzer") return set_table_analyzer(engine, values, call);
  if (name == "fts_index_stats") return fts_index_stats(engine, values, call);
  return centrality(engine, name, values, call);
}

}  // namespace zoq_engine::sql::select
