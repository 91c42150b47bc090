// INSERT ... VALUES and INSERT ... SELECT, with ON CONFLICT and RETURNING. Rows are handled
// one at a time in input order: converted, completed, checked and written before the next, so
// a later row meets the earlier ones as conflicts or duplicates.
#include <algorithm>

#include <fmt/format.h>

#include "dml_internal.h"
#include "zoq-engine/sql/ddl/value_conversion.h"

namespace zoq_engine::sql::runners {

namespace {

using namespace zoq_engine::sql::dml;

struct InsertRun {
  Engine& engine;
  const pm::InsertPlan& plan;
  Params params;
  CteScope& scope;
  IdentityColumns ids;
  // Whether a PRIMARY KEY or UNIQUE constraint covers exactly the id column.
  bool id_is_key = false;
  std::vector<Row> returned;
  std::uint64_t affected = 0;

  SQLResult<void> cancelled() {
    if (!engine.cancel_token().check()) return std::unexpected(SQLError::cancelled());
    return {};
  }

  SQLResult<void> add_returning(std::uint64_t doc_id, const Row& row) {
    if (plan.returning.empty()) return {};
    auto r = build_returning_row(engine, plan.table, doc_id, row, plan.returning, params, scope);
    if (!r) return std::unexpected(std::move(r.error()));
    returned.push_back(std::move(*r));
    return {};
  }

  // ON CONFLICT for one proposed row: true when the row is finished (skipped or updated).
  SQLResult<bool> handled_by_conflict(const Row& row) {
    if (!plan.on_conflict) return false;
    auto outcome = resolve_insert_conflict(engine, plan.table, *plan.on_conflict, row, params, scope);
    if (!outcome) return std::unexpected(std::move(outcome.error()));
    switch (outcome->kind) {
      case ConflictOutcome::Kind::NoConflict: return false;
      case ConflictOutcome::Kind::Skipped: return true;
      case ConflictOutcome::Kind::Updated: {
        if (auto r = add_returning(outcome->doc_id, outcome->row); !r) return std::unexpected(std::move(r.error()));
        ++affected;
        return true;
      }
    }
    return false;
  }

  // The id the row is stored under: supplied, else allocated (and written to the identity
  // column); the table's counter is moved past it.
  SQLResult<std::pair<std::uint64_t, bool>> place_row(Row& row, std::optional<std::uint64_t> supplied,
                                                      std::string_view label) {
    bool allocated = false;
    std::uint64_t id = 0;
    if (supplied && !id_is_key) {
      // Where the id column is no key, equal values are legal rows of their own: a value whose
      // document already exists must not replace that row, so the new row gets a fresh id and
      // keeps its column value.
      auto existing = engine.get_document(plan.table, *supplied);
      if (!existing) return std::unexpected(std::move(existing.error()));
      if (*existing) supplied.reset();
    }
    if (supplied) {
      id = *supplied;
    } else {
      auto next = engine.allocate_next_id(plan.table);
      if (!next) return std::unexpected(std::move(next.error()));
      id = *next;
      allocated = true;
    }
    if (auto it = ids.identity ? row.find(*ids.identity) : row.end(); ids.identity && (it == row.end() || it->second.is_null())) {
      row.insert_or_assign(*ids.identity, Value::integer(static_cast<std::int64_t>(id)));
    }
    if (auto a = engine.advance_next_id(plan.table, id); !a) {
      return std::unexpected(dml_storage_error(label, std::move(a.error())));
    }
    return std::pair{id, allocated};
  }

  SQLResult<void> run_values() {
    auto unique = engine.try_unique_columns(plan.table);
    if (!unique) return std::unexpected(dml_storage_error("INSERT", std::move(unique.error())));
    const bool id_is_unique = std::find(unique->begin(), unique->end(), ids.id_column) != unique->end();

    std::vector<std::string> columns = plan.columns;
    if (columns.empty()) {
      auto declared = engine.try_table_columns(plan.table);
      if (!declared) return std::unexpected(dml_storage_error("INSERT", std::move(declared.error())));
      if (declared->empty()) {
        return std::unexpected(SQLError::unsupported("INSERT without column list against a table with no schema"));
      }
      columns = std::move(*declared);
    }
    if (auto v = validate_mutation_columns(engine, plan.table, columns, "INSERT"); !v) return v;

    for (const auto& exprs : plan.rows) {
      if (auto c = cancelled(); !c) return c;
      if (exprs.size() != columns.size()) {
        return std::unexpected(
            SQLError::internal(fmt::format("row width {} != column count {}", exprs.size(), columns.size())));
      }
      Row row;
      for (std::size_t i = 0; i < exprs.size(); ++i) {
        auto value = eval_mutation_expr(engine, scope, exprs[i], nullptr, params);
        if (!value) return std::unexpected(std::move(value.error()));
        auto converted = ddl::coerce_to_column_type(engine, plan.table, columns[i], std::move(*value));
        if (!converted) return std::unexpected(std::move(converted.error()));
        row.insert_or_assign(columns[i], std::move(*converted));
      }
      if (auto d = apply_missing_column_defaults(engine, plan.table, row, params); !d) return d;
      if (auto v = validate_document_non_key_constraints(engine, plan.table, row, params); !v) return v;
      auto supplied = document_supplied_id(row, ids.id_column, ids.identity.has_value());
      if (!supplied) return std::unexpected(std::move(supplied.error()));
      if (!plan.on_conflict) {
        if (auto k = validate_key_constraints(engine, plan.table, row, std::nullopt); !k) return k;
      } else {
        auto done = handled_by_conflict(row);
        if (!done) return std::unexpected(std::move(done.error()));
        if (*done) continue;
      }
      auto placed = place_row(row, *supplied, "INSERT");
      if (!placed) return std::unexpected(std::move(placed.error()));
      const bool known_new = !plan.on_conflict && (placed->second || id_is_unique);
      auto stored = insert_document_with_constraints(engine, plan.table, placed->first, std::move(row), params, known_new);
      if (!stored) return std::unexpected(std::move(stored.error()));
      if (auto r = add_returning(placed->first, *stored); !r) return r;
      ++affected;
    }
    return {};
  }

  SQLResult<void> run_select() {
    auto source = select::execute_query_plan_with_ctes(engine, **plan.source, params, scope);
    if (!source) return std::unexpected(std::move(source.error()));

    std::vector<std::string> columns = plan.columns;
    if (columns.empty()) {
      auto declared = engine.try_table_columns(plan.table);
      if (!declared) return std::unexpected(dml_storage_error("INSERT SELECT", std::move(declared.error())));
      columns = declared->empty() ? source->columns : std::move(*declared);
    }
    if (auto v = validate_mutation_columns(engine, plan.table, columns, "INSERT SELECT"); !v) return v;
    if (source->columns.size() != columns.size()) {
      return std::unexpected(SQLError::internal(
          fmt::format("INSERT SELECT width {} != column count {}", source->columns.size(), columns.size())));
    }

    for (auto& source_row : source->rows) {
      if (auto c = cancelled(); !c) return c;
      Row row;
      for (std::size_t i = 0; i < columns.size(); ++i) {
        auto it = source_row.find(source->columns[i]);
        if (it == source_row.end()) continue;
        auto converted = ddl::coerce_to_column_type(engine, plan.table, columns[i], std::move(it->second));
        if (!converted) return std::unexpected(std::move(converted.error()));
        row.insert_or_assign(columns[i], std::move(*converted));
      }
      if (auto d = apply_missing_column_defaults(engine, plan.table, row, params); !d) return d;
      if (auto v = validate_document_non_key_constraints(engine, plan.table, row, params); !v) return v;
      auto done = handled_by_conflict(row);
      if (!done) return std::unexpected(std::move(done.error()));
      if (*done) continue;
      auto supplied = document_supplied_id(row, ids.id_column, ids.identity.has_value());
      if (!supplied) return std::unexpected(std::move(supplied.error()));
      auto placed = place_row(row, *supplied, "INSERT SELECT");
      if (!placed) return std::unexpected(std::move(placed.error()));
      auto stored = insert_document_with_constraints(engine, plan.table, placed->first, std::move(row), params, false);
      if (!stored) return std::unexpected(std::move(stored.error()));
      if (auto r = add_returning(placed->first, *stored); !r) return r;
      ++affected;
    }
    return {};
  }
};

}  // namespace

SQLResult<StatementResult> run_insert(Engine& engine, pm::InsertPlan plan, Params params) {
  CteScope scope;
  if (auto m = select::materialize_plan_ctes(engine, plan.ctes, params, scope); !m) {
    return std::unexpected(std::move(m.error()));
  }
  const pm::SubqueryList subqueries = plan.subqueries;
  select::ScalarSubqueryScope entered(scope, subqueries);

  auto ids = insert_identity_columns(engine, plan.table, "INSERT");
  if (!ids) return std::unexpected(std::move(ids.error()));
  if (plan.on_conflict) {
    if (const auto* update = std::get_if<pm::ConflictActionPlan::Update>(&plan.on_conflict->action.node)) {
      std::vector<std::string> targets;
      for (const auto& a : update->assignments) targets.push_back(a.column);
      if (auto v = validate_mutation_columns(engine, plan.table, targets, "INSERT ON CONFLICT DO UPDATE"); !v) {
        return std::unexpected(std::move(v.error()));
      }
    }
  }

  auto keys = engine.try_key_constraints(plan.table);
  if (!keys) return std::unexpected(dml_storage_error("INSERT", std::move(keys.error())));
  const bool id_is_key = std::any_of(keys->begin(), keys->end(), [&](const ast::TableKeyConstraint& k) {
    return k.columns.size() == 1 && k.columns[0] == ids->id_column;
  });
  InsertRun run{engine, plan, params, scope, std::move(*ids), id_is_key, {}, 0};
  auto done = plan.source ? run.run_select() : run.run_values();
  if (!done) return std::unexpected(std::move(done.error()));
  return dml_returning_result(engine, plan.table, plan.returning, std::move(run.returned), run.affected);
}

}  // namespace zoq_engine::sql::runners
