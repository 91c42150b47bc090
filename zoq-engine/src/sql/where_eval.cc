// WHERE over one table as algebra on document selections. Without retrieval functions in the
// clause every leaf is a row predicate; the algebra then only decides how AND, OR and NOT of
// such leaves combine, and row evaluation reads just the predicate's columns of the documents
// the value indexes leave as candidates.
#include "where_eval.h"

#include <algorithm>
#include <limits>
#include <map>
#include <set>

#include <fmt/format.h>

#include "query_roads.h"
#include "zoq-sql/expr/binary.h"

namespace zoq_engine::sql::where_eval {

namespace {

using zoq_core::types::value::ValueKind;

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::vector<ScoredEntry> all_documents(const std::vector<std::uint64_t>& ids) {
  std::vector<ScoredEntry> out;
  out.reserve(ids.size());
  for (auto id : ids) out.push_back(ScoredEntry{id, 0.0});
  return out;
}

}  // namespace

bool is_jsonpath_fts_match(std::string_view name, std::span<const ScalarExpr> args) {
  if (name.size() != 9 || lower_ascii(name) != "fts_match" || args.size() < 2) return false;
  const auto* lit = std::get_if<ScalarExpr::Literal>(&args[1].node);
  if (!lit || lit->value.kind() != ValueKind::Str) return false;
  const auto& text = lit->value.as_str();
  const auto first = text.find_first_not_of(" \t\n\r\f\v");
  return first != std::string::npos && text[first] == '$';
}

bool expr_is_null_free(const ScalarExpr& expr) {
  const ScalarExpr* e = &expr;
  while (const auto* n = std::get_if<ScalarExpr::Not>(&e->node)) e = &*n->expr;
  if (const auto* lit = std::get_if<ScalarExpr::Literal>(&e->node)) return !lit->value.is_null();
  if (std::holds_alternative<ScalarExpr::IsNull>(e->node) || std::holds_alternative<ScalarExpr::Exists>(e->node)) {
    return true;
  }
  if (const auto* a = std::get_if<ScalarExpr::And>(&e->node)) return std::ranges::all_of(a->operands, expr_is_null_free);
  if (const auto* o = std::get_if<ScalarExpr::Or>(&e->node)) return std::ranges::all_of(o->operands, expr_is_null_free);
  // Function calls are left out: the built-in ones answer NULL for NULL arguments.
  return false;
}

SQLResult<std::vector<ScoredEntry>> filter_documents(Engine& engine, const ScalarExpr& predicate, Params params,
                                                     CteScope& scope, std::vector<Row> rows) {
  auto evaluator = select::EngineExpressionEvaluator::shared(engine, params, scope);
  std::vector<ScoredEntry> out;
  for (auto& row : rows) {
    auto keep = evaluator->evaluate(predicate, row);
    if (!keep) return std::unexpected(select::exec_to_sql(keep.error()));
    if (!zoq_sql::expr::binary::truthy(*keep)) continue;
    auto it = row.find("_doc_id");
    if (it == row.end() || it->second.kind() != ValueKind::Int || it->second.as_int() < 0) {
      return std::unexpected(SQLError::internal("physical table filter lost its document id"));
    }
    out.push_back(ScoredEntry{static_cast<std::uint64_t>(it->second.as_int()), 0.0});
  }
  return out;
}

SQLResult<std::vector<ScoredEntry>> filter_table_rows(Engine& engine, std::string_view table,
                                                      const ScalarExpr& predicate, Params params, CteScope& scope) {
  const std::string name(table);
  std::vector<std::uint64_t> ids;
  auto candidates = select::index_candidates(engine, name, name, {predicate}, params, scope);
  if (!candidates) return std::unexpected(std::move(candidates.error()));
  if (*candidates) {
    ids = std::move(**candidates);
  } else {
    auto listed = engine.table_doc_ids(name);
    if (!listed) return std::unexpected(std::move(listed.error()));
    ids = std::move(*listed);
  }
  std::vector<Row> rows;
  rows.reserve(ids.size());
  auto missing = [&](std::uint64_t id) {
    return SQLError::internal(
        fmt::format("WHERE scan: document {} listed by table `{}` disappeared during the statement", id, name));
  };
  auto tag = [](Row& row, std::uint64_t id) -> SQLResult<void> {
    if (id > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::unexpected(SQLError::type_mismatch(fmt::format("document id {} exceeds the SQL BIGINT range", id)));
    }
    row.insert_or_assign("_doc_id", Value::integer(static_cast<std::int64_t>(id)));
    return {};
  };
  std::set<std::string, std::less<>> columns;
  if (zoq_execution::scalar::collect_columns(predicate, columns)) {
    const std::vector<std::string> fields(columns.begin(), columns.end());
    std::map<std::uint64_t, std::vector<Value>> fetched_ids;
    if (fields.empty()) {
      // Nothing to read: the listed documents, each as an empty row.
      for (auto id : ids) fetched_ids.emplace(id, std::vector<Value>{});
    }
    auto fetched = fields.empty() ? SQLResult<std::map<std::uint64_t, std::vector<Value>>>(std::move(fetched_ids))
                                  : engine.get_document_fields_multi(name, ids, fields);
    if (!fetched) return std::unexpected(std::move(fetched.error()));
    for (auto id : ids) {
      auto it = fetched->find(id);
      if (it == fetched->end()) {
        // An index candidate may have gone since; a listed document may not.
        if (*candidates) continue;
        return std::unexpected(missing(id));
      }
      Row row;
      for (std::size_t i = 0; i < fields.size() && i < it->second.size(); ++i) row.emplace(fields[i], it->second[i]);
      if (auto t = tag(row, id); !t) return std::unexpected(std::move(t.error()));
      rows.push_back(std::move(row));
    }
  } else {
    for (auto id : ids) {
      auto doc = engine.get_document(name, id);
      if (!doc) return std::unexpected(std::move(doc.error()));
      if (!*doc) {
        if (*candidates) continue;
        return std::unexpected(missing(id));
      }
      Row row(std::move(**doc));
      if (auto t = tag(row, id); !t) return std::unexpected(std::move(t.error()));
      rows.push_back(std::move(row));
    }
  }
  return filter_documents(engine, predicate, params, scope, std::move(rows));
}

SQLResult<std::vector<ScoredEntry>> execute_mixed_where_expr(Engine& engine, std::string_view table,
                                                             const ScalarExpr& expr, Params params, CteScope& scope) {
  if (const auto* a = std::get_if<ScalarExpr::And>(&expr.node)) {
    if (a->operands.empty()) {
      auto ids = engine.table_doc_ids(table);
      if (!ids) return std::unexpected(std::move(ids.error()));
      return all_documents(*ids);
    }
    auto running = execute_mixed_where_expr(engine, table, a->operands.front(), params, scope);
    if (!running) return running;
    for (std::size_t i = 1; i < a->operands.size(); ++i) {
      auto next = execute_mixed_where_expr(engine, table, a->operands[i], params, scope);
      if (!next) return next;
      std::map<std::uint64_t, double> scores;
      for (const auto& e : *next) scores.insert_or_assign(e.doc_id, e.score);
      std::vector<ScoredEntry> kept;
      for (const auto& e : *running) {
        if (auto it = scores.find(e.doc_id); it != scores.end()) kept.push_back(ScoredEntry{e.doc_id, e.score + it->second});
      }
      *running = std::move(kept);
    }
    return running;
  }
  if (const auto* o = std::get_if<ScalarExpr::Or>(&expr.node)) {
    std::map<std::uint64_t, double> merged;
    for (const auto& operand : o->operands) {
      auto next = execute_mixed_where_expr(engine, table, operand, params, scope);
      if (!next) return next;
      for (const auto& e : *next) merged[e.doc_id] += e.score;
    }
    std::vector<ScoredEntry> out;
    for (const auto& [id, score] : merged) out.push_back(ScoredEntry{id, score});
    return out;
  }
  if (const auto* n = std::get_if<ScalarExpr::Not>(&expr.node); n && expr_is_null_free(*n->expr)) {
    auto inner = execute_mixed_where_expr(engine, table, *n->expr, params, scope);
    if (!inner) return inner;
    std::set<std::uint64_t> excluded;
    for (const auto& e : *inner) excluded.insert(e.doc_id);
    auto ids = engine.table_doc_ids(table);
    if (!ids) return std::unexpected(std::move(ids.error()));
    std::vector<ScoredEntry> out;
    for (auto id : *ids) {
      if (!excluded.contains(id)) out.push_back(ScoredEntry{id, 0.0});
    }
    return out;
  }
  return filter_table_rows(engine, table, expr, params, scope);
}

SQLResult<std::vector<std::uint64_t>> collect_where_doc_ids(Engine& engine, std::string_view table,
                                                            const ScalarExpr& where, Params params, CteScope& scope) {
  // Without retrieval functions the clause is one row predicate, whose conjuncts together
  // narrow the candidates through the value indexes.
  auto entries = filter_table_rows(engine, table, where, params, scope);
  if (!entries) return std::unexpected(std::move(entries.error()));
  std::stable_sort(entries->begin(), entries->end(),
                   [](const ScoredEntry& a, const ScoredEntry& b) { return a.doc_id < b.doc_id; });
  std::vector<std::uint64_t> ids;
  ids.reserve(entries->size());
  for (const auto& e : *entries) ids.push_back(e.doc_id);
  return ids;
}

}  // namespace zoq_engine::sql::where_eval
