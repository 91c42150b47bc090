// DROP TABLE, VIEW, INDEX and SCHEMA: every name is checked (existence, kind, dependent views)
// before anything is removed, and the removals run in one implicit transaction, so that a
// statement that fails leaves the catalog and the stored rows as they were.
#include <algorithm>
#include <set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "zoq-core/debug_text.h"
#include "zoq-core/json/codec.h"
#include "zoq-engine/sql/ddl/drop.h"
#include "zoq-engine/sql/statement_runners.h"
#include "zoq-engine/sql/storage_errors.h"

namespace zoq_engine::sql {

namespace ddl::drop {

namespace {
namespace ast = zoq_sql::ast;
using StatementResult = zoq_sql::result::SQLResult;

std::unexpected<SQLError> unsupported(std::string message) {
  return std::unexpected(SQLError::unsupported(std::move(message)));
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

// Resolves every name of a DROP TABLE or DROP VIEW to the qualified names of the wanted kind.
zoq_engine::SQLResult<std::vector<std::string>> resolve_relations(Engine& engine, const ast::DropStmt& stmt,
                                                                  std::string_view verb, std::string_view wanted) {
  const std::string label = fmt::format("DROP {}", verb);
  std::vector<std::string> resolved;
  for (const auto& name : stmt.names) {
    auto found = engine.try_resolve_relation_kind(name);
    if (!found) return std::unexpected(ddl_storage_error(label, std::move(found.error())));
    if (!*found) {
      if (stmt.if_exists) continue;
      return unsupported(fmt::format("{}: relation `{}` does not exist", label, name));
    }
    const auto& [qualified, kind] = **found;
    if (kind != wanted) {
      return unsupported(fmt::format("{}: relation `{}` is a {}, not a {}", label, qualified, kind, wanted));
    }
    resolved.push_back(qualified);
  }
  return resolved;
}

zoq_engine::SQLResult<StatementResult> drop_tables(Engine& engine, const ast::DropStmt& stmt) {
  auto names = resolve_relations(engine, stmt, "TABLE", kKindTable);
  if (!names) return std::unexpected(std::move(names.error()));
  if (auto dropped = engine.try_drop_tables(*names, stmt.cascade); !dropped) {
    return std::unexpected(ddl_storage_error("DROP TABLE", std::move(dropped.error())));
  }
  return StatementResult{};
}

zoq_engine::SQLResult<StatementResult> drop_views(Engine& engine, const ast::DropStmt& stmt) {
  auto names = resolve_relations(engine, stmt, "VIEW", kKindView);
  if (!names) return std::unexpected(std::move(names.error()));
  const std::set<std::string> drop_set(names->begin(), names->end());
  for (const auto& view : *names) {
    auto dependents = engine.views_depending_on_relation(view);
    if (!dependents) return std::unexpected(ddl_storage_error("DROP VIEW", std::move(dependents.error())));
    std::erase_if(*dependents, [&](const std::string& d) { return drop_set.contains(d); });
    if (!dependents->empty()) {
      return unsupported(fmt::format("DROP VIEW `{}` rejected: dependent view(s) `{}` still reference it", view,
                                     fmt::join(*dependents, "`, `")));
    }
  }
  if (auto dropped = engine.drop_views(*names); !dropped) return std::unexpected(std::move(dropped.error()));
  return StatementResult{};
}

// A full-text field stays while another full-text index of the same table still lists it.
zoq_engine::SQLResult<void> release_fts_fields(Engine& engine, const CatalogIndexRow& row) {
  auto columns = catalog_index_columns(row);
  if (!columns) return std::unexpected(std::move(columns.error()));
  const std::set<std::string> ordered(columns->begin(), columns->end());
  auto all = engine.list_catalog_indexes();
  if (!all) return std::unexpected(ddl_storage_error("DROP INDEX", std::move(all.error())));
  for (const auto& column : ordered) {
    bool kept_by_other = false;
    for (const auto& other : *all) {
      if (other.name == row.name || other.table_name != row.table_name || !ascii_iequals(other.index_type, "gin")) {
        continue;
      }
      auto other_columns = catalog_index_columns(other);
      if (!other_columns) return std::unexpected(std::move(other_columns.error()));
      if (std::ranges::find(*other_columns, column) != other_columns->end()) {
        kept_by_other = true;
        break;
      }
    }
    if (kept_by_other) continue;
    if (auto removed = engine.drop_fts_field(row.table_name, column); !removed) {
      return std::unexpected(SQLError::internal(fmt::format("DROP INDEX `{}`: failed to remove FTS field `{}`.`{}`: {}",
                                                            row.name, row.table_name, column, removed.error())));
    }
  }
  return {};
}

// The columns of a vector index must still be vector fields. Without the index store the
// field already has no physical index beyond the default one, so nothing is rebuilt: the
// column keeps its vectors as they are.
zoq_engine::SQLResult<void> release_vector_fields(Engine& engine, const CatalogIndexRow& row) {
  auto columns = catalog_index_columns(row);
  if (!columns) return std::unexpected(std::move(columns.error()));
  for (const auto& column : *columns) {
    auto type = engine.column_type(row.table_name, column);
    if (!type) return std::unexpected(ddl_storage_error("DROP INDEX", std::move(type.error())));
    if (!*type) {
      return unsupported(
          fmt::format("DROP INDEX `{}`: column `{}`.`{}` does not exist", row.name, row.table_name, column));
    }
    const bool vector_type = std::holds_alternative<ast::ColumnType::Vector>((*type)->node) ||
                             std::holds_alternative<ast::ColumnType::Tensor>((*type)->node);
    if (!vector_type) {
      return unsupported(fmt::format("DROP INDEX `{}`: vector-index column `{}`.`{}` is no longer VECTOR or TENSOR, got {}",
                                     row.name, row.table_name, column, zoq_core::debug_text::to_debug_string(**type)));
    }
  }
  return {};
}

zoq_engine::SQLResult<StatementResult> drop_indexes(Engine& engine, const ast::DropStmt& stmt) {
  std::vector<CatalogIndexRow> rows;
  for (const auto& name : stmt.names) {
    auto row = engine.catalog_index(name);
    if (!row) return std::unexpected(ddl_storage_error("DROP INDEX", std::move(row.error())));
    if (!*row) {
      if (stmt.if_exists) continue;
      return unsupported(fmt::format("DROP INDEX: index `{}` does not exist", name));
    }
    rows.push_back(std::move(**row));
  }
  for (const auto& row : rows) {
    if (ascii_iequals(row.index_type, "gin")) {
      if (auto r = release_fts_fields(engine, row); !r) return std::unexpected(std::move(r.error()));
    } else if (ascii_iequals(row.index_type, "hnsw") || ascii_iequals(row.index_type, "ivf")) {
      if (auto r = release_vector_fields(engine, row); !r) return std::unexpected(std::move(r.error()));
    }
    if (auto dropped = engine.try_drop_catalog_index(row.name); !dropped) {
      return std::unexpected(ddl_storage_error("DROP INDEX", std::move(dropped.error())));
    }
  }
  return StatementResult{};
}

zoq_engine::SQLResult<StatementResult> drop_schemas(Engine& engine, const ast::DropStmt& stmt) {
  std::vector<std::string> names;
  for (const auto& name : stmt.names) {
    auto exists = engine.preflight_drop_schema(name);
    if (!exists) return std::unexpected(ddl_storage_error("DROP SCHEMA", std::move(exists.error())));
    if (!*exists) {
      if (stmt.if_exists) continue;
      return unsupported(fmt::format("DROP SCHEMA: schema `{}` does not exist", name));
    }
    names.push_back(name);
  }
  for (const auto& name : names) {
    if (auto dropped = engine.drop_schema(name); !dropped) {
      return std::unexpected(ddl_storage_error("DROP SCHEMA", std::move(dropped.error())));
    }
  }
  return StatementResult{};
}
}  // namespace

zoq_engine::SQLResult<std::vector<std::string>> catalog_index_columns(const CatalogIndexRow& row) {
  auto columns = zoq_core::json::from_json<std::vector<std::string>>(row.columns);
  if (!columns) {
    return std::unexpected(SQLError::internal(
        fmt::format("DROP INDEX `{}`: invalid index column metadata: {}", row.name, columns.error().display())));
  }
  return std::move(*columns);
}

zoq_engine::SQLResult<StatementResult> run_drop_inner(Engine& engine, const ast::DropStmt& stmt) {
  switch (stmt.kind) {
    case ast::DropKind::Table:
      return drop_tables(engine, stmt);
    case ast::DropKind::View:
      return drop_views(engine, stmt);
    case ast::DropKind::Index:
      return drop_indexes(engine, stmt);
    case ast::DropKind::Schema:
      return drop_schemas(engine, stmt);
  }
  return std::unexpected(SQLError::internal("DROP: unknown object kind"));
}

}  // namespace ddl::drop

namespace runners {

SQLResult<StatementResult> run_drop(Engine& engine, const zoq_sql::ast::DropStmt& stmt) {
  // CASCADE would have to follow dependencies this engine does not track for views and
  // schemas; refusing before any lookup guarantees nothing was touched.
  if (stmt.cascade && (stmt.kind == zoq_sql::ast::DropKind::View || stmt.kind == zoq_sql::ast::DropKind::Schema)) {
    return std::unexpected(SQLError::unsupported(
        fmt::format("DROP {} CASCADE is not supported; no objects were changed",
                    stmt.kind == zoq_sql::ast::DropKind::View ? "VIEW" : "SCHEMA")));
  }
  return engine.with_implicit_transaction(
      [&](Engine& e) -> SQLResult<StatementResult> { return ddl::drop::run_drop_inner(e, stmt); });
}

}  // namespace runners

}  // namespace zoq_engine::sql
