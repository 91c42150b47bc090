// A WHERE clause over one stored table evaluated as a selection of documents: the documents
// that satisfy it, each with a relevance score (0 for row predicates). Data changes find the
// documents they touch through `collect_where_doc_ids`; the table's value indexes narrow the
// documents read whenever a conjunct compares an indexed column with a constant.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "query_internal.h"

namespace zoq_engine {

// A document of a table with its score.
struct ScoredEntry {
  std::uint64_t doc_id = 0;
  double score = 0.0;
  friend bool operator==(const ScoredEntry&, const ScoredEntry&) = default;
};

}  // namespace zoq_engine

namespace zoq_engine::sql::where_eval {

using select::CteScope;
using select::Row;
using select::ScalarExpr;

// The documents satisfying the expression: AND intersects (scores added, the first operand's
// order kept), OR unites (ascending ids, scores added), NOT of a null-free operand complements;
// everything else is evaluated on rows.
SQLResult<std::vector<ScoredEntry>> execute_mixed_where_expr(Engine& engine, std::string_view table,
                                                             const ScalarExpr& expr, Params params, CteScope& scope);
// The documents whose rows satisfy the predicate, in table order, score 0.
SQLResult<std::vector<ScoredEntry>> filter_table_rows(Engine& engine, std::string_view table,
                                                      const ScalarExpr& predicate, Params params, CteScope& scope);
// The rows (each carrying "_doc_id") that satisfy the predicate, in row order, score 0.
SQLResult<std::vector<ScoredEntry>> filter_documents(Engine& engine, const ScalarExpr& predicate, Params params,
                                                     CteScope& scope, std::vector<Row> rows);
// The ids of the documents the WHERE clause selects, ascending.
SQLResult<std::vector<std::uint64_t>> collect_where_doc_ids(Engine& engine, std::string_view table,
                                                            const ScalarExpr& where, Params params, CteScope& scope);
// Whether the expression can never be NULL, told from its shape alone.
bool expr_is_null_free(const ScalarExpr& expr);
// A call of fts_match whose second argument is a text literal starting (after white space)
// with "$": a JSONPath full-text match, always evaluated on rows.
bool is_jsonpath_fts_match(std::string_view name, std::span<const ScalarExpr> args);

}  // namespace zoq_engine::sql::where_eval
