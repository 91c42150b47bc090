#include "compiler/tree/string_node.h"

#include <fmt/format.h>

#include "compiler/node_debug.h"

namespace zoq_sql::compiler::tree {

using error::SQLError;

error::SQLResult<std::string> extract_string(const PgQuery__Node* node) {
  if (node == nullptr) return std::unexpected(SQLError::internal("missing string node"));
  if (node->node_case != PG_QUERY__NODE__NODE_STRING || node->string == nullptr) {
    return std::unexpected(
        SQLError::internal(fmt::format("expected String node, got {}", parse::node_debug(node))));
  }
  return std::string(node->string->sval ? node->string->sval : "");
}

error::SQLResult<std::vector<std::string>> extract_strings(std::span<PgQuery__Node* const> nodes) {
  std::vector<std::string> out;
  out.reserve(nodes.size());
  for (const PgQuery__Node* node : nodes) {
    auto text = extract_string(node);
    if (!text) return std::unexpected(std::move(text.error()));
    out.push_back(std::move(*text));
  }
  return out;
}

}  // namespace zoq_sql::compiler::tree
