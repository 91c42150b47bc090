// MERGE: every target row is paired with at most one source row (the first free one for which
// ON holds) and every source row with at most one target row; the pairs are spilled, then the
// first WHEN clause that applies to each pair updates, deletes or inserts. All pairing happens
// before any write, so the pairing sees the target as the statement found it.
#include <fmt/format.h>

#include "dml_internal.h"
#include "merge_pairs.h"
#include "zoq-engine/sql/ddl/value_conversion.h"
#include "zoq-execution/distinct.h"

namespace zoq_engine::sql::runners {

namespace {

using namespace zoq_engine::sql::dml;
using zoq_execution::batch::Batch;
using zoq_execution::batch::RowSchema;
using zoq_execution::spill::SpillBuffer;

constexpr std::size_t kPairBatchRows = 256;

Row qualified(const std::string& qualifier, const Row& row) {
  Row out;
  for (const auto& [column, value] : row) out.insert_or_assign(fmt::format("{}.{}", qualifier, column), value);
  return out;
}

// Pair rows go to the spill buffer in batches of one schema.
class PairWriter {
 public:
  PairWriter(std::uint64_t budget, std::vector<std::string> schema) : buffer_(budget), schema_(std::move(schema)) {}

  SQLResult<void> push(Row row) {
    pending_.push_back(std::move(row));
    if (pending_.size() >= kPairBatchRows) return flush();
    return {};
  }

  SQLResult<zoq_execution::spill::SharedSpill> finish() && {
    if (auto f = flush(); !f) return std::unexpected(std::move(f.error()));
    auto shared = std::move(buffer_).into_shared(RowSchema{schema_});
    if (!shared) return std::unexpected(select::exec_to_sql(shared.error()));
    return std::move(*shared);
  }

 private:
  SQLResult<void> flush() {
    if (pending_.empty()) return {};
    auto pushed = buffer_.push(Batch{RowSchema{schema_}, std::move(pending_)});
    pending_.clear();
    if (!pushed) return std::unexpected(select::exec_to_sql(pushed.error()));
    return {};
  }

  SpillBuffer buffer_;
  std::vector<std::string> schema_;
  std::vector<Row> pending_;
};

struct MergeRun {
  Engine& engine;
  const pm::MergePlan& plan;
  Params params;
  CteScope& scope;
  std::string qualifier;
  std::vector<Row> returned;
  std::uint64_t affected = 0;

  SQLResult<bool> condition_holds(const std::optional<ScalarExpr>& condition, const Row& row) {
    if (!condition) return true;
    auto v = eval_mutation_expr(engine, scope, *condition, &row, params);
    if (!v) return std::unexpected(std::move(v.error()));
    return zoq_sql::expr::binary::truthy(*v);
  }

  SQLResult<void> add_returning(const Row& document, std::uint64_t doc_id, std::string_view action, const Row& source) {
    if (plan.returning.empty()) return {};
    auto id = doc_id_value(doc_id);
    if (!id) return std::unexpected(std::move(id.error()));
    Row row = document;
    row.insert_or_assign("_doc_id", std::move(*id));
    row.insert_or_assign("_merge_action", Value::str(std::string(action)));
    for (const auto& [column, value] : document) row.insert_or_assign(fmt::format("{}.{}", qualifier, column), value);
    for (const auto& [key, value] : source) row.try_emplace(key, value);
    auto projected = project_returning_row(engine, plan.target, doc_id, row, plan.returning, params, scope,
                                           "MERGE RETURNING projection failed");
    if (!projected) return std::unexpected(std::move(projected.error()));
    returned.push_back(std::move(*projected));
    return {};
  }

  SQLResult<void> update(std::uint64_t id, const pm::MergeWhenPlan::UpdateMatched& clause, const Row& eval_row,
                         const Row& source) {
    auto doc = engine.get_document(plan.target, id);
    if (!doc) return std::unexpected(std::move(doc.error()));
    if (!*doc) return std::unexpected(missing_document_error("MERGE matched update", plan.target, id));
    Row updated = **doc;
    for (const auto& a : clause.assignments) {
      auto value = eval_mutation_expr(engine, scope, a.value, &eval_row, params);
      if (!value) return std::unexpected(std::move(value.error()));
      auto converted = ddl::coerce_to_column_type(engine, plan.target, a.column, std::move(*value));
      if (!converted) return std::unexpected(std::move(converted.error()));
      updated.insert_or_assign(a.column, std::move(*converted));
    }
    auto stored = rewrite_document_with_referential_actions(engine, plan.target, id, **doc, updated, params);
    if (!stored) return std::unexpected(std::move(stored.error()));
    if (auto r = add_returning(updated, *stored, "UPDATE", source); !r) return r;
    ++affected;
    return {};
  }

  SQLResult<void> remove(std::uint64_t id, const Row& source) {
    std::optional<Row> before;
    if (!plan.returning.empty()) {
      auto doc = engine.get_document(plan.target, id);
      if (!doc) return std::unexpected(std::move(doc.error()));
      if (!*doc) return std::unexpected(missing_document_error("MERGE matched delete", plan.target, id));
      before = std::move(**doc);
    }
    const DocKeySet skip{DocKey{plan.target, id}};
    std::vector<DocKey> visiting;
    if (auto d = delete_document_with_referential_actions(engine, plan.target, id, params, skip, visiting); !d) return d;
    if (before) {
      if (auto r = add_returning(*before, id, "DELETE", source); !r) return r;
    }
    ++affected;
    return {};
  }

  SQLResult<void> insert(const pm::MergeWhenPlan::InsertNotMatched& clause, const Row& eval_row, const Row& source) {
    if (clause.values.size() != clause.columns.size()) {
      return std::unexpected(SQLError::internal(fmt::format("MERGE INSERT row width {} != column count {}",
                                                            clause.values.size(), clause.columns.size())));
    }
    Row row;
    for (std::size_t i = 0; i < clause.columns.size(); ++i) {
      auto value = eval_mutation_expr(engine, scope, clause.values[i], &eval_row, params);
      if (!value) return std::unexpected(std::move(value.error()));
      auto converted = ddl::coerce_to_column_type(engine, plan.target, clause.columns[i], std::move(*value));
      if (!converted) return std::unexpected(std::move(converted.error()));
      row.insert_or_assign(clause.columns[i], std::move(*converted));
    }
    if (auto d = apply_missing_column_defaults(engine, plan.target, row, params); !d) return d;
    auto ids = insert_identity_columns(engine, plan.target, "MERGE INSERT");
    if (!ids) return std::unexpected(std::move(ids.error()));
    const bool identity_is_id = ids->identity && *ids->identity == ids->id_column;
    auto supplied = document_supplied_id(row, ids->id_column, identity_is_id);
    if (!supplied) return std::unexpected(std::move(supplied.error()));
    std::uint64_t id = 0;
    if (*supplied) {
      id = **supplied;
    } else {
      auto next = engine.allocate_next_id(plan.target);
      if (!next) return std::unexpected(std::move(next.error()));
      id = *next;
    }
    if (identity_is_id) {
      auto v = doc_id_value(id);
      if (!v) return std::unexpected(std::move(v.error()));
      row.insert_or_assign(ids->id_column, std::move(*v));
    }
    if (auto a = engine.advance_next_id(plan.target, id); !a) {
      return std::unexpected(dml_storage_error("MERGE INSERT", std::move(a.error())));
    }
    auto stored = insert_document_with_constraints(engine, plan.target, id, std::move(row), params, false);
    if (!stored) return std::unexpected(std::move(stored.error()));
    if (auto r = add_returning(*stored, id, "INSERT", source); !r) return r;
    ++affected;
    return {};
  }

  SQLResult<void> apply(const MergePairing& pair) {
    Row eval_row = pair.target;
    for (const auto& [key, value] : pair.source) eval_row.insert_or_assign(key, value);
    const bool matched = pair.doc_id.has_value();
    for (const auto& when : plan.when_clauses) {
      auto done = std::visit(
          [&](const auto& clause) -> SQLResult<bool> {
            using T = std::decay_t<decltype(clause)>;
            constexpr bool for_matched = std::is_same_v<T, pm::MergeWhenPlan::UpdateMatched> ||
                                         std::is_same_v<T, pm::MergeWhenPlan::DeleteMatched> ||
                                         std::is_same_v<T, pm::MergeWhenPlan::NothingMatched>;
            if (for_matched != matched) return false;
            auto taken = condition_holds(clause.condition, eval_row);
            if (!taken || !*taken) return taken;
            SQLResult<void> acted{};
            if constexpr (std::is_same_v<T, pm::MergeWhenPlan::UpdateMatched>) {
              acted = update(*pair.doc_id, clause, eval_row, pair.source);
            } else if constexpr (std::is_same_v<T, pm::MergeWhenPlan::DeleteMatched>) {
              acted = remove(*pair.doc_id, pair.source);
            } else if constexpr (std::is_same_v<T, pm::MergeWhenPlan::InsertNotMatched>) {
              acted = insert(clause, eval_row, pair.source);
            }
            if (!acted) return std::unexpected(std::move(acted.error()));
            return true;
          },
          when.node);
      if (!done) return std::unexpected(std::move(done.error()));
      if (*done) break;
    }
    return {};
  }
};

}  // namespace

SQLResult<StatementResult> run_merge(Engine& engine, pm::MergePlan plan, Params params) {
  const std::string qualifier = plan.target_alias.value_or(plan.target);
  CteScope scope;
  const pm::SubqueryList subqueries = plan.subqueries;
  select::ScalarSubqueryScope entered(scope, subqueries);

  for (const auto& when : plan.when_clauses) {
    if (const auto* u = std::get_if<pm::MergeWhenPlan::UpdateMatched>(&when.node)) {
      std::vector<std::string> targets;
      for (const auto& a : u->assignments) targets.push_back(a.column);
      if (auto v = validate_mutation_columns(engine, plan.target, targets, "MERGE UPDATE"); !v) {
        return std::unexpected(std::move(v.error()));
      }
    } else if (const auto* i = std::get_if<pm::MergeWhenPlan::InsertNotMatched>(&when.node)) {
      if (auto v = validate_mutation_columns(engine, plan.target, i->columns, "MERGE INSERT"); !v) {
        return std::unexpected(std::move(v.error()));
      }
    }
  }

  auto source = build_join_spill_with_ctes(engine, *plan.source, params, scope);
  if (!source) return std::unexpected(std::move(source.error()));
  auto columns = engine.try_table_columns(plan.target);
  if (!columns) {
    return std::unexpected(SQLError::internal(fmt::format("read MERGE target schema: {}", columns.error().display())));
  }
  std::vector<std::string> target_names;
  for (const auto& c : *columns) target_names.push_back(fmt::format("{}.{}", qualifier, c));
  const std::vector<std::string> source_names = source->columns();
  auto budget = select::work_mem_bytes(engine);
  if (!budget) return std::unexpected(std::move(budget.error()));
  const std::uint64_t bytes = std::max<std::uint64_t>(*budget, 1);
  PairWriter pairs(bytes, merge_pair_schema(target_names, source_names));
  zoq_execution::distinct::ExactRowSet seen(bytes);
  const std::vector<std::string> seen_columns{"source_index"};
  auto seen_error = [](const auto& e) { return select::exec_to_sql(e); };

  // Matched pairs, in document id order.
  auto ids = engine.table_doc_ids(plan.target);
  if (!ids) return std::unexpected(std::move(ids.error()));
  for (std::uint64_t id : *ids) {
    auto doc = engine.get_document(plan.target, id);
    if (!doc) return std::unexpected(std::move(doc.error()));
    if (!*doc) return std::unexpected(missing_document_error("MERGE scan", plan.target, id));
    const Row target = qualified(qualifier, **doc);
    std::uint64_t position = 0;
    Row condition_row;
    auto scanned = source->scan([&](const Row& source_row) -> SQLResult<bool> {
      const Row key = merge_source_index_row(position++);
      auto taken = seen.contains_row(key, seen_columns);
      if (!taken) return std::unexpected(seen_error(taken.error()));
      if (*taken) return false;
      condition_row = target;
      for (const auto& [k, v] : source_row) condition_row.insert_or_assign(k, v);
      auto pass = eval_mutation_expr(engine, scope, plan.join_condition, &condition_row, params);
      if (!pass) return std::unexpected(std::move(pass.error()));
      if (!zoq_sql::expr::binary::truthy(*pass)) return false;
      auto added = seen.insert_row(key, seen_columns);
      if (!added) return std::unexpected(seen_error(added.error()));
      if (!*added) return std::unexpected(SQLError::internal("MERGE source pairing was concurrently duplicated"));
      if (auto p = pairs.push(encode_merge_pair(true, id, target, source_row, target_names, source_names)); !p) {
        return std::unexpected(std::move(p.error()));
      }
      return true;
    });
    if (!scanned) return std::unexpected(std::move(scanned.error()));
  }

  // Unmatched source rows, in source order.
  std::uint64_t position = 0;
  const Row no_target;
  auto unmatched = source->scan([&](const Row& source_row) -> SQLResult<bool> {
    auto taken = seen.contains_row(merge_source_index_row(position++), seen_columns);
    if (!taken) return std::unexpected(seen_error(taken.error()));
    if (*taken) return false;
    if (auto p = pairs.push(encode_merge_pair(false, 0, no_target, source_row, target_names, source_names)); !p) {
      return std::unexpected(std::move(p.error()));
    }
    return false;
  });
  if (!unmatched) return std::unexpected(std::move(unmatched.error()));

  auto spilled = std::move(pairs).finish();
  if (!spilled) return std::unexpected(std::move(spilled.error()));
  auto reader = spilled->read_rows();
  if (!reader) return std::unexpected(select::exec_to_sql(reader.error()));
  MergeRun run{engine, plan, params, scope, qualifier, {}, 0};
  while (true) {
    auto row = reader->next();
    if (!row) return std::unexpected(select::exec_to_sql(row.error()));
    if (!*row) break;
    auto pair = decode_merge_pair(**row, target_names, source_names);
    if (!pair) return std::unexpected(std::move(pair.error()));
    if (auto a = run.apply(*pair); !a) return std::unexpected(std::move(a.error()));
  }
  return dml_returning_result(engine, plan.target, plan.returning, std::move(run.returned), run.affected);
}

}  // namespace zoq_engine::sql::runners
