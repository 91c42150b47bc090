// ALTER TABLE with its one action. Everything the statement changes, rewritten rows
// included, happens inside one implicit transaction, so a failure leaves schema and rows as
// they were; the engine calls that open transactions of their own run nested in it.
#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "../query_internal.h"
#include "zoq-engine/sql/ddl/value_conversion.h"
#include "zoq-engine/sql/ddl/alter_table.h"
#include "zoq-engine/sql/statement_runners.h"
#include "zoq-engine/sql/storage_errors.h"
#include "zoq-planner/unified_plan/scalar.h"

namespace zoq_engine::sql {

namespace ddl::alter_table {

namespace {
namespace ast = zoq_sql::ast;
using ddl::drop::ddl_storage_error;
using StatementResult = zoq_sql::result::SQLResult;
using Action = ast::AlterTableAction;

std::unexpected<SQLError> unsupported(std::string message) {
  return std::unexpected(SQLError::unsupported(std::move(message)));
}
std::unexpected<SQLError> type_mismatch(std::string message) {
  return std::unexpected(SQLError::type_mismatch(std::move(message)));
}
std::unexpected<SQLError> storage(std::string_view label, StorageBackendError error) {
  return std::unexpected(ddl_storage_error(label, std::move(error)));
}

bool is_vector_type(const ast::ColumnType& type) {
  return std::holds_alternative<ast::ColumnType::Vector>(type.node) ||
         std::holds_alternative<ast::ColumnType::Tensor>(type.node);
}
std::uint32_t vector_dimension(const ast::ColumnType& type) {
  if (const auto* v = std::get_if<ast::ColumnType::Vector>(&type.node)) return v->dimension;
  if (const auto* t = std::get_if<ast::ColumnType::Tensor>(&type.node)) return t->dimension;
  return 0;
}

class AggregateNames final : public zoq_planner::unified_plan::model::AggregateClassifier {
 public:
  explicit AggregateNames(Engine& engine) : engine_(engine) {}
  bool is_registered_aggregate(std::string_view name) const override {
    return engine_.has_registered_aggregate_function(name);
  }

 private:
  Engine& engine_;
};

// A column default evaluated once, without a row.
zoq_engine::SQLResult<Value> eval_default(Engine& engine, const ast::Expr& expr) {
  AggregateNames classifier(engine);
  zoq_planner::unified_plan::model::SubqueryList subqueries;
  auto lowered = zoq_planner::unified_plan::scalar::lower_scalar_expression(expr, classifier, subqueries);
  select::CteScope scope;
  scope.subqueries = &subqueries;
  return select::eval_without_row(engine, lowered, {}, scope);
}

zoq_engine::SQLResult<void> persist(Engine& engine, const std::string& table, std::string_view label) {
  if (auto r = engine.try_persist_table_schema(table); !r) return storage(label, std::move(r.error()));
  return {};
}

zoq_engine::SQLResult<StatementResult> add_column(Engine& engine, const std::string& table, const Action::AddColumn& a) {
  const auto& column = a.column;
  auto exists = engine.try_table_has_column(table, column.name);
  if (!exists) return storage("ALTER TABLE ADD COLUMN", std::move(exists.error()));
  if (*exists) {
    if (a.if_not_exists) return StatementResult{};
    return unsupported(fmt::format("ALTER TABLE ADD COLUMN: column `{}` already exists", column.name));
  }
  if (is_vector_type(column.ty)) {
    if (auto r = engine.create_vector_field(table, column.name, vector_dimension(column.ty)); !r) {
      return storage("ALTER TABLE vector field", std::move(r.error()));
    }
  }
  if (std::holds_alternative<ast::ColumnType::Text>(column.ty.node)) {
    if (auto r = engine.add_fts_field_with_analyzer(table, column.name, std::nullopt); !r) {
      return std::unexpected(SQLError::internal(fmt::format("add_fts_field: {}", r.error())));
    }
  }
  if (auto r = engine.try_register_column(table, column); !r) return storage("ALTER TABLE ADD COLUMN", std::move(r.error()));
  auto default_expr = engine.try_column_default_expr(table, column.name);
  if (!default_expr) return storage("ALTER TABLE ADD COLUMN default", std::move(default_expr.error()));
  if (auto r = backfill_added_column(engine, table, column.name, *default_expr, column.not_null); !r) {
    return std::unexpected(std::move(r.error()));
  }
  if (auto r = persist(engine, table, "ALTER TABLE ADD COLUMN"); !r) return std::unexpected(std::move(r.error()));
  return StatementResult{};
}

zoq_engine::SQLResult<StatementResult> drop_column(Engine& engine, const std::string& table, const Action::DropColumn& a) {
  auto exists = engine.try_table_has_column(table, a.name);
  if (!exists) return storage("ALTER TABLE DROP COLUMN", std::move(exists.error()));
  if (!*exists) {
    if (a.if_exists) return StatementResult{};
    return unsupported(fmt::format("ALTER TABLE DROP COLUMN: column `{}` does not exist", a.name));
  }
  if (auto r = engine.try_drop_column(table, a.name); !r) return storage("ALTER TABLE DROP COLUMN", std::move(r.error()));
  return StatementResult{};
}

zoq_engine::SQLResult<StatementResult> rename_column(Engine& engine, const std::string& table,
                                                     const Action::RenameColumn& a) {
  constexpr std::string_view kLabel = "ALTER TABLE RENAME COLUMN";
  auto from = engine.try_table_has_column(table, a.from);
  if (!from) return storage(kLabel, std::move(from.error()));
  if (!*from) return unsupported(fmt::format("ALTER TABLE RENAME COLUMN: column `{}` does not exist", a.from));
  auto to = engine.try_table_has_column(table, a.to);
  if (!to) return storage(kLabel, std::move(to.error()));
  if (*to) return unsupported(fmt::format("ALTER TABLE RENAME COLUMN: column `{}` already exists", a.to));
  if (auto r = engine.try_rename_column(table, a.from, a.to); !r) return storage(kLabel, std::move(r.error()));
  return StatementResult{};
}

zoq_engine::SQLResult<StatementResult> rename_table(Engine& engine, const std::string& table,
                                                    const Action::RenameTable& a) {
  auto taken = engine.try_has_table(a.to);
  if (!taken) return storage("ALTER TABLE RENAME", std::move(taken.error()));
  if (*taken) return unsupported(fmt::format("ALTER TABLE RENAME: relation `{}` already exists", a.to));
  auto renamed = engine.try_rename_table(table, a.to);
  if (!renamed) return storage("ALTER TABLE RENAME", std::move(renamed.error()));
  if (!*renamed) return unsupported(fmt::format("ALTER TABLE RENAME: rename of `{}` failed", table));
  return StatementResult{};
}

zoq_engine::SQLResult<StatementResult> alter_column_type(Engine& engine, const std::string& table,
                                                         const Action::AlterColumnType& a) {
  if (auto r = ensure_column_exists(engine, table, a.name); !r) return std::unexpected(std::move(r.error()));
  auto old_type = engine.column_type(table, a.name);
  if (!old_type) return storage("ALTER COLUMN TYPE", std::move(old_type.error()));
  // Leaving a vector type, or changing its dimension, means dropping or rebuilding the
  // column's physical vector index, which lives in the vector index store.
  if (*old_type && is_vector_type(**old_type) &&
      (!is_vector_type(a.ty) || vector_dimension(**old_type) != vector_dimension(a.ty))) {
    return unsupported(fmt::format(
        "ALTER TABLE ALTER COLUMN TYPE on vector column `{}`: the vector index store is not available in this build",
        a.name));
  }
  if (auto r = ddl::rewrite_column_values_to_type(engine, table, a.name, a.ty); !r) {
    return std::unexpected(std::move(r.error()));
  }
  if (auto r = engine.set_column_type(table, a.name, a.ty); !r) return storage("ALTER COLUMN TYPE", std::move(r.error()));
  if (is_vector_type(a.ty)) {
    if (auto r = engine.create_vector_field(table, a.name, vector_dimension(a.ty)); !r) {
      return storage("ALTER TABLE ALTER COLUMN", std::move(r.error()));
    }
  } else if (std::holds_alternative<ast::ColumnType::Text>(a.ty.node)) {
    if (auto r = engine.add_fts_field_with_analyzer(table, a.name, std::nullopt); !r) {
      return std::unexpected(SQLError::internal(fmt::format("add_fts_field: {}", r.error())));
    }
  }
  if (auto r = persist(engine, table, "ALTER TABLE ALTER COLUMN"); !r) return std::unexpected(std::move(r.error()));
  return StatementResult{};
}

zoq_engine::SQLResult<std::vector<Engine::Document>> read_all_rows(Engine& engine, const std::string& table) {
  auto ids = engine.table_doc_ids(table);
  if (!ids) return std::unexpected(std::move(ids.error()));
  std::vector<Engine::Document> rows;
  for (auto id : *ids) {
    auto doc = engine.get_document(table, id);
    if (!doc) return std::unexpected(std::move(doc.error()));
    if (*doc) rows.push_back(std::move(**doc));
  }
  return rows;
}
}  // namespace

zoq_engine::SQLResult<void> ensure_column_exists(Engine& engine, const std::string& table, std::string_view column) {
  auto exists = engine.try_table_has_column(table, column);
  if (!exists) return storage("ALTER COLUMN", std::move(exists.error()));
  if (!*exists) return unsupported(fmt::format("ALTER TABLE ALTER COLUMN: column `{}` does not exist", column));
  return {};
}

zoq_engine::SQLResult<void> backfill_added_column(Engine& engine, const std::string& table, std::string_view column,
                                                  const std::optional<ast::Expr>& default_expr, bool not_null) {
  auto ids = engine.table_doc_ids(table);
  if (!ids) return std::unexpected(std::move(ids.error()));
  if (ids->empty()) return {};
  Value value;
  if (default_expr) {
    auto evaluated = eval_default(engine, *default_expr);
    if (!evaluated) return std::unexpected(std::move(evaluated.error()));
    value = std::move(*evaluated);
  } else if (not_null) {
    return type_mismatch(fmt::format(
        "ALTER TABLE ADD COLUMN `{}` is NOT NULL but no DEFAULT supplied; {} existing row(s) would violate the constraint",
        column, ids->size()));
  }
  auto type = engine.column_type(table, column);
  if (!type) return storage("ALTER TABLE ADD COLUMN", std::move(type.error()));
  if (*type) {
    auto converted = ddl::convert_value_to_column_type(std::move(value), **type);
    if (!converted) return std::unexpected(std::move(converted.error()));
    value = std::move(*converted);
  }
  Engine::VectorValues vectors;
  if (*type && is_vector_type(**type)) {
    auto v = ddl::index_vectors_for_type(value, **type);
    if (!v) return std::unexpected(std::move(v.error()));
    // A Null has no vector; the new column has none to replace either.
    if (!v->empty()) vectors.emplace(std::string(column), std::move(*v));
  }
  for (auto id : *ids) {
    Engine::Document fields;
    fields.emplace(std::string(column), value);
    if (auto r = engine.update_document_fields_with_vector_values(table, id, std::move(fields), vectors); !r) {
      return std::unexpected(std::move(r.error()));
    }
  }
  return {};
}

zoq_engine::SQLResult<void> validate_added_key_constraint(Engine& engine, const std::string& table,
                                                          const ast::TableKeyConstraint& constraint) {
  constexpr std::string_view kLabel = "ALTER TABLE ADD CONSTRAINT";
  auto described = engine.try_describe_table(table);
  if (!described) return storage(kLabel, std::move(described.error()));
  if (!*described) return std::unexpected(SQLError::unknown_table(table));
  for (const auto& column : constraint.columns) {
    const bool known = std::ranges::any_of(**described, [&](const ast::ColumnDef& c) { return c.name == column; });
    if (!known) return type_mismatch(fmt::format("ALTER TABLE ADD CONSTRAINT references unknown column `{}`", column));
  }
  auto keys = engine.try_key_constraints(table);
  if (!keys) return storage(kLabel, std::move(keys.error()));
  if (constraint.name) {
    auto checks = engine.try_check_constraints(table);
    if (!checks) return storage(kLabel, std::move(checks.error()));
    auto foreign_keys = engine.try_foreign_keys(table);
    if (!foreign_keys) return storage(kLabel, std::move(foreign_keys.error()));
    const auto& name = *constraint.name;
    const bool taken = std::ranges::any_of(*checks, [&](const auto& c) { return c.first == name; }) ||
                       std::ranges::any_of(*foreign_keys, [&](const auto& fk) { return fk.name == name; }) ||
                       std::ranges::any_of(*keys, [&](const auto& k) { return k.name == name; });
    if (taken) return type_mismatch(fmt::format("constraint `{}` already exists on table `{}`", name, table));
  }
  const bool primary = constraint.kind == ast::TableKeyConstraintKind::PrimaryKey;
  if (primary && std::ranges::any_of(*keys, [](const auto& k) { return k.kind == ast::TableKeyConstraintKind::PrimaryKey; })) {
    return type_mismatch(fmt::format("multiple PRIMARY KEY constraints are not allowed on table `{}`", table));
  }

  auto rows = read_all_rows(engine, table);
  if (!rows) return std::unexpected(std::move(rows.error()));
  std::set<std::vector<Value>> seen;
  for (const auto& row : *rows) {
    std::vector<Value> key;
    bool has_null = false;
    for (const auto& column : constraint.columns) {
      auto it = row.find(column);
      key.push_back(it == row.end() ? Value::null() : it->second);
      has_null = has_null || key.back().is_null();
    }
    if (has_null) {
      if (primary) return type_mismatch(fmt::format("PRIMARY KEY constraint contains NULL values on table `{}`", table));
      if (!constraint.nulls_not_distinct) continue;
    }
    if (!seen.insert(std::move(key)).second) {
      return type_mismatch(fmt::format("{} constraint would be violated by duplicate values on table `{}`",
                                       primary ? "PRIMARY KEY" : "UNIQUE", table));
    }
  }
  return {};
}

zoq_engine::SQLResult<void> ensure_existing_values_not_null(Engine& engine, const std::string& table,
                                                            std::string_view column) {
  auto rows = read_all_rows(engine, table);
  if (!rows) return std::unexpected(std::move(rows.error()));
  std::size_t nulls = 0;
  for (const auto& row : *rows) {
    auto it = row.find(std::string(column));
    if (it == row.end() || it->second.is_null()) ++nulls;
  }
  if (nulls != 0) return type_mismatch(fmt::format("ALTER TABLE ALTER COLUMN: column `{}` contains NULL values", column));
  return {};
}

zoq_engine::SQLResult<StatementResult> run_alter_table_inner(Engine& engine, const ast::AlterTableStmt& stmt) {
  auto found = engine.try_resolve_relation_kind(stmt.table);
  if (!found) return storage("ALTER TABLE", std::move(found.error()));
  if (!*found) {
    if (stmt.if_exists) return StatementResult{};
    return unsupported(fmt::format("ALTER TABLE: relation `{}` does not exist", stmt.table));
  }
  const auto& [table, kind] = **found;
  if (kind != kKindTable) return unsupported(fmt::format("ALTER TABLE: relation `{}` is a {}, not a table", table, kind));

  return std::visit(
      [&](const auto& a) -> zoq_engine::SQLResult<StatementResult> {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, Action::AddColumn>) {
          return add_column(engine, table, a);
        } else if constexpr (std::is_same_v<A, Action::AddKeyConstraint>) {
          if (auto r = validate_added_key_constraint(engine, table, a.constraint); !r) {
            return std::unexpected(std::move(r.error()));
          }
          if (auto r = engine.add_key_constraint(table, a.constraint); !r) {
            return storage("ALTER TABLE ADD CONSTRAINT", std::move(r.error()));
          }
          return StatementResult{};
        } else if constexpr (std::is_same_v<A, Action::DropColumn>) {
          return drop_column(engine, table, a);
        } else if constexpr (std::is_same_v<A, Action::RenameColumn>) {
          return rename_column(engine, table, a);
        } else if constexpr (std::is_same_v<A, Action::RenameTable>) {
          return rename_table(engine, table, a);
        } else if constexpr (std::is_same_v<A, Action::SetNotNull>) {
          if (auto r = ensure_column_exists(engine, table, a.name); !r) return std::unexpected(std::move(r.error()));
          if (auto r = ensure_existing_values_not_null(engine, table, a.name); !r) {
            return std::unexpected(std::move(r.error()));
          }
          if (auto r = engine.set_column_not_null(table, a.name, true); !r) {
            return storage("ALTER COLUMN SET NOT NULL", std::move(r.error()));
          }
          if (auto r = persist(engine, table, "ALTER TABLE ALTER COLUMN"); !r) return std::unexpected(std::move(r.error()));
          return StatementResult{};
        } else if constexpr (std::is_same_v<A, Action::AlterColumnType>) {
          return alter_column_type(engine, table, a);
        } else {
          // SET DEFAULT, DROP DEFAULT and DROP NOT NULL: one engine call, then the schema is saved.
          if (auto r = ensure_column_exists(engine, table, a.name); !r) return std::unexpected(std::move(r.error()));
          StorageResult<bool> changed = false;
          std::string_view label;
          if constexpr (std::is_same_v<A, Action::SetDefault>) {
            label = "ALTER COLUMN SET DEFAULT";
            changed = engine.set_column_default(table, a.name, a.default_value);
          } else if constexpr (std::is_same_v<A, Action::DropDefault>) {
            label = "ALTER COLUMN DROP DEFAULT";
            changed = engine.set_column_default(table, a.name, std::nullopt);
          } else {
            label = "ALTER COLUMN DROP NOT NULL";
            changed = engine.set_column_not_null(table, a.name, false);
          }
          if (!changed) return storage(label, std::move(changed.error()));
          if (auto r = persist(engine, table, "ALTER TABLE ALTER COLUMN"); !r) return std::unexpected(std::move(r.error()));
          return StatementResult{};
        }
      },
      stmt.action.node);
}

}  // namespace ddl::alter_table

namespace runners {

SQLResult<StatementResult> run_alter_table(Engine& engine, const zoq_sql::ast::AlterTableStmt& stmt) {
  if (const auto* drop = std::get_if<zoq_sql::ast::AlterTableAction::DropColumn>(&stmt.action.node);
      drop && drop->cascade) {
    return std::unexpected(SQLError::unsupported(
        "ALTER TABLE DROP COLUMN CASCADE is not supported; no schema or data was changed"));
  }
  return engine.with_implicit_transaction(
      [&](Engine& e) -> SQLResult<StatementResult> { return ddl::alter_table::run_alter_table_inner(e, stmt); });
}

}  // namespace runners

}  // namespace zoq_engine::sql
