// Validation of one new row against its table's constraints before it is written. Violations
// are type-mismatch errors (42804) with fixed texts; NOT NULL is checked before CHECK, CHECK
// before FOREIGN KEY, and all of them before the duplicate-key test.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "dml_internal.h"

namespace zoq_engine::sql::dml {

namespace {

Value value_or_null(const Row& row, const std::string& column) {
  auto it = row.find(column);
  return it == row.end() ? Value::null() : it->second;
}

std::vector<Value> gather(const Row& row, const std::vector<std::string>& columns) {
  std::vector<Value> out;
  out.reserve(columns.size());
  for (const auto& c : columns) out.push_back(value_or_null(row, c));
  return out;
}

std::unexpected<SQLError> violation(std::string text) { return std::unexpected(SQLError::type_mismatch(std::move(text))); }

}  // namespace

std::optional<std::vector<Value>> key_constraint_values(const ast::TableKeyConstraint& key, const Row& row) {
  auto values = gather(row, key.columns);
  if (key.kind == ast::TableKeyConstraintKind::Unique && !key.nulls_not_distinct) {
    for (const auto& v : values) {
      if (v.is_null()) return std::nullopt;
    }
  }
  return values;
}

SQLResult<void> validate_document_non_key_constraints(Engine& engine, std::string_view table, const Row& row,
                                                      Params params) {
  auto described = engine.try_describe_table(table);
  if (!described) return std::unexpected(dml_storage_error("constraint validation", std::move(described.error())));
  if (!*described) return std::unexpected(SQLError::unknown_table(std::string(table)));
  for (const auto& def : **described) {
    if (!def.not_null || def.auto_increment) continue;
    auto it = row.find(def.name);
    if (it == row.end() || it->second.is_null()) {
      return violation(fmt::format("NOT NULL constraint violated: column `{}` in table `{}`", def.name, table));
    }
  }

  auto checks = engine.try_check_constraints(table);
  if (!checks) return std::unexpected(dml_storage_error("constraint validation", std::move(checks.error())));
  for (const auto& [name, expr] : *checks) {
    auto value = eval_lowered_expression(engine, expr, &row, params);
    if (!value) return std::unexpected(std::move(value.error()));
    if (!zoq_sql::expr::binary::truthy(*value)) {
      return violation(
          fmt::format("CHECK constraint `{}` violated in table `{}`", name ? *name : std::string("<unnamed>"), table));
    }
  }

  auto foreign_keys = engine.try_foreign_keys(table);
  if (!foreign_keys) return std::unexpected(dml_storage_error("constraint validation", std::move(foreign_keys.error())));
  for (const auto& fk : *foreign_keys) {
    auto values = gather(row, fk.local_columns);
    std::size_t nulls = 0;
    for (const auto& v : values) nulls += v.is_null() ? 1 : 0;
    if (nulls > 0) {
      if (fk.match_type == ast::ForeignKeyMatch::Simple || nulls == values.size()) continue;
      return violation(fmt::format("FOREIGN KEY MATCH FULL constraint violated: ({}) must be all NULL or all non-NULL",
                                   fmt::join(fk.local_columns, ", ")));
    }
    auto found = engine.find_conflict(fk.ref_table, fk.ref_columns, values);
    if (!found) return std::unexpected(std::move(found.error()));
    if (!*found) {
      return violation(fmt::format("FOREIGN KEY constraint violated: ({}) -> {}({}) has no matching row",
                                   fmt::join(fk.local_columns, ", "), fk.ref_table, fmt::join(fk.ref_columns, ", ")));
    }
  }
  return {};
}

SQLResult<void> validate_key_constraints(Engine& engine, std::string_view table, const Row& row,
                                         std::optional<std::uint64_t> exclude) {
  auto keys = engine.try_key_constraints(table);
  if (!keys) return std::unexpected(dml_storage_error("constraint validation", std::move(keys.error())));
  for (const auto& key : *keys) {
    auto values = key_constraint_values(key, row);
    if (!values) continue;
    auto found = engine.find_conflict(table, key.columns, *values);
    if (!found) return std::unexpected(std::move(found.error()));
    if (!*found || (exclude && **found == *exclude)) continue;
    const bool primary = key.kind == ast::TableKeyConstraintKind::PrimaryKey;
    return violation(fmt::format("{} constraint{} violated: duplicate value for columns ({}) in table `{}`",
                                 primary ? "PRIMARY KEY" : "UNIQUE", key.name ? fmt::format(" `{}`", *key.name) : "",
                                 fmt::join(key.columns, ", "), table));
  }
  return {};
}

}  // namespace zoq_engine::sql::dml
