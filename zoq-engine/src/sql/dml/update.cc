// UPDATE: a single-document patch when the statement sets constants in the row whose unique
// key equals a constant and nothing could be rejected or propagated, otherwise a row-by-row
// rewrite with full validation and referential actions.
#include <algorithm>

#include <fmt/format.h>

#include "dml_internal.h"
#include "zoq-engine/sql/ddl/value_conversion.h"

namespace zoq_engine::sql::dml {

bool expr_is_row_independent(const ScalarExpr& expr);

SQLResult<Row> read_update_target(Engine& engine, std::string_view table, std::uint64_t id, std::string_view scan) {
  if (!engine.cancel_token().check()) return std::unexpected(SQLError::cancelled());
  auto doc = engine.get_document(table, id);
  if (!doc) return std::unexpected(std::move(doc.error()));
  if (!*doc) return std::unexpected(missing_document_error(scan, table, id));
  return std::move(**doc);
}

SQLResult<void> apply_update_assignments(Engine& engine, CteScope& scope, const pm::UpdatePlan& plan,
                                         const Row& input, Row& updated, Params params) {
  for (const auto& a : plan.assignments) {
    auto value = eval_mutation_expr(engine, scope, a.value, &input, params);
    if (!value) return std::unexpected(std::move(value.error()));
    auto converted = ddl::coerce_to_column_type(engine, plan.table, a.column, std::move(*value));
    if (!converted) return std::unexpected(std::move(converted.error()));
    updated.insert_or_assign(a.column, std::move(*converted));
  }
  return {};
}

SQLResult<void> store_updated_row(Engine& engine, CteScope& scope, const pm::UpdatePlan& plan, std::uint64_t id,
                                  const Row& old_row, const Row& updated, Params params, std::vector<Row>& returned) {
  auto stored = rewrite_document_with_referential_actions(engine, plan.table, id, old_row, updated, params);
  if (!stored) return std::unexpected(std::move(stored.error()));
  if (!plan.returning.empty()) {
    auto r = build_returning_row(engine, plan.table, *stored, updated, plan.returning, params, scope);
    if (!r) return std::unexpected(std::move(r.error()));
    returned.push_back(std::move(*r));
  }
  return {};
}

bool expr_is_row_independent(const ScalarExpr& expr) {
  auto all = [](const std::vector<ScalarExpr>& items) {
    return std::all_of(items.begin(), items.end(), [](const ScalarExpr& e) { return expr_is_row_independent(e); });
  };
  return std::visit(
      [&](const auto& n) -> bool {
        using T = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<T, ScalarExpr::Literal> || std::is_same_v<T, ScalarExpr::Param>) {
          return true;
        } else if constexpr (std::is_same_v<T, ScalarExpr::Binary>) {
          return expr_is_row_independent(*n.lhs) && expr_is_row_independent(*n.rhs);
        } else if constexpr (std::is_same_v<T, ScalarExpr::Not> || std::is_same_v<T, ScalarExpr::IsNull> ||
                             std::is_same_v<T, ScalarExpr::Cast>) {
          return expr_is_row_independent(*n.expr);
        } else if constexpr (std::is_same_v<T, ScalarExpr::Array>) {
          return all(n.elements);
        } else if constexpr (std::is_same_v<T, ScalarExpr::And> || std::is_same_v<T, ScalarExpr::Or>) {
          return all(n.operands);
        } else if constexpr (std::is_same_v<T, ScalarExpr::Between>) {
          return expr_is_row_independent(*n.expr) && expr_is_row_independent(*n.low) &&
                 expr_is_row_independent(*n.high);
        } else if constexpr (std::is_same_v<T, ScalarExpr::InList>) {
          return expr_is_row_independent(*n.expr) && all(n.list);
        } else if constexpr (std::is_same_v<T, ScalarExpr::Case>) {
          if (n.base && !expr_is_row_independent(**n.base)) return false;
          for (const auto& [w, t] : n.when) {
            if (!expr_is_row_independent(w) || !expr_is_row_independent(t)) return false;
          }
          return !n.else_branch || expr_is_row_independent(**n.else_branch);
        } else {
          return false;
        }
      },
      expr.node);
}

namespace {

// The bare column name of a column reference.
const std::string* column_name(const ScalarExpr& e) {
  if (const auto* c = std::get_if<ScalarExpr::Column>(&e.node)) return &c->name;
  if (const auto* q = std::get_if<ScalarExpr::QualifiedColumn>(&e.node)) return &q->column;
  return nullptr;
}

SQLResult<bool> point_lookup_field_is_unique(Engine& engine, std::string_view table, const std::string& column) {
  auto keys = engine.try_key_constraints(table);
  if (!keys) return std::unexpected(dml_storage_error("UPDATE", std::move(keys.error())));
  return std::any_of(keys->begin(), keys->end(),
                     [&](const ast::TableKeyConstraint& k) { return k.columns.size() == 1 && k.columns[0] == column; });
}

// The fast path's answer: the affected count, or none when the statement must take the row path.
SQLResult<std::optional<std::uint64_t>> try_fast_path(Engine& engine, const pm::UpdatePlan& plan, Params params,
                                                      CteScope& scope) {
  using None = std::optional<std::uint64_t>;
  if (!plan.predicate) return None{};
  const auto* eq = std::get_if<ScalarExpr::Binary>(&plan.predicate->node);
  if (!eq || eq->op != zoq_sql::ast::expressions::BinaryOp::Equal) return None{};
  const std::string* key_column = nullptr;
  const ScalarExpr* key_expr = nullptr;
  if (const auto* c = column_name(*eq->lhs); c && expr_is_row_independent(*eq->rhs)) {
    key_column = c;
    key_expr = &*eq->rhs;
  } else if (const auto* c2 = column_name(*eq->rhs); c2 && expr_is_row_independent(*eq->lhs)) {
    key_column = c2;
    key_expr = &*eq->lhs;
  } else {
    return None{};
  }
  auto key = eval_mutation_expr(engine, scope, *key_expr, nullptr, params);
  if (!key) return std::unexpected(std::move(key.error()));

  for (const auto& a : plan.assignments) {
    if (!expr_is_row_independent(a.value)) return None{};
  }
  Row patch;
  Engine::VectorValues vectors;
  for (const auto& a : plan.assignments) {
    auto value = eval_mutation_expr(engine, scope, a.value, nullptr, params);
    if (!value) return std::unexpected(std::move(value.error()));
    auto converted = ddl::coerce_to_column_type(engine, plan.table, a.column, std::move(*value));
    if (!converted) return std::unexpected(std::move(converted.error()));
    auto type = engine.column_type(plan.table, a.column);
    if (!type) return std::unexpected(dml_storage_error("UPDATE", std::move(type.error())));
    if (*type && (std::holds_alternative<ast::ColumnType::Vector>((*type)->node) ||
                  std::holds_alternative<ast::ColumnType::Tensor>((*type)->node))) {
      auto v = ddl::index_vectors_for_type(*converted, **type);
      if (!v) return std::unexpected(std::move(v.error()));
      vectors.insert_or_assign(a.column, std::move(*v));
    }
    patch.insert_or_assign(a.column, std::move(*converted));
  }

  auto checks = engine.try_check_constraints(plan.table);
  if (!checks) return std::unexpected(dml_storage_error("UPDATE", std::move(checks.error())));
  if (!checks->empty()) return None{};
  auto described = engine.try_describe_table(plan.table);
  if (!described) return std::unexpected(dml_storage_error("UPDATE", std::move(described.error())));
  if (!*described) return std::unexpected(SQLError::unknown_table(plan.table));
  for (const auto& def : **described) {
    auto it = patch.find(def.name);
    if (it != patch.end() && it->second.is_null() && def.not_null && !def.auto_increment) return None{};
  }
  auto keys = engine.try_key_constraints(plan.table);
  if (!keys) return std::unexpected(dml_storage_error("UPDATE", std::move(keys.error())));
  auto fks = engine.try_foreign_keys(plan.table);
  if (!fks) return std::unexpected(dml_storage_error("UPDATE", std::move(fks.error())));
  auto referrers = referrers_to_for_actions(engine, plan.table);
  if (!referrers) return std::unexpected(std::move(referrers.error()));
  auto contains = [](const std::vector<std::string>& list, const std::string& name) {
    return std::find(list.begin(), list.end(), name) != list.end();
  };
  for (const auto& [column, value] : patch) {
    for (const auto& k : *keys) {
      if (contains(k.columns, column)) return None{};
    }
    for (const auto& fk : *fks) {
      if (contains(fk.local_columns, column)) return None{};
    }
    for (const auto& [child, fk] : *referrers) {
      if (contains(fk.ref_columns, column)) return None{};
    }
  }

  if (key->is_null()) return None{0};
  auto unique = point_lookup_field_is_unique(engine, plan.table, *key_column);
  if (!unique) return std::unexpected(std::move(unique.error()));
  if (!*unique) return None{};
  auto found = engine.find_doc_id_by_field(plan.table, *key_column, *key);
  if (!found) return std::unexpected(std::move(found.error()));
  if (!*found) return None{0};
  auto patched = engine.patch_document_fields_with_vector_values(plan.table, **found, patch, vectors);
  if (!patched) return std::unexpected(std::move(patched.error()));
  return None{*patched ? 1 : 0};
}

}  // namespace

}  // namespace zoq_engine::sql::dml

namespace zoq_engine::sql::runners {

SQLResult<StatementResult> run_update(Engine& engine, pm::UpdatePlan plan, Params params) {
  using namespace zoq_engine::sql::dml;
  std::vector<std::string> targets;
  for (const auto& a : plan.assignments) targets.push_back(a.column);
  if (auto v = validate_mutation_columns(engine, plan.table, targets, "UPDATE"); !v) {
    return std::unexpected(std::move(v.error()));
  }
  CteScope scope;
  if (auto m = select::materialize_plan_ctes(engine, plan.ctes, params, scope); !m) {
    return std::unexpected(std::move(m.error()));
  }
  const pm::SubqueryList subqueries = plan.subqueries;
  select::ScalarSubqueryScope entered(scope, subqueries);
  if (plan.source) return run_update_from(engine, plan, **plan.source, params, scope);

  const bool push_down = scope.ctes.empty() && subqueries.empty();
  if (push_down && plan.returning.empty()) {
    auto fast = try_fast_path(engine, plan, params, scope);
    if (!fast) return std::unexpected(std::move(fast.error()));
    if (*fast) {
      StatementResult result;
      result.affected_rows = **fast;
      return result;
    }
  }

  SQLResult<std::vector<std::uint64_t>> ids =
      push_down && plan.predicate ? collect_where_doc_ids(engine, plan.table, *plan.predicate, params, scope)
                                  : engine.table_doc_ids(plan.table);
  if (!ids) return std::unexpected(std::move(ids.error()));
  const bool test_each = !push_down && plan.predicate;

  std::vector<Row> returned;
  std::uint64_t affected = 0;
  for (std::uint64_t id : *ids) {
    auto doc = read_update_target(engine, plan.table, id, "UPDATE scan");
    if (!doc) return std::unexpected(std::move(doc.error()));
    const Row old_row = *doc;
    Row& working = *doc;
    if (test_each) {
      auto keep = eval_mutation_expr(engine, scope, *plan.predicate, &working, params);
      if (!keep) return std::unexpected(std::move(keep.error()));
      if (!zoq_sql::expr::binary::truthy(*keep)) continue;
    }
    // Every assignment reads the row as it was before the statement, as in PostgreSQL:
    // `SET a = b, b = a` swaps the two columns.
    if (auto a = apply_update_assignments(engine, scope, plan, old_row, working, params); !a) {
      return std::unexpected(std::move(a.error()));
    }
    if (auto s = store_updated_row(engine, scope, plan, id, old_row, working, params, returned); !s) {
      return std::unexpected(std::move(s.error()));
    }
    ++affected;
  }
  return dml_returning_result(engine, plan.table, plan.returning, std::move(returned), affected);
}

}  // namespace zoq_engine::sql::runners
