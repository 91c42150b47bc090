#include "compiler/tree/values_rows.h"

#include <string>

#include "compiler/tree/build_helpers.h"
#include "compiler/tree/string_node.h"
#include "compiler/tree/expression_core.h"

namespace zoq_sql::compiler::tree {

error::SQLResult<std::vector<std::vector<Expr>>> compile_values_rows(const PgQuery__SelectStmt& select,
                                                                     std::string_view malformed) {
  std::vector<std::vector<Expr>> rows;
  rows.reserve(select.n_values_lists);
  for (const PgQuery__Node* row : node_list(select.values_lists, select.n_values_lists)) {
    if (row == nullptr || row->node_case != PG_QUERY__NODE__NODE_LIST || row->list == nullptr) {
      return internal(std::string(malformed));
    }
    ZOQ_SQL_TRY(items, compile_expr_list(node_list(row->list->items, row->list->n_items)));
    rows.push_back(std::move(items));
  }
  return rows;
}

error::SQLResult<void> refuse_values_clauses(const PgQuery__SelectStmt& select) {
  if (select.with_clause != nullptr || select.n_sort_clause != 0 || select.limit_count != nullptr ||
      select.limit_offset != nullptr || select.n_locking_clause != 0) {
    return unsupported("VALUES lists with WITH, ORDER BY, LIMIT, OFFSET or locking clauses are not supported");
  }
  return {};
}

}  // namespace zoq_sql::compiler::tree
