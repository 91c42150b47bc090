// What follows a renamed or dropped table or column: stored references in every table's
// defaults, CHECK expressions, column REFERENCES and foreign keys are rewritten (views are
// never rewritten: they refuse the change), and the catalog-index registry is kept in step.
#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "zoq-core/json/codec.h"
#include "zoq-engine/schema_expr.h"
#include "zoq-engine/engine.h"

namespace zoq_engine {

using zoq_sql::ast::ColumnDef;
using zoq_sql::ast::Expr;

namespace {

using engine_table_storage::stored_relation_reference_matches;

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

StorageBackendError json_error(const zoq_core::json::JsonError& e) {
  return StorageBackendError::serialization(e.display(), e.cause);
}

struct PendingUpdate {
  TableRef table;
  std::vector<ColumnDef> columns;
  std::vector<zoq_sql::ast::TableCheck> checks;
  std::vector<zoq_sql::ast::ForeignKey> foreign_keys;
};

// Visits every table, lets `rewrite` change copies of its constraint-bearing lists, persists
// the tables that changed, and installs the copies only once every table succeeded.
template <class Rewrite>
StorageResult<void> rewrite_every_table(Engine& e, Rewrite&& rewrite) {
  std::vector<PendingUpdate> pending;
  for (const auto& [name, table] : e.table_entries()) {
    PendingUpdate u{table, table->columns.copy(), table->checks.copy(), table->foreign_keys.copy()};
    auto keys = table->key_constraints.copy();
    auto changed = rewrite(name, u);
    if (!changed) return std::unexpected(std::move(changed.error()));
    if (!*changed) continue;
    if (auto r = e.persist_constraint_candidate(name, *table, u.columns, u.checks, u.foreign_keys, keys); !r) return r;
    pending.push_back(std::move(u));
  }
  for (auto& u : pending) {
    u.table->columns.replace(std::move(u.columns));
    u.table->checks.replace(std::move(u.checks));
    u.table->foreign_keys.replace(std::move(u.foreign_keys));
  }
  return {};
}

}  // namespace

StorageResult<void> Engine::rewrite_table_rename_dependencies(const std::string& old_name, const std::string& new_name) {
  if (auto r = ensure_no_dependent_views("ALTER TABLE RENAME", old_name); !r) return r;
  auto identity = RelationIdentity::from_legacy_name(old_name);
  if (!identity) return std::unexpected(StorageBackendError::other(identity.error()));
  const auto& refers = hooks.schema_expr_references_relation;
  const auto& rename = hooks.rename_schema_expr_relation;
  auto rewrite_expr = [&](Expr& expr, bool& changed) -> StorageResult<void> {
    if (!refers || !rename || !refers(expr, *identity)) return {};
    if (auto r = rename(expr, *identity, new_name); !r) return r;
    changed = true;
    return {};
  };
  return rewrite_every_table(*this, [&](const std::string&, PendingUpdate& u) -> StorageResult<bool> {
    bool changed = false;
    for (auto& c : u.columns) {
      if (c.default_value) {
        if (auto r = rewrite_expr(*c.default_value, changed); !r) return std::unexpected(std::move(r.error()));
      }
      if (c.check) {
        if (auto r = rewrite_expr(*c.check, changed); !r) return std::unexpected(std::move(r.error()));
      }
      if (c.references && stored_relation_reference_matches(c.references->table, *identity)) {
        c.references->table = new_name;
        changed = true;
      }
    }
    for (auto& check : u.checks) {
      if (auto r = rewrite_expr(check.expr, changed); !r) return std::unexpected(std::move(r.error()));
    }
    for (auto& fk : u.foreign_keys) {
      if (stored_relation_reference_matches(fk.ref_table, *identity)) {
        fk.ref_table = new_name;
        changed = true;
      }
    }
    return changed;
  });
}

StorageResult<void> Engine::rewrite_column_rename_dependencies(const std::string& table, std::string_view old_column,
                                                               std::string_view new_column) {
  if (auto r = ensure_no_dependent_views("ALTER TABLE RENAME COLUMN", table); !r) return r;
  auto identity = RelationIdentity::from_legacy_name(table);
  if (!identity) return std::unexpected(StorageBackendError::other(identity.error()));
  auto rewrite_expr = [&](Expr& expr, bool own, bool& changed) -> StorageResult<void> {
    if (own) {
      if (!hooks.schema_expr_references_column || !hooks.rename_schema_expr_column ||
          !hooks.schema_expr_references_column(expr, old_column)) {
        return {};
      }
      if (auto r = hooks.rename_schema_expr_column(expr, old_column, new_column); !r) return r;
    } else {
      if (!hooks.schema_expr_references_relation || !hooks.rename_schema_expr_qualified_column ||
          !hooks.schema_expr_references_relation(expr, *identity)) {
        return {};
      }
      if (auto r = hooks.rename_schema_expr_qualified_column(expr, old_column, *identity, new_column); !r) return r;
    }
    changed = true;
    return {};
  };
  auto rename_in = [&](std::vector<std::string>& names, bool& changed) {
    for (auto& n : names) {
      if (n == old_column) {
        n = std::string(new_column);
        changed = true;
      }
    }
  };
  return rewrite_every_table(*this, [&](const std::string& name, PendingUpdate& u) -> StorageResult<bool> {
    const bool own = name == table;
    bool changed = false;
    for (auto& c : u.columns) {
      if (c.default_value) {
        if (auto r = rewrite_expr(*c.default_value, own, changed); !r) return std::unexpected(std::move(r.error()));
      }
      if (c.check) {
        if (auto r = rewrite_expr(*c.check, own, changed); !r) return std::unexpected(std::move(r.error()));
      }
      if (c.references && stored_relation_reference_matches(c.references->table, *identity) &&
          c.references->column == old_column) {
        c.references->column = std::string(new_column);
        changed = true;
      }
    }
    for (auto& check : u.checks) {
      if (auto r = rewrite_expr(check.expr, own, changed); !r) return std::unexpected(std::move(r.error()));
    }
    for (auto& fk : u.foreign_keys) {
      if (own) {
        rename_in(fk.local_columns, changed);
        rename_in(fk.on_delete_set_columns, changed);
      }
      if (stored_relation_reference_matches(fk.ref_table, *identity)) rename_in(fk.ref_columns, changed);
    }
    return changed;
  });
}

StorageResult<bool> Engine::catalog_index_references_column(std::string_view columns_json, std::string_view column) {
  auto columns = zoq_core::json::from_json<std::vector<std::string>>(columns_json);
  if (!columns) return std::unexpected(json_error(columns.error()));
  return std::any_of(columns->begin(), columns->end(), [&](const std::string& c) { return iequals(c, column); });
}

void Engine::rename_catalog_index_table_refs(const std::string& old_name, const std::string& new_name) {
  durable_catalog.catalog_indexes.write([&](auto& m) {
    for (auto& [name, row] : m) {
      if (row.table_name == old_name) row.table_name = new_name;
    }
  });
}

StorageResult<void> Engine::rename_catalog_index_column_refs(const std::string& table, std::string_view old_column,
                                                             std::string_view new_column) {
  return durable_catalog.catalog_indexes.write([&](auto& m) -> StorageResult<void> {
    std::vector<CatalogIndexRow> updated;
    for (const auto& [name, row] : m) {
      if (row.table_name != table) continue;
      auto names = catalog_index_references_column(row.columns, old_column);
      if (!names) return std::unexpected(std::move(names.error()));
      if (!*names) continue;
      auto columns = zoq_core::json::from_json<std::vector<std::string>>(row.columns);
      if (!columns) return std::unexpected(json_error(columns.error()));
      for (auto& c : *columns) {
        if (iequals(c, old_column)) c = std::string(new_column);
      }
      CatalogIndexRow copy = row;
      copy.columns = zoq_core::json::to_json(*columns);
      updated.push_back(std::move(copy));
    }
    for (auto& row : updated) m[row.name] = std::move(row);
    return {};
  });
}

StorageResult<void> Engine::remove_catalog_indexes_for_column(const std::string& table, std::string_view column) {
  return durable_catalog.catalog_indexes.write([&](auto& m) -> StorageResult<void> {
    std::vector<std::string> doomed;
    for (const auto& [name, row] : m) {
      if (row.table_name != table) continue;
      auto names = catalog_index_references_column(row.columns, column);
      if (!names) return std::unexpected(std::move(names.error()));
      if (*names) doomed.push_back(name);
    }
    for (const auto& n : doomed) m.erase(n);
    return {};
  });
}

StorageResult<std::vector<std::string>> Engine::vector_catalog_index_names_for_column(const std::string& table,
                                                                                      std::string_view column) {
  return durable_catalog.catalog_indexes.read([&](const auto& m) -> StorageResult<std::vector<std::string>> {
    std::vector<std::string> out;
    for (const auto& [name, row] : m) {
      if (row.table_name != table || !(iequals(row.index_type, "hnsw") || iequals(row.index_type, "ivf"))) continue;
      auto names = catalog_index_references_column(row.columns, column);
      if (!names) return std::unexpected(std::move(names.error()));
      if (*names) out.push_back(name);
    }
    return out;
  });
}

}  // namespace zoq_engine
