// Reading names out of the parse tree: PostgreSQL writes every name component (of a routine,
// a type, a column list) as a String node.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "pg_query.pb-c.h"
#include "zoq-sql/error.h"

namespace zoq_sql::compiler::tree {

// The text of a String node; any other node is a tree of a shape the grammar does not give.
error::SQLResult<std::string> extract_string(const PgQuery__Node* node);

// The texts of a list of String nodes, in order; the first failure is returned.
error::SQLResult<std::vector<std::string>> extract_strings(std::span<PgQuery__Node* const> nodes);

inline std::span<PgQuery__Node* const> node_list(PgQuery__Node* const* items, std::size_t n) {
  return n == 0 ? std::span<PgQuery__Node* const>() : std::span<PgQuery__Node* const>(items, n);
}

}  // namespace zoq_sql::compiler::tree
