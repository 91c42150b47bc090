// Graph selection over the engine's graph registry, and the graph algorithms as seams that the
// graph engine fills.
#include "zoq-engine/graph_service.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace zoq_engine::graph_service {

using zoq_sql::error::SQLError;

namespace {

std::unexpected<SQLError> missing_graph_engine(std::string_view name) {
  return std::unexpected(
      SQLError::unsupported(fmt::format("{}: the graph engine service is not available in this build", name)));
}

}  // namespace

SQLResult<std::string> expect_optional_graph_value(Engine& engine, const Value* argument,
                                                   std::string_view function_name) {
  if (argument) {
    if (argument->kind() != zoq_core::types::value::ValueKind::Str) {
      return std::unexpected(SQLError::type_mismatch(fmt::format(
          "{}.graph must be string, got {}", function_name, zoq_core::types::value::to_debug_string(*argument))));
    }
    return std::string(argument->as_str());
  }
  // The registry is brought up to date with the catalog when the statement starts.
  auto names = engine.durable_catalog.named_graphs.read([](const auto& graphs) {
    std::vector<std::string> out;
    for (const auto& [name, entry] : graphs) out.push_back(name);
    return out;
  });
  if (names.empty()) {
    return std::unexpected(SQLError::unsupported(
        fmt::format("{} requires a graph argument because no graph is registered", function_name)));
  }
  if (names.size() > 1) {
    return std::unexpected(
        SQLError::unsupported(fmt::format("{} requires a graph argument because multiple graphs are registered: {}",
                                          function_name, fmt::join(names, ", "))));
  }
  return names.front();
}

SQLResult<std::vector<GraphEntry>> rpq_entries(Engine&, std::string_view, std::uint64_t, std::string_view) {
  return missing_graph_engine("rpq");
}

SQLResult<std::vector<GraphEntry>> graph_hits_entries(Engine&, std::string_view) {
  return missing_graph_engine("hits");
}

SQLResult<std::vector<GraphEntry>> graph_pagerank_entries(Engine&, std::string_view) {
  return missing_graph_engine("pagerank");
}

SQLResult<std::vector<GraphEntry>> graph_betweenness_entries(Engine&, std::string_view) {
  return missing_graph_engine("betweenness");
}

SQLResult<std::vector<zoq_core::types::value::ValueMap>> cypher_rows(Engine&, const CypherCall&) {
  return missing_graph_engine("cypher");
}

}  // namespace zoq_engine::graph_service
