// Tables as the SQL layer and the system catalogs ask about them (names, columns, types,
// defaults, the auto-increment column), and DROP TABLE with the dependencies it checks,
// rewrites or refuses; with the shared DDL helpers those need.
#include <algorithm>

#include <fmt/format.h>

#include "zoq-engine/schema_expr.h"
#include "zoq-engine/engine.h"

namespace zoq_engine {

using zoq_sql::ast::ColumnDef;

namespace {

StorageBackendError other(std::string m) { return StorageBackendError::other(std::move(m)); }

using engine_table_storage::stored_relation_reference_matches;

StorageResult<TableRef> existing(Engine& e, std::string_view name) {
  auto t = e.try_table(name);
  if (!t) return std::unexpected(std::move(t.error()));
  if (!*t) return std::unexpected(other(fmt::format("table `{}` does not exist", name)));
  return std::move(*t);
}

template <class F>
auto with_columns(Engine& e, std::string_view name, F&& f)
    -> StorageResult<std::invoke_result_t<F&, const std::vector<ColumnDef>&>> {
  auto t = existing(e, name);
  if (!t) return std::unexpected(std::move(t.error()));
  return (*t)->columns.read(f);
}

}  // namespace

StorageResult<std::vector<std::string>> Engine::table_names() {
  if (auto r = synchronize_table_catalog(); !r) return std::unexpected(std::move(r.error()));
  return storage.tables.read([](const auto& m) {
    std::vector<std::string> out;
    for (const auto& [id, t] : m) out.push_back(id.qualified_name());
    return out;
  });
}

StorageResult<bool> Engine::try_has_table(std::string_view name) {
  auto q = try_resolve_table_name(name);
  if (!q) return std::unexpected(std::move(q.error()));
  return q->has_value();
}

bool Engine::has_table(std::string_view name) {
  auto r = try_has_table(name);
  return r && *r;
}

StorageResult<std::vector<std::string>> Engine::try_table_columns(std::string_view name) {
  return with_columns(*this, name, [](const auto& cols) {
    std::vector<std::string> out;
    for (const auto& c : cols) out.push_back(c.name);
    return out;
  });
}

StorageResult<bool> Engine::try_table_has_column(std::string_view name, std::string_view column) {
  return with_columns(*this, name, [&](const auto& cols) {
    return std::any_of(cols.begin(), cols.end(), [&](const ColumnDef& c) { return c.name == column; });
  });
}

StorageResult<std::optional<zoq_sql::ast::ColumnType>> Engine::column_type(std::string_view name, std::string_view column) {
  return with_columns(*this, name, [&](const auto& cols) -> std::optional<zoq_sql::ast::ColumnType> {
    for (const auto& c : cols) {
      if (c.name == column) return c.ty;
    }
    return std::nullopt;
  });
}

StorageResult<std::optional<std::string>> Engine::auto_increment_column(std::string_view name) {
  return with_columns(*this, name, [](const auto& cols) -> std::optional<std::string> {
    for (const auto& c : cols) {
      if (c.auto_increment) return c.name;
    }
    return std::nullopt;
  });
}

StorageResult<std::optional<zoq_sql::ast::Expr>> Engine::try_column_default_expr(std::string_view name,
                                                                                 std::string_view column) {
  auto found = with_columns(*this, name, [&](const auto& cols) -> std::optional<zoq_sql::ast::Expr> {
    for (const auto& c : cols) {
      if (c.name == column) return c.default_value;
    }
    return std::nullopt;
  });
  if (!found) return std::unexpected(std::move(found.error()));
  if (*found && hooks.resolve_stored_sequence_references_in_expr) {
    if (auto r = hooks.resolve_stored_sequence_references_in_expr(*this, **found); !r) return std::unexpected(std::move(r.error()));
  }
  return std::move(*found);
}

StorageResult<std::optional<std::vector<ColumnDef>>> Engine::try_describe_table(std::string_view name) {
  auto t = try_table(name);
  if (!t) return std::unexpected(std::move(t.error()));
  if (!*t) return std::optional<std::vector<ColumnDef>>{};
  auto cols = (*t)->columns.copy();
  if (hooks.resolve_stored_sequence_references_in_expr) {
    for (auto& c : cols) {
      if (!c.default_value) continue;
      if (auto r = hooks.resolve_stored_sequence_references_in_expr(*this, *c.default_value); !r) {
        return std::unexpected(std::move(r.error()));
      }
    }
  }
  return std::optional<std::vector<ColumnDef>>(std::move(cols));
}

// ---- shared DDL helpers ----

std::vector<std::pair<std::string, TableRef>> Engine::table_entries() const {
  return storage.tables.read([](const auto& m) {
    std::vector<std::pair<std::string, TableRef>> out;
    for (const auto& [id, t] : m) out.emplace_back(id.qualified_name(), t);
    return out;
  });
}

StorageResult<std::optional<std::string>> Engine::resolve_table_ddl_target(std::string_view name, std::string_view label) {
  auto kind = try_resolve_relation_kind(name);
  if (!kind) return std::unexpected(std::move(kind.error()));
  if (!*kind) return std::optional<std::string>{};
  if ((**kind).second != kKindTable) {
    return std::unexpected(other(fmt::format("{}: relation `{}` is a {}, not a table", label, (**kind).first, (**kind).second)));
  }
  return std::optional<std::string>((**kind).first);
}

StorageResult<void> Engine::ensure_no_dependent_views(std::string_view label, const std::string& qualified_name) {
  auto views = views_depending_on_relation(qualified_name);
  if (!views) return std::unexpected(std::move(views.error()));
  if (views->empty()) return {};
  std::string listed;
  for (const auto& v : *views) listed += (listed.empty() ? "" : "`, `") + v;
  return std::unexpected(other(fmt::format(
      "{} `{}` rejected: dependent view(s) `{}` use stored relation names that cannot be rewritten safely", label,
      qualified_name, listed)));
}

StorageResult<void> Engine::persist_constraint_candidate(const std::string& qualified_name, const TableState& table,
                                                         const std::vector<ColumnDef>& columns,
                                                         const std::vector<zoq_sql::ast::TableCheck>& checks,
                                                         const std::vector<zoq_sql::ast::ForeignKey>& foreign_keys,
                                                         const std::vector<zoq_sql::ast::TableKeyConstraint>& keys) {
  return try_save_table_schema_with_components(qualified_name, table, columns,
                                               zoq_sql::ast::TableConstraintSet{checks, foreign_keys, keys});
}

// ---- DROP TABLE ----

StorageResult<void> Engine::try_drop_tables(const std::vector<std::string>& names, bool cascade) {
  return with_implicit_storage_transaction([&](Engine& e) -> StorageResult<void> {
    std::vector<std::string> targets;
    for (const auto& name : names) {
      auto q = e.resolve_table_ddl_target(name, "DROP TABLE");
      if (!q) return std::unexpected(std::move(q.error()));
      if (!*q) return std::unexpected(other(fmt::format("table `{}` does not exist", name)));
      targets.push_back(std::move(**q));
    }
    std::sort(targets.begin(), targets.end());
    targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
    std::vector<RelationIdentity> dropped;
    for (const auto& q : targets) {
      auto id = RelationIdentity::from_legacy_name(q);
      if (!id) return std::unexpected(other(id.error()));
      dropped.push_back(std::move(*id));
    }
    auto is_dropped = [&](const std::string& q) { return std::binary_search(targets.begin(), targets.end(), q); };
    for (const auto& q : targets) {
      if (auto r = e.ensure_no_dependent_views("DROP TABLE", q); !r) return r;
    }

    const auto entries = e.table_entries();
    // Expressions of other tables that may refer to a dropped table cannot be rewritten.
    if (e.hooks.schema_expr_references_relation) {
      const auto& refers = e.hooks.schema_expr_references_relation;
      for (const auto& [name, table] : entries) {
        if (is_dropped(name)) continue;
        for (std::size_t i = 0; i < dropped.size(); ++i) {
          const bool in_columns = table->columns.read([&](const auto& cols) {
            return std::any_of(cols.begin(), cols.end(), [&](const ColumnDef& c) {
              return (c.default_value && refers(*c.default_value, dropped[i])) || (c.check && refers(*c.check, dropped[i]));
            });
          });
          const bool in_checks = in_columns || table->checks.read([&](const auto& checks) {
            return std::any_of(checks.begin(), checks.end(), [&](const auto& c) { return refers(c.expr, dropped[i]); });
          });
          if (in_checks) {
            return std::unexpected(other(fmt::format(
                "DROP TABLE `{}` rejected: schema expression on `{}` may depend on it and cannot be rewritten safely",
                targets[i], name)));
          }
        }
      }
    }

    // Foreign keys of the remaining tables that reference a dropped table.
    struct Candidate {
      std::string name;
      TableRef table;
      std::vector<ColumnDef> columns;
      std::vector<zoq_sql::ast::TableCheck> checks;
      std::vector<zoq_sql::ast::ForeignKey> foreign_keys;
      std::vector<zoq_sql::ast::TableKeyConstraint> keys;
    };
    auto names_dropped_table = [&](std::string_view reference) {
      return std::any_of(dropped.begin(), dropped.end(),
                         [&](const RelationIdentity& id) { return stored_relation_reference_matches(reference, id); });
    };
    std::vector<Candidate> candidates;
    for (const auto& [name, table] : entries) {
      if (is_dropped(name)) continue;
      Candidate c{name, table, table->columns.copy(), table->checks.copy(), table->foreign_keys.copy(),
                  table->key_constraints.copy()};
      const auto before = c.foreign_keys.size();
      std::erase_if(c.foreign_keys, [&](const auto& fk) { return names_dropped_table(fk.ref_table); });
      bool changed = c.foreign_keys.size() != before;
      for (auto& col : c.columns) {
        if (col.references && names_dropped_table(col.references->table)) {
          col.references.reset();
          changed = true;
        }
      }
      if (changed) candidates.push_back(std::move(c));
    }
    if (!candidates.empty() && !cascade) {
      std::vector<std::string> referrers;
      for (const auto& c : candidates) referrers.push_back(c.name);
      std::sort(referrers.begin(), referrers.end());
      referrers.erase(std::unique(referrers.begin(), referrers.end()), referrers.end());
      std::string listed;
      for (const auto& r : referrers) listed += (listed.empty() ? "" : "`, `") + r;
      return std::unexpected(
          other(fmt::format("DROP TABLE rejected: still referenced by foreign key(s) on `{}`; use CASCADE", listed)));
    }
    for (const auto& c : candidates) {
      if (auto r = e.persist_constraint_candidate(c.name, *c.table, c.columns, c.checks, c.foreign_keys, c.keys); !r) return r;
    }
    for (auto& c : candidates) {
      c.table->columns.replace(std::move(c.columns));
      c.table->checks.replace(std::move(c.checks));
      c.table->foreign_keys.replace(std::move(c.foreign_keys));
    }

    for (std::size_t i = 0; i < targets.size(); ++i) {
      const auto& q = targets[i];
      if (!e.storage.tables.read([&](const auto& m) { return m.contains(dropped[i]); })) {
        return std::unexpected(other(fmt::format("table `{}` does not exist", q)));
      }
      if (auto r = e.storage.catalog->drop_table_and_data(q); !r) return r;
      e.note_table_catalog_changed();
      e.storage.tables.write([&](auto& m) { m.erase(dropped[i]); });
      e.durable_catalog.table_field_analyzers.write(
          [&](auto& m) { std::erase_if(m, [&](const auto& kv) { return kv.first.first == q; }); });
      e.durable_catalog.catalog_indexes.write(
          [&](auto& m) { std::erase_if(m, [&](const auto& kv) { return kv.second.table_name == q; }); });
    }
    return {};
  });
}

}  // namespace zoq_engine
