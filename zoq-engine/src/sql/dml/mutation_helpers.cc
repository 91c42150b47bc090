// The per-row operations that INSERT, UPDATE, DELETE and their variants share on one target
// table: column-list checks, expression evaluation, id columns, defaults, the constrained
// insert, and RETURNING rows.
#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "dml_internal.h"
#include "zoq-core/debug_text.h"
#include "zoq-engine/sql/ddl/value_conversion.h"

namespace zoq_engine::sql::dml {

using zoq_core::types::value::ValueKind;

SQLError missing_document_error(std::string_view label, std::string_view table, std::uint64_t id) {
  return SQLError::internal(
      fmt::format("{}: document {} listed by table `{}` disappeared during the statement", label, id, table));
}

SQLResult<void> validate_mutation_columns(Engine& engine, std::string_view table, const std::vector<std::string>& columns,
                                          std::string_view label) {
  auto described = engine.try_describe_table(table);
  if (!described) return std::unexpected(dml_storage_error(label, std::move(described.error())));
  if (!*described) return std::unexpected(SQLError::unknown_table(std::string(table)));
  const auto& defs = **described;
  if (defs.empty()) return {};
  std::set<std::string_view> seen;
  for (const auto& name : columns) {
    if (!seen.insert(name).second) {
      return std::unexpected(
          SQLError::type_mismatch(fmt::format("{}: column `{}` is specified more than once", label, name)));
    }
    const bool known = std::any_of(defs.begin(), defs.end(), [&](const ast::ColumnDef& d) { return d.name == name; });
    if (!known) return std::unexpected(SQLError::unknown_column(fmt::format("{}.{}", table, name)));
  }
  return {};
}

SQLResult<Value> eval_mutation_expr(Engine& engine, CteScope& scope, const ScalarExpr& expr, const Row* row,
                                    Params params) {
  select::EngineExpressionEvaluator evaluator(engine, params, scope);
  return evaluator.eval(expr, row);
}

SQLResult<Value> eval_lowered_expression(Engine& engine, const ast::Expr& expr, const Row* row, Params params) {
  auto lowered = pm::ExpressionPlan::lower(expr);
  CteScope scope;
  select::ScalarSubqueryScope entered(scope, lowered.subqueries);
  return eval_mutation_expr(engine, scope, lowered.scalar, row, params);
}

SQLResult<IdentityColumns> insert_identity_columns(Engine& engine, std::string_view table, std::string_view label) {
  auto identity = engine.auto_increment_column(table);
  if (!identity) return std::unexpected(dml_storage_error(label, std::move(identity.error())));
  if (*identity) return IdentityColumns{*identity, **identity};
  auto described = engine.try_describe_table(table);
  if (!described) return std::unexpected(dml_storage_error(label, std::move(described.error())));
  if (*described) {
    for (const auto& def : **described) {
      if (def.primary_key) return IdentityColumns{std::nullopt, def.name};
    }
  }
  return IdentityColumns{std::nullopt, "id"};
}

SQLResult<std::optional<std::uint64_t>> document_supplied_id(const Row& row, std::string_view id_column, bool strict) {
  auto it = row.find(id_column);
  if (it == row.end()) return std::optional<std::uint64_t>{};
  const Value& v = it->second;
  if (v.kind() == ValueKind::Int && v.as_int() >= 0) return std::optional<std::uint64_t>(static_cast<std::uint64_t>(v.as_int()));
  if (strict && !v.is_null()) {
    return std::unexpected(SQLError::type_mismatch(
        fmt::format("auto-increment id must be an integer, got {}", zoq_core::debug_text::to_debug_string(v))));
  }
  return std::optional<std::uint64_t>{};
}

SQLResult<void> apply_missing_column_defaults(Engine& engine, std::string_view table, Row& row, Params params) {
  auto columns = engine.try_table_columns(table);
  if (!columns) return std::unexpected(dml_storage_error("INSERT defaults", std::move(columns.error())));
  for (const auto& column : *columns) {
    if (row.contains(column)) continue;
    auto expr = engine.try_column_default_expr(table, column);
    if (!expr) return std::unexpected(dml_storage_error("INSERT defaults", std::move(expr.error())));
    if (!*expr) continue;
    auto value = eval_lowered_expression(engine, **expr, nullptr, params);
    if (!value) return std::unexpected(std::move(value.error()));
    auto converted = ddl::coerce_to_column_type(engine, table, column, std::move(*value));
    if (!converted) return std::unexpected(std::move(converted.error()));
    row.insert_or_assign(column, std::move(*converted));
  }
  return {};
}

SQLResult<Engine::VectorValues> document_vectors(Engine& engine, std::string_view table, const Row& row) {
  Engine::VectorValues out;
  for (const auto& [column, value] : row) {
    auto type = engine.column_type(table, column);
    if (!type) return std::unexpected(dml_storage_error("vector extraction", std::move(type.error())));
    if (!*type) continue;
    if (!std::holds_alternative<ast::ColumnType::Vector>((*type)->node) &&
        !std::holds_alternative<ast::ColumnType::Tensor>((*type)->node)) {
      continue;
    }
    auto vectors = ddl::index_vectors_for_type(value, **type);
    if (!vectors) return std::unexpected(std::move(vectors.error()));
    out.emplace(column, std::move(*vectors));
  }
  return out;
}

SQLResult<Row> insert_document_with_constraints(Engine& engine, std::string_view table, std::uint64_t doc_id, Row row,
                                                Params params, bool known_new) {
  if (auto d = apply_missing_column_defaults(engine, table, row, params); !d) return std::unexpected(std::move(d.error()));
  if (auto v = validate_document_non_key_constraints(engine, table, row, params); !v) {
    return std::unexpected(std::move(v.error()));
  }
  if (auto k = validate_key_constraints(engine, table, row, std::nullopt); !k) return std::unexpected(std::move(k.error()));
  auto vectors = document_vectors(engine, table, row);
  if (!vectors) return std::unexpected(std::move(vectors.error()));
  auto written = known_new ? engine.add_document_with_vector_values_known_new(table, doc_id, row, std::move(*vectors))
                           : engine.add_document_with_vector_values(table, doc_id, row, std::move(*vectors));
  if (!written) return std::unexpected(std::move(written.error()));
  return row;
}

namespace {

// The table's columns in declaration order for a RETURNING star.
SQLResult<std::vector<std::string>> star_columns(Engine& engine, std::string_view table) {
  auto columns = engine.try_table_columns(table);
  if (!columns) {
    return std::unexpected(
        SQLError::internal(fmt::format("read table columns for `{}`: {}", table, columns.error().display())));
  }
  return std::move(*columns);
}

bool has_star(const std::vector<pm::ProjectionPlan>& returning) {
  return std::any_of(returning.begin(), returning.end(),
                     [](const pm::ProjectionPlan& p) { return std::holds_alternative<ScalarExpr::Star>(p.expr.node); });
}

}  // namespace

SQLResult<Row> project_returning_row(Engine& engine, std::string_view table, std::uint64_t doc_id, const Row& source,
                                     const std::vector<pm::ProjectionPlan>& returning, Params params, CteScope& scope,
                                     std::string_view failure_label) {
  std::vector<std::string> star;
  if (has_star(returning)) {
    auto columns = star_columns(engine, table);
    if (!columns) return std::unexpected(std::move(columns.error()));
    star = std::move(*columns);
  }
  const auto labels = select::projection_labels(returning);
  Row out;
  for (std::size_t i = 0; i < returning.size(); ++i) {
    const auto& item = returning[i];
    if (std::holds_alternative<ScalarExpr::Star>(item.expr.node)) {
      for (const auto& column : star) {
        auto it = source.find(column);
        out.insert_or_assign(column, it == source.end() ? Value::null() : it->second);
      }
      continue;
    }
    auto value = eval_mutation_expr(engine, scope, item.expr, &source, params);
    if (!value) {
      return std::unexpected(SQLError::internal(
          fmt::format("{} for table `{}` doc {}: {}", failure_label, table, doc_id, value.error().to_string())));
    }
    out.insert_or_assign(labels[i], std::move(*value));
  }
  return out;
}

SQLResult<Value> doc_id_value(std::uint64_t doc_id) {
  if (doc_id > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return std::unexpected(SQLError::type_mismatch(fmt::format("document id {} exceeds the SQL BIGINT range", doc_id)));
  }
  return Value::integer(static_cast<std::int64_t>(doc_id));
}

SQLResult<Row> build_returning_row(Engine& engine, std::string_view table, std::uint64_t doc_id, const Row& row,
                                   const std::vector<pm::ProjectionPlan>& returning, Params params, CteScope& scope) {
  auto id = doc_id_value(doc_id);
  if (!id) return std::unexpected(std::move(id.error()));
  Row source = row;
  source.insert_or_assign("_doc_id", std::move(*id));
  return project_returning_row(engine, table, doc_id, source, returning, params, scope, "RETURNING projection failed");
}

SQLResult<StatementResult> dml_returning_result(Engine& engine, std::string_view table,
                                                const std::vector<pm::ProjectionPlan>& returning, std::vector<Row> rows,
                                                std::uint64_t affected) {
  StatementResult result;
  const auto labels = select::projection_labels(returning);
  for (std::size_t i = 0; i < returning.size(); ++i) {
    if (std::holds_alternative<ScalarExpr::Star>(returning[i].expr.node)) {
      auto columns = star_columns(engine, table);
      if (!columns) return std::unexpected(std::move(columns.error()));
      result.columns.insert(result.columns.end(), columns->begin(), columns->end());
    } else {
      result.columns.push_back(labels[i]);
    }
  }
  result.rows = std::move(rows);
  result.affected_rows = affected;
  return result;
}

void add_target_entries(Row& out, std::string_view table, const Row& row) {
  const auto dot = table.rfind('.');
  const std::string_view relation = dot == std::string_view::npos ? std::string_view{} : table.substr(dot + 1);
  for (const auto& [column, value] : row) {
    out.insert_or_assign(column, value);
    out.insert_or_assign(fmt::format("{}.{}", table, column), value);
    if (!relation.empty()) out.insert_or_assign(fmt::format("{}.{}", relation, column), value);
  }
}

SQLResult<JoinedRows> build_join_spill_with_ctes(Engine& engine, const pm::SourcePlan& source, Params params,
                                                 CteScope& scope) {
  auto from = select::build_from(engine, source, params, scope);
  if (!from) return std::unexpected(std::move(from.error()));
  std::vector<std::string> keys;
  keys.reserve(from->columns.size());
  for (const auto& c : from->columns) keys.push_back(c.key);
  auto out = select::collect_query_operator(engine, std::move(keys), std::move(from->op), true);
  if (!out) return std::unexpected(std::move(out.error()));
  return JoinedRows(std::move(*out));
}

SQLResult<void> JoinedRows::scan(const std::function<SQLResult<bool>(const Row&)>& visit) const {
  if (const auto* rows = std::get_if<std::vector<Row>>(&output_.rows)) {
    for (const auto& row : *rows) {
      auto stop = visit(row);
      if (!stop) return std::unexpected(std::move(stop.error()));
      if (*stop) return {};
    }
    return {};
  }
  auto reader = std::get<select::SharedSpill>(output_.rows).read_rows();
  if (!reader) return std::unexpected(select::exec_to_sql(reader.error()));
  while (true) {
    auto row = reader->next();
    if (!row) return std::unexpected(select::exec_to_sql(row.error()));
    if (!*row) return {};
    auto stop = visit(**row);
    if (!stop) return std::unexpected(std::move(stop.error()));
    if (*stop) return {};
  }
}

}  // namespace zoq_engine::sql::dml
