// Column changes and table rename: adding, dropping and renaming a column and renaming a
// table, keeping the table state, its stored documents, the registries, the durable catalog
// and every other table's references in step.
#include <algorithm>

#include <fmt/format.h>

#include "zoq-engine/schema_expr.h"
#include "zoq-engine/engine.h"

namespace zoq_engine {

using zoq_sql::ast::ColumnDef;

namespace {

StorageBackendError other(std::string m) { return StorageBackendError::other(std::move(m)); }

using engine_table_storage::stored_relation_reference_matches;

bool contains(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Rewrites every stored document that holds `field`; `change` edits the document.
template <class Change>
StorageResult<void> rewrite_documents_with_field(Engine& e, const std::string& table, TableState& t,
                                                 std::string_view field, Change&& change) {
  auto ids = t.document_store.read([](const auto& store) { return store->doc_ids(); });
  if (!ids) return std::unexpected(std::move(ids.error()));
  std::sort(ids->begin(), ids->end());
  for (auto id : *ids) {
    auto doc = t.document_store.read([&](const auto& store) { return store->get(id); });
    if (!doc) return std::unexpected(std::move(doc.error()));
    if (!*doc) continue;
    auto it = (*doc)->find(field);
    if (it == (*doc)->end()) continue;
    change(**doc, it);
    if (auto r = e.rewrite_document_for_schema_change(table, id, std::move(**doc)); !r) {
      return std::unexpected(other(r.error().to_string()));
    }
  }
  return {};
}

}  // namespace

StorageResult<void> Engine::try_register_column(std::string_view table, ColumnDef column) {
  return with_implicit_storage_transaction([&](Engine& e) -> StorageResult<void> {
    auto q = e.try_resolve_table_name(table);
    if (!q) return std::unexpected(std::move(q.error()));
    if (!*q) return std::unexpected(other(fmt::format("table `{}` does not exist", table)));
    auto t = e.try_table(**q);
    if (!t) return std::unexpected(std::move(t.error()));
    if (!*t) return std::unexpected(other(fmt::format("table `{}` does not exist", **q)));
    if (column.default_value && e.hooks.bind_sequence_references_in_expr) {
      if (auto r = e.hooks.bind_sequence_references_in_expr(e, *column.default_value); !r) return r;
    }
    if (column.references) {
      auto target = e.try_resolve_table_name(column.references->table);
      if (!target) return std::unexpected(std::move(target.error()));
      if (!*target) return std::unexpected(other(fmt::format("table `{}` does not exist", column.references->table)));
      column.references->table = std::move(**target);
    }
    TableState& ts = **t;
    {
      std::unique_lock lock(ts.columns.mutex());
      auto& current = ts.columns.unsafe_value();
      if (std::any_of(current.begin(), current.end(), [&](const ColumnDef& c) { return c.name == column.name; })) {
        return std::unexpected(other(fmt::format("column `{}` already exists on table `{}`", column.name, **q)));
      }
      auto next = current;
      next.push_back(std::move(column));
      if (auto r = e.mark_column_stats_dirty(**q, ts); !r) return r;
      if (auto r = e.try_save_table_schema_with_columns(**q, ts, next); !r) return r;
      current = std::move(next);
    }
    return e.refresh_value_indexes_for_table(**q);
  });
}

StorageResult<bool> Engine::try_drop_column(std::string_view table, std::string_view column) {
  return with_implicit_storage_transaction([&](Engine& e) -> StorageResult<bool> {
    constexpr std::string_view kLabel = "ALTER TABLE DROP COLUMN";
    auto target = e.resolve_table_ddl_target(table, kLabel);
    if (!target) return std::unexpected(std::move(target.error()));
    if (!*target) return false;
    const std::string q = **target;
    auto t = e.try_table(q);
    if (!t) return std::unexpected(std::move(t.error()));
    if (!*t) return false;
    TableState& ts = **t;
    const auto columns = ts.columns.copy();
    if (std::none_of(columns.begin(), columns.end(), [&](const ColumnDef& c) { return c.name == column; })) return false;
    if (auto r = e.ensure_no_dependent_views(kLabel, q); !r) return std::unexpected(std::move(r.error()));
    auto identity = RelationIdentity::from_legacy_name(q);
    if (!identity) return std::unexpected(other(identity.error()));
    const auto entries = e.table_entries();
    if (std::none_of(entries.begin(), entries.end(), [&](const auto& en) { return en.first == q; })) {
      return std::unexpected(other(fmt::format("table `{}` does not exist", q)));
    }

    if (const auto& refers = e.hooks.schema_expr_references_column) {
      for (const auto& c : columns) {
        if (c.name == column) continue;
        if ((c.default_value && refers(*c.default_value, column)) || (c.check && refers(*c.check, column))) {
          return std::unexpected(other(fmt::format(
              "ALTER TABLE DROP COLUMN `{}`.`{}` rejected: column `{}` has a dependent DEFAULT/CHECK expression", q, column,
              c.name)));
        }
      }
      const bool in_checks = ts.checks.read([&](const auto& checks) {
        return std::any_of(checks.begin(), checks.end(), [&](const auto& c) { return refers(c.expr, column); });
      });
      if (in_checks) {
        return std::unexpected(
            other(fmt::format("ALTER TABLE DROP COLUMN `{}`.`{}` rejected: a CHECK constraint depends on the column", q, column)));
      }
    }

    std::vector<std::string> referrers;
    for (const auto& [name, other_table] : entries) {
      const bool own = name == q;
      for (const auto& fk : other_table->foreign_keys.copy()) {
        if (own && (contains(fk.local_columns, column) || contains(fk.on_delete_set_columns, column))) continue;
        if (stored_relation_reference_matches(fk.ref_table, *identity) && contains(fk.ref_columns, column)) {
          referrers.push_back(name);
        }
      }
      for (const auto& c : other_table->columns.copy()) {
        if (own && c.name == column) continue;
        if (c.references && stored_relation_reference_matches(c.references->table, *identity) &&
            c.references->column == column) {
          referrers.push_back(name);
        }
      }
    }
    std::sort(referrers.begin(), referrers.end());
    referrers.erase(std::unique(referrers.begin(), referrers.end()), referrers.end());
    if (!referrers.empty()) {
      std::string listed;
      for (const auto& r : referrers) listed += (listed.empty() ? "" : "`, `") + r;
      return std::unexpected(
          other(fmt::format("ALTER TABLE DROP COLUMN `{}`.`{}` rejected: referenced by foreign key(s) on `{}`", q, column, listed)));
    }
    auto indexes_ok = e.durable_catalog.catalog_indexes.read([&](const auto& m) -> StorageResult<void> {
      for (const auto& [name, row] : m) {
        if (row.table_name != q) continue;
        if (auto r = catalog_index_references_column(row.columns, column); !r) return std::unexpected(std::move(r.error()));
      }
      return {};
    });
    if (!indexes_ok) return std::unexpected(std::move(indexes_ok.error()));

    // The indexes are built again by the refresh below, over the changed schema.
    value_indexes_clear(ts);
    ts.columns.write([&](auto& cols) { std::erase_if(cols, [&](const ColumnDef& c) { return c.name == column; }); });
    ts.key_constraints.write([&](auto& keys) { std::erase_if(keys, [&](const auto& k) { return contains(k.columns, column); }); });
    ts.foreign_keys.write([&](auto& fks) {
      std::erase_if(fks, [&](const auto& fk) {
        return contains(fk.local_columns, column) || contains(fk.on_delete_set_columns, column);
      });
    });
    ts.fts_fields.write([&](auto& fields) { std::erase(fields, std::string(column)); });
    ts.vector_indexes.write([&](auto& m) { m.erase(std::string(column)); });
    if (auto r = e.remove_catalog_indexes_for_column(q, column); !r) return std::unexpected(std::move(r.error()));
    e.durable_catalog.table_field_analyzers.write([&](auto& m) { m.erase({q, std::string(column)}); });
    if (auto r = rewrite_documents_with_field(e, q, ts, column, [](auto& doc, auto it) { doc.erase(it); }); !r) {
      return std::unexpected(std::move(r.error()));
    }
    if (auto r = e.storage.catalog->drop_column_data(q, column); !r) return std::unexpected(std::move(r.error()));
    if (auto r = e.try_save_table_schema(q, ts); !r) return std::unexpected(std::move(r.error()));
    if (auto r = e.mark_column_stats_dirty(q, ts); !r) return std::unexpected(std::move(r.error()));
    if (auto r = e.refresh_value_indexes_for_table(q); !r) return std::unexpected(std::move(r.error()));
    return true;
  });
}

StorageResult<bool> Engine::try_rename_column(std::string_view table, std::string_view old_column,
                                              std::string_view new_column) {
  return with_implicit_storage_transaction([&](Engine& e) -> StorageResult<bool> {
    auto target = e.resolve_table_ddl_target(table, "ALTER TABLE RENAME COLUMN");
    if (!target) return std::unexpected(std::move(target.error()));
    if (!*target) return false;
    const std::string q = **target;
    auto t = e.try_table(q);
    if (!t) return std::unexpected(std::move(t.error()));
    if (!*t) return false;
    TableState& ts = **t;
    const bool usable = ts.columns.read([&](const auto& cols) {
      const bool has_old = std::any_of(cols.begin(), cols.end(), [&](const ColumnDef& c) { return c.name == old_column; });
      const bool has_new = std::any_of(cols.begin(), cols.end(), [&](const ColumnDef& c) { return c.name == new_column; });
      return has_old && (new_column == old_column || !has_new);
    });
    if (!usable) return false;
    if (auto r = e.rewrite_column_rename_dependencies(q, old_column, new_column); !r) return std::unexpected(std::move(r.error()));

    const std::string from(old_column), to(new_column);
    value_indexes_clear(ts);
    ts.columns.write([&](auto& cols) {
      for (auto& c : cols) {
        if (c.name == from) c.name = to;
      }
    });
    ts.key_constraints.write([&](auto& keys) {
      for (auto& k : keys) std::replace(k.columns.begin(), k.columns.end(), from, to);
    });
    ts.fts_fields.write([&](auto& fields) { std::replace(fields.begin(), fields.end(), from, to); });
    ts.vector_indexes.write([&](auto& m) {
      if (auto node = m.extract(from)) {
        node.key() = to;
        m.insert(std::move(node));
      }
    });
    auto moved = rewrite_documents_with_field(e, q, ts, old_column, [&](auto& doc, auto it) {
      auto value = std::move(it->second);
      doc.erase(it);
      doc.insert_or_assign(to, std::move(value));
    });
    if (!moved) return std::unexpected(std::move(moved.error()));
    if (auto r = e.rename_catalog_index_column_refs(q, from, to); !r) return std::unexpected(std::move(r.error()));
    e.durable_catalog.table_field_analyzers.write([&](auto& m) {
      if (auto node = m.extract({q, from})) {
        node.key() = {q, to};
        m.insert(std::move(node));
      }
    });
    if (auto r = e.storage.catalog->rename_column_data(q, from, to); !r) return std::unexpected(std::move(r.error()));
    if (auto r = e.try_save_table_schema(q, ts); !r) return std::unexpected(std::move(r.error()));
    if (auto r = e.mark_column_stats_dirty(q, ts); !r) return std::unexpected(std::move(r.error()));
    if (auto r = e.refresh_value_indexes_for_table(q); !r) return std::unexpected(std::move(r.error()));
    return true;
  });
}

StorageResult<bool> Engine::try_rename_table(std::string_view table, std::string_view new_name) {
  return with_implicit_storage_transaction([&](Engine& e) -> StorageResult<bool> {
    auto target = e.resolve_table_ddl_target(table, "ALTER TABLE RENAME");
    if (!target) return std::unexpected(std::move(target.error()));
    if (!*target) return false;
    const std::string q = **target;
    auto old_id = RelationIdentity::from_legacy_name(q);
    if (!old_id) return std::unexpected(other(old_id.error()));
    auto parsed = RelationIdentity::parse_reference(new_name);
    if (!parsed) return std::unexpected(other(parsed.error()));
    RelationIdentity new_id{parsed->schema.value_or(old_id->schema), parsed->name};
    if (!e.durable_catalog.schemas.read([&](const auto& s) { return s.contains(new_id.schema); })) {
      return std::unexpected(other(fmt::format("schema `{}` does not exist", new_id.schema)));
    }
    const std::string nq = new_id.qualified_name();
    auto kind = e.relation_kind_at(nq);
    if (!kind) return std::unexpected(std::move(kind.error()));
    if (*kind) return std::unexpected(other(fmt::format("relation `{}` already exists as {}", nq, **kind)));
    const bool movable = e.storage.tables.read([&](const auto& m) { return m.contains(*old_id) && !m.contains(new_id); });
    if (!movable) return false;
    if (auto r = e.rewrite_table_rename_dependencies(q, nq); !r) return std::unexpected(std::move(r.error()));
    if (auto r = e.storage.catalog->rename_table_data(q, nq); !r) return std::unexpected(std::move(r.error()));
    TableRef moved = e.storage.tables.write([&](auto& m) -> TableRef {
      if (m.contains(new_id) || !m.contains(*old_id)) return nullptr;
      auto node = m.extract(*old_id);
      node.key() = new_id;
      TableRef t = node.mapped();
      m.insert(std::move(node));
      return t;
    });
    if (!moved) return false;
    e.rename_catalog_index_table_refs(q, nq);
    e.durable_catalog.table_field_analyzers.write([&](auto& m) {
      std::vector<std::pair<std::pair<std::string, std::string>, std::pair<std::string, std::string>>> entries;
      for (auto it = m.begin(); it != m.end();) {
        if (it->first.first == q) {
          entries.emplace_back(std::pair(nq, it->first.second), it->second);
          it = m.erase(it);
        } else {
          ++it;
        }
      }
      for (auto& [k, v] : entries) m[k] = v;
    });
    if (auto r = e.rebind_persistent_table_stores(nq); !r) return std::unexpected(std::move(r.error()));
    if (auto r = e.try_save_table_schema(nq, *moved); !r) return std::unexpected(std::move(r.error()));
    if (auto r = e.mark_column_stats_dirty(nq, *moved); !r) return std::unexpected(std::move(r.error()));
    if (auto r = e.refresh_value_indexes_for_table(nq); !r) return std::unexpected(std::move(r.error()));
    return true;
  });
}

}  // namespace zoq_engine
