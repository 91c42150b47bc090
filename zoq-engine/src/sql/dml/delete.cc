// DELETE, with an optional USING source and RETURNING: the targets are chosen first, then
// deleted one by one through the referential actions, with the statement's own targets exempt
// from RESTRICT and NO ACTION.
#include <fmt/format.h>

#include "dml_internal.h"

namespace zoq_engine::sql::runners {

namespace {

using namespace zoq_engine::sql::dml;

}  // namespace

SQLResult<StatementResult> run_delete(Engine& engine, pm::DeletePlan plan, Params params) {
  CteScope scope;
  if (auto m = select::materialize_plan_ctes(engine, plan.ctes, params, scope); !m) {
    return std::unexpected(std::move(m.error()));
  }
  const pm::SubqueryList subqueries = plan.subqueries;
  select::ScalarSubqueryScope entered(scope, subqueries);

  std::optional<JoinedRows> joined;
  if (plan.source) {
    auto rows = build_join_spill_with_ctes(engine, **plan.source, params, scope);
    if (!rows) return std::unexpected(std::move(rows.error()));
    joined.emplace(std::move(*rows));
  }

  const bool scan_all = !scope.ctes.empty() || plan.source || !subqueries.empty() || !plan.predicate;
  auto ids = scan_all ? engine.table_doc_ids(plan.table)
                      : collect_where_doc_ids(engine, plan.table, *plan.predicate, params, scope);
  if (!ids) return std::unexpected(std::move(ids.error()));

  std::vector<std::uint64_t> targets;
  std::vector<std::pair<std::uint64_t, Row>> returning_rows;
  for (std::uint64_t id : *ids) {
    if (!engine.cancel_token().check()) return std::unexpected(SQLError::cancelled());
    if (!scan_all && plan.returning.empty()) {
      targets.push_back(id);
      continue;
    }
    auto doc = engine.get_document(plan.table, id);
    if (!doc) return std::unexpected(std::move(doc.error()));
    if (!*doc) return std::unexpected(missing_document_error("DELETE scan", plan.table, id));
    const Row& row = **doc;
    bool goes = true;
    if (!plan.predicate && joined) {
      // A join with an empty USING source pairs no target row with anything.
      goes = false;
      auto any = joined->scan([&](const Row&) -> SQLResult<bool> {
        goes = true;
        return true;
      });
      if (!any) return std::unexpected(std::move(any.error()));
    } else if (!plan.predicate || !scan_all) {
      goes = true;
    } else if (joined) {
      goes = false;
      Row combined;
      auto scanned = joined->scan([&](const Row& source_row) -> SQLResult<bool> {
        combined.clear();
        add_target_entries(combined, plan.table, row);
        for (const auto& [column, value] : source_row) combined.insert_or_assign(column, value);
        auto pass = eval_mutation_expr(engine, scope, *plan.predicate, &combined, params);
        if (!pass) return std::unexpected(std::move(pass.error()));
        goes = zoq_sql::expr::binary::truthy(*pass);
        return goes;
      });
      if (!scanned) return std::unexpected(std::move(scanned.error()));
    } else {
      auto pass = eval_mutation_expr(engine, scope, *plan.predicate, &row, params);
      if (!pass) return std::unexpected(std::move(pass.error()));
      goes = zoq_sql::expr::binary::truthy(*pass);
    }
    if (!goes) continue;
    targets.push_back(id);
    if (!plan.returning.empty()) returning_rows.emplace_back(id, std::move(**doc));
  }

  // Referencing rows are reported under the stored qualified name; the targets are entered
  // under that name as well as under the text of the statement, so that a RESTRICT child the
  // statement deletes itself is recognised however the statement named the table.
  auto qualified = engine.try_resolve_table_name(plan.table);
  if (!qualified) return std::unexpected(dml_storage_error("DELETE", std::move(qualified.error())));
  DocKeySet skip;
  for (std::uint64_t id : targets) {
    skip.emplace(plan.table, id);
    if (*qualified) skip.emplace(**qualified, id);
  }
  std::vector<DocKey> visiting;
  for (std::uint64_t id : targets) {
    if (auto d = delete_document_with_referential_actions(engine, plan.table, id, params, skip, visiting); !d) {
      return std::unexpected(std::move(d.error()));
    }
  }

  std::vector<Row> returned;
  for (const auto& [id, row] : returning_rows) {
    auto r = build_returning_row(engine, plan.table, id, row, plan.returning, params, scope);
    if (!r) return std::unexpected(std::move(r.error()));
    returned.push_back(std::move(*r));
  }
  return dml_returning_result(engine, plan.table, plan.returning, std::move(returned), targets.size());
}

}  // namespace zoq_engine::sql::runners
