// INSERT ... ON CONFLICT: finding the stored row that a proposed row collides with on a
// PRIMARY KEY or UNIQUE key, and carrying out DO NOTHING or DO UPDATE on it.
#include <algorithm>
#include <set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "dml_internal.h"
#include "zoq-engine/sql/ddl/value_conversion.h"

namespace zoq_engine::sql::dml {

namespace {

std::unexpected<SQLError> target_error(std::string_view what, const std::vector<std::string>& target) {
  return std::unexpected(
      SQLError::type_mismatch(fmt::format("ON CONFLICT target ({}) {}", fmt::join(target, ", "), what)));
}

SQLResult<std::optional<std::uint64_t>> find_conflicting_row(Engine& engine, std::string_view table,
                                                             const std::vector<std::string>& target, const Row& row) {
  auto keys = engine.try_key_constraints(table);
  if (!keys) return std::unexpected(dml_storage_error("INSERT conflict lookup", std::move(keys.error())));
  if (!target.empty()) {
    const std::set<std::string> wanted(target.begin(), target.end());
    if (wanted.size() < target.size()) return target_error("names a column more than once", target);
    auto match = std::find_if(keys->begin(), keys->end(), [&](const ast::TableKeyConstraint& k) {
      return k.columns.size() == target.size() && std::set<std::string>(k.columns.begin(), k.columns.end()) == wanted;
    });
    if (match == keys->end()) return target_error("does not match a PRIMARY KEY or UNIQUE constraint", target);
    auto values = key_constraint_values(*match, row);
    if (!values) return std::optional<std::uint64_t>{};
    return engine.find_conflict(table, match->columns, *values);
  }
  for (const auto& key : *keys) {
    auto values = key_constraint_values(key, row);
    if (!values) continue;
    auto found = engine.find_conflict(table, key.columns, *values);
    if (!found || *found) return found;
  }
  return std::optional<std::uint64_t>{};
}

}  // namespace

SQLResult<ConflictOutcome> resolve_insert_conflict(Engine& engine, std::string_view table,
                                                   const pm::ConflictPlan& conflict, const Row& proposed,
                                                   Params params, CteScope& scope) {
  auto found = find_conflicting_row(engine, table, conflict.conflict_columns, proposed);
  if (!found) return std::unexpected(std::move(found.error()));
  if (!*found) return ConflictOutcome{};
  const std::uint64_t doc_id = **found;

  const auto* update = std::get_if<pm::ConflictActionPlan::Update>(&conflict.action.node);
  if (!update) return ConflictOutcome{ConflictOutcome::Kind::Skipped, doc_id, {}};

  auto doc = engine.get_document(table, doc_id);
  if (!doc) return std::unexpected(std::move(doc.error()));
  if (!*doc) return std::unexpected(missing_document_error("INSERT ON CONFLICT", table, doc_id));
  const Row& stored = **doc;

  // The stored row under its bare and table-qualified names, the proposed one under "excluded".
  Row eval_row;
  add_target_entries(eval_row, table, stored);
  for (const auto& [column, value] : proposed) eval_row.insert_or_assign(fmt::format("excluded.{}", column), value);

  if (update->predicate) {
    auto pass = eval_mutation_expr(engine, scope, *update->predicate, &eval_row, params);
    if (!pass) return std::unexpected(std::move(pass.error()));
    if (!zoq_sql::expr::binary::truthy(*pass)) return ConflictOutcome{ConflictOutcome::Kind::Skipped, doc_id, {}};
  }

  Row updated = stored;
  for (const auto& assignment : update->assignments) {
    auto value = eval_mutation_expr(engine, scope, assignment.value, &eval_row, params);
    if (!value) return std::unexpected(std::move(value.error()));
    auto converted = ddl::coerce_to_column_type(engine, table, assignment.column, std::move(*value));
    if (!converted) return std::unexpected(std::move(converted.error()));
    updated.insert_or_assign(assignment.column, std::move(*converted));
  }
  auto stored_id = rewrite_document_with_referential_actions(engine, table, doc_id, stored, updated, params);
  if (!stored_id) return std::unexpected(std::move(stored_id.error()));
  return ConflictOutcome{ConflictOutcome::Kind::Updated, *stored_id, std::move(updated)};
}

}  // namespace zoq_engine::sql::dml
