// What the data-changing statements share: the checks and completions of one row of a target
// table, its constraint validation, the writes that keep referencing rows consistent, and the
// RETURNING rows. Everything runs on the statement's thread inside the statement's engine
// transaction, which undoes every write of a statement that fails.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "../query_internal.h"
#include "../where_eval.h"
#include "zoq-engine/sql/statement_runners.h"
#include "zoq-engine/sql/storage_errors.h"
#include "zoq-sql/expr/binary.h"

namespace zoq_engine::sql::dml {

namespace pm = zoq_planner::unified_plan::model;
namespace ast = zoq_sql::ast;
using Params = std::span<const zoq_sql::params::SQLParam>;
using Row = zoq_core::types::value::ValueMap;
using StatementResult = zoq_sql::result::SQLResult;
using select::CteScope;
using zoq_core::types::value::Value;
using zoq_execution::scalar::ScalarExpr;

// ---- shared mutation helpers ----

// "{label}: document {id} listed by table `{table}` disappeared during the statement".
SQLError missing_document_error(std::string_view label, std::string_view table, std::uint64_t id);

// Target column names of a statement: none twice, each a declared column (a table without
// declared columns accepts any name).
SQLResult<void> validate_mutation_columns(Engine& engine, std::string_view table, const std::vector<std::string>& columns,
                                          std::string_view label);

// A plan expression over a row (bare and qualified keys), or over no row.
SQLResult<Value> eval_mutation_expr(Engine& engine, CteScope& scope, const ScalarExpr& expr, const Row* row,
                                    Params params);

// An expression as stored in the schema (a DEFAULT or CHECK), lowered and evaluated once.
SQLResult<Value> eval_lowered_expression(Engine& engine, const ast::Expr& expr, const Row* row, Params params);

struct IdentityColumns {
  std::optional<std::string> identity;
  std::string id_column;
};
// The identity column, else the first PRIMARY KEY column, else "id".
SQLResult<IdentityColumns> insert_identity_columns(Engine& engine, std::string_view table, std::string_view label);

// The non-negative Int in the id column, if any; strict refuses other non-Null values.
SQLResult<std::optional<std::uint64_t>> document_supplied_id(const Row& row, std::string_view id_column, bool strict);

SQLResult<void> apply_missing_column_defaults(Engine& engine, std::string_view table, Row& row, Params params);

SQLResult<Engine::VectorValues> document_vectors(Engine& engine, std::string_view table, const Row& row);

// Defaults, every constraint check, vectors, then the write; returns the stored row.
SQLResult<Row> insert_document_with_constraints(Engine& engine, std::string_view table, std::uint64_t doc_id, Row row,
                                                Params params, bool known_new);

SQLResult<Row> build_returning_row(Engine& engine, std::string_view table, std::uint64_t doc_id, const Row& row,
                                   const std::vector<pm::ProjectionPlan>& returning, Params params, CteScope& scope);

// The RETURNING projections over a prepared row; a failure reads "{label} for table `{}` doc {}: {}".
SQLResult<Row> project_returning_row(Engine& engine, std::string_view table, std::uint64_t doc_id, const Row& source,
                                     const std::vector<pm::ProjectionPlan>& returning, Params params, CteScope& scope,
                                     std::string_view failure_label);
// Int of the id, refused above the signed 64-bit range.
SQLResult<Value> doc_id_value(std::uint64_t doc_id);

// The statement's result: the affected count, and under RETURNING its columns and `rows`
// (with no RETURNING, `rows` is empty and the result carries the count alone).
SQLResult<StatementResult> dml_returning_result(Engine& engine, std::string_view table,
                                                const std::vector<pm::ProjectionPlan>& returning, std::vector<Row> rows,
                                                std::uint64_t affected);

// ---- UPDATE ----

// UPDATE ... FROM, entered from run_update once the statement's CTEs are materialised.
SQLResult<StatementResult> run_update_from(Engine& engine, const pm::UpdatePlan& plan, const pm::SourcePlan& source,
                                           Params params, CteScope& scope);
// The stored row under `id`, after a cancellation check; a vanished row is an internal error
// naming `scan`.
SQLResult<Row> read_update_target(Engine& engine, std::string_view table, std::uint64_t id, std::string_view scan);
// The SET list: each value computed over `input`, converted to its column's type and written
// into `updated`, in order (`input` may be `updated` itself).
SQLResult<void> apply_update_assignments(Engine& engine, CteScope& scope, const pm::UpdatePlan& plan,
                                         const Row& input, Row& updated, Params params);
// Writes `updated` over `old_row` with the referential actions and, under RETURNING, appends
// its projection to `returned`.
SQLResult<void> store_updated_row(Engine& engine, CteScope& scope, const pm::UpdatePlan& plan, std::uint64_t id,
                                  const Row& old_row, const Row& updated, Params params, std::vector<Row>& returned);

using where_eval::collect_where_doc_ids;

// The joined FROM or USING rows of a data change, materialised once (spilled beyond work_mem)
// and read from the start as often as needed.
class JoinedRows {
 public:
  explicit JoinedRows(select::QueryOutput output) : output_(std::move(output)) {}
  const std::vector<std::string>& columns() const { return output_.columns; }
  // Calls `visit` on each row in order until it answers true (stop) or fails.
  SQLResult<void> scan(const std::function<SQLResult<bool>(const Row&)>& visit) const;

 private:
  select::QueryOutput output_;
};
SQLResult<JoinedRows> build_join_spill_with_ctes(Engine& engine, const pm::SourcePlan& source, Params params,
                                                 CteScope& scope);

// Puts a target row's columns into an evaluation row under their bare names and qualified by the
// table text of the statement; a schema-qualified text also qualifies them by the bare relation
// name, so that t.c reads the column of public.t.
void add_target_entries(Row& out, std::string_view table, const Row& row);

// ---- constraint validation ----

// The key's values from the row; none when a NULL exempts a UNIQUE key from the check.
std::optional<std::vector<Value>> key_constraint_values(const ast::TableKeyConstraint& key, const Row& row);
// NOT NULL, CHECK and FOREIGN KEY (referencing side), in that order.
SQLResult<void> validate_document_non_key_constraints(Engine& engine, std::string_view table, const Row& row,
                                                      Params params);
// PRIMARY KEY and UNIQUE against the stored rows; `exclude` is the row's own document.
SQLResult<void> validate_key_constraints(Engine& engine, std::string_view table, const Row& row,
                                         std::optional<std::uint64_t> exclude);

// ---- referential actions ----

using DocKey = std::pair<std::string, std::uint64_t>;
using DocKeySet = std::set<DocKey>;

SQLResult<std::vector<std::pair<std::string, ast::ForeignKey>>> referrers_to_for_actions(Engine& engine,
                                                                                        std::string_view table);
// Validates and stores a new version of a row, then applies ON UPDATE actions; returns the id
// the row is stored under (it moves when its INTEGER PRIMARY KEY changed).
SQLResult<std::uint64_t> rewrite_document_with_referential_actions(Engine& engine, std::string_view table,
                                                                   std::uint64_t doc_id, const Row& old_row,
                                                                   Row new_row, Params params);
// Applies ON DELETE actions to the referencing rows, then deletes the row. Rows in `skip` are
// the statement's own targets; `visiting` is the recursion path.
SQLResult<void> delete_document_with_referential_actions(Engine& engine, std::string_view table, std::uint64_t doc_id,
                                                         Params params, const DocKeySet& skip,
                                                         std::vector<DocKey>& visiting);

// ---- ON CONFLICT ----

struct ConflictOutcome {
  enum class Kind { NoConflict, Skipped, Updated };
  Kind kind = Kind::NoConflict;
  std::uint64_t doc_id = 0;
  Row row;
};
SQLResult<ConflictOutcome> resolve_insert_conflict(Engine& engine, std::string_view table,
                                                   const pm::ConflictPlan& conflict, const Row& proposed,
                                                   Params params, CteScope& scope);

}  // namespace zoq_engine::sql::dml
