// What the SQL table functions ask of the engine's named graphs: which graph a call means, and
// the traversal and centrality results over it. Graph selection reads the graph registry that
// exists today; the algorithms belong to the graph engine, and until it is part of the engine
// each of them answers that the service is missing, after the caller has checked its arguments.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zoq-core/types/value.h"
#include "zoq-engine/engine.h"
#include "zoq-execution/scalar/scalar_expr.h"

namespace zoq_engine::graph_service {

using zoq_core::types::value::Value;
using zoq_sql::error::SQLResult;

// One result of a graph algorithm: a vertex's document id with its score.
struct GraphEntry {
  std::uint64_t id = 0;
  double score = 0.0;
};

// The graph a call means: the text argument when there is one, else the only registered graph.
SQLResult<std::string> expect_optional_graph_value(Engine& engine, const Value* argument,
                                                   std::string_view function_name);

// The vertices a regular path query reaches from `start`, in a stable order.
SQLResult<std::vector<GraphEntry>> rpq_entries(Engine& engine, std::string_view expression, std::uint64_t start,
                                               std::string_view graph);
SQLResult<std::vector<GraphEntry>> graph_hits_entries(Engine& engine, std::string_view graph);
SQLResult<std::vector<GraphEntry>> graph_pagerank_entries(Engine& engine, std::string_view graph);
SQLResult<std::vector<GraphEntry>> graph_betweenness_entries(Engine& engine, std::string_view graph);

// A Cypher call in FROM: reads its own arguments, runs the query and converts the results by
// the column definitions.
struct CypherCall {
  std::span<const zoq_execution::scalar::ScalarExpr> args;
  std::span<const Value> values;
  std::optional<std::string> alias;
  std::span<const std::string> column_aliases;
  std::span<const std::string> column_types;
};
SQLResult<std::vector<zoq_core::types::value::ValueMap>> cypher_rows(Engine& engine, const CypherCall& call);

}  // namespace zoq_engine::graph_service
