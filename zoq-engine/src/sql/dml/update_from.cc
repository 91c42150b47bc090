// UPDATE ... FROM: each target row is updated at most once, from the first source row (in
// source order) for which WHERE holds; every expression reads the row from before the update.
#include <fmt/format.h>

#include "dml_internal.h"

namespace zoq_engine::sql::dml {

SQLResult<StatementResult> run_update_from(Engine& engine, const pm::UpdatePlan& plan, const pm::SourcePlan& source,
                                           Params params, CteScope& scope) {
  auto joined = build_join_spill_with_ctes(engine, source, params, scope);
  if (!joined) return std::unexpected(std::move(joined.error()));
  auto ids = engine.table_doc_ids(plan.table);
  if (!ids) return std::unexpected(std::move(ids.error()));

  std::vector<Row> returned;
  std::uint64_t affected = 0;
  for (std::uint64_t id : *ids) {
    auto doc = read_update_target(engine, plan.table, id, "UPDATE FROM scan");
    if (!doc) return std::unexpected(std::move(doc.error()));
    const Row old_row = std::move(*doc);

    Row candidate;
    auto scanned = joined->scan([&](const Row& source_row) -> SQLResult<bool> {
      candidate.clear();
      add_target_entries(candidate, plan.table, old_row);
      for (const auto& [key, value] : source_row) candidate.insert_or_assign(key, value);
      if (plan.predicate) {
        auto pass = eval_mutation_expr(engine, scope, *plan.predicate, &candidate, params);
        if (!pass) return std::unexpected(std::move(pass.error()));
        if (!zoq_sql::expr::binary::truthy(*pass)) return false;
      }
      Row updated = old_row;
      if (auto a = apply_update_assignments(engine, scope, plan, candidate, updated, params); !a) {
        return std::unexpected(std::move(a.error()));
      }
      if (auto s = store_updated_row(engine, scope, plan, id, old_row, updated, params, returned); !s) {
        return std::unexpected(std::move(s.error()));
      }
      ++affected;
      return true;
    });
    if (!scanned) return std::unexpected(std::move(scanned.error()));
  }
  return dml_returning_result(engine, plan.table, plan.returning, std::move(returned), affected);
}

}  // namespace zoq_engine::sql::dml
