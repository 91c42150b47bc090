// Constraint views used by enforcement (key constraints, unique columns, foreign keys with
// canonical targets, referrers, CHECK constraints), the schema changes that install or alter
// constraints, defaults, NOT NULL and column types, and the document-id counter.
#include <algorithm>

#include <fmt/format.h>

#include "zoq-engine/schema_expr.h"
#include "zoq-engine/engine.h"

namespace zoq_engine {

using zoq_sql::ast::ColumnDef;
using zoq_sql::ast::ForeignKey;
using zoq_sql::ast::TableKeyConstraint;
using zoq_sql::ast::TableKeyConstraintKind;

namespace {

StorageBackendError other(std::string m) { return StorageBackendError::other(std::move(m)); }

StorageResult<TableRef> look_up(Engine& e, std::string_view table) {
  auto t = e.try_table(table);
  if (!t) return std::unexpected(std::move(t.error()));
  if (!*t) return std::unexpected(other(fmt::format("table `{}` does not exist", table)));
  return std::move(*t);
}

using engine_table_storage::column_not_found;

using engine_table_storage::stored_relation_reference_matches;

}  // namespace

StorageResult<std::vector<TableKeyConstraint>> Engine::try_key_constraints(std::string_view table) {
  auto t = look_up(*this, table);
  if (!t) return std::unexpected(std::move(t.error()));
  auto list = (*t)->key_constraints.copy();
  (*t)->columns.read([&](const auto& cols) {
    for (const ColumnDef& c : cols) {
      if (!c.primary_key && !c.unique) continue;
      const auto kind = c.primary_key ? TableKeyConstraintKind::PrimaryKey : TableKeyConstraintKind::Unique;
      const bool present = std::any_of(list.begin(), list.end(), [&](const TableKeyConstraint& k) {
        return k.kind == kind && k.columns.size() == 1 && k.columns[0] == c.name;
      });
      if (!present) list.push_back(TableKeyConstraint{std::nullopt, kind, {c.name}, false});
    }
  });
  return list;
}

StorageResult<std::vector<std::string>> Engine::try_unique_columns(std::string_view table) {
  auto t = look_up(*this, table);
  if (!t) return std::unexpected(std::move(t.error()));
  auto serial = (*t)->columns.read([](const auto& cols) {
    std::vector<std::string> out;
    for (const ColumnDef& c : cols) {
      if (c.auto_increment) out.push_back(c.name);
    }
    return out;
  });
  auto keys = try_key_constraints(table);
  if (!keys) return std::unexpected(std::move(keys.error()));
  std::vector<std::string> out;
  for (const auto& k : *keys) {
    if (k.columns.size() == 1 && std::find(serial.begin(), serial.end(), k.columns[0]) == serial.end()) {
      out.push_back(k.columns[0]);
    }
  }
  return out;
}

StorageResult<std::string> Engine::canonical_stored_foreign_key_target(std::string_view ref_table) {
  auto parsed = RelationIdentity::parse_reference(ref_table);
  if (!parsed) return std::unexpected(other(fmt::format("invalid persisted foreign-key target `{}`: {}", ref_table, parsed.error())));
  return storage.tables.read([&](const auto& tables) -> StorageResult<std::string> {
    if (parsed->schema) {
      RelationIdentity id{*parsed->schema, parsed->name};
      if (!tables.contains(id)) return std::unexpected(other(fmt::format("dangling persisted foreign-key target `{}`", ref_table)));
      return id.qualified_name();
    }
    std::vector<std::string> matches;
    for (const auto& [id, t] : tables) {
      if (id.name == parsed->name) matches.push_back(id.qualified_name());
    }
    if (matches.empty()) return std::unexpected(other(fmt::format("dangling persisted foreign-key target `{}`", ref_table)));
    if (matches.size() > 1) {
      std::string listed;
      for (const auto& m : matches) listed += (listed.empty() ? "" : ", ") + m;
      return std::unexpected(other(fmt::format("ambiguous persisted foreign-key target `{}` matches {}", ref_table, listed)));
    }
    return matches.front();
  });
}

StorageResult<std::vector<ForeignKey>> Engine::try_foreign_keys(std::string_view table) {
  auto t = look_up(*this, table);
  if (!t) return std::unexpected(std::move(t.error()));
  auto list = (*t)->foreign_keys.copy();
  (*t)->columns.read([&](const auto& cols) {
    for (const ColumnDef& c : cols) {
      if (!c.references) continue;
      ForeignKey fk;
      fk.name = fmt::format("{}_fkey", c.name);
      fk.local_columns = {c.name};
      fk.ref_table = c.references->table;
      fk.ref_columns = {c.references->column};
      fk.on_update = c.references->on_update;
      fk.on_delete = c.references->on_delete;
      fk.match_type = c.references->match_type;
      list.push_back(std::move(fk));
    }
  });
  for (auto& fk : list) {
    auto target = canonical_stored_foreign_key_target(fk.ref_table);
    if (!target) return std::unexpected(std::move(target.error()));
    fk.ref_table = std::move(*target);
  }
  return list;
}

StorageResult<std::vector<std::pair<std::string, ForeignKey>>> Engine::try_referrers_to(std::string_view table) {
  auto q = try_resolve_table_name(table);
  if (!q) return std::unexpected(std::move(q.error()));
  if (!*q) return std::unexpected(other(fmt::format("table `{}` does not exist", table)));
  auto identity = RelationIdentity::from_legacy_name(**q);
  if (!identity) return std::unexpected(other(identity.error()));
  auto t = try_table(**q);
  if (!t) return std::unexpected(std::move(t.error()));
  if (!*t) return std::unexpected(other(fmt::format("table `{}` does not exist", **q)));
  auto names = storage.tables.read([](const auto& m) {
    std::vector<std::string> out;
    for (const auto& [id, tbl] : m) out.push_back(id.qualified_name());
    return out;
  });
  std::vector<std::pair<std::string, ForeignKey>> out;
  for (const auto& r : names) {
    auto fks = try_foreign_keys(r);
    if (!fks) return std::unexpected(std::move(fks.error()));
    for (auto& fk : *fks) {
      if (stored_relation_reference_matches(fk.ref_table, *identity)) out.emplace_back(r, std::move(fk));
    }
  }
  return out;
}

StorageResult<std::vector<std::pair<std::optional<std::string>, zoq_sql::ast::Expr>>> Engine::try_check_constraints(
    std::string_view table) {
  auto t = look_up(*this, table);
  if (!t) return std::unexpected(std::move(t.error()));
  std::vector<std::pair<std::optional<std::string>, zoq_sql::ast::Expr>> out;
  (*t)->columns.read([&](const auto& cols) {
    for (const ColumnDef& c : cols) {
      if (c.check) out.emplace_back(fmt::format("{}_check", c.name), *c.check);
    }
  });
  (*t)->checks.read([&](const auto& checks) {
    for (const auto& c : checks) out.emplace_back(c.name, c.expr);
  });
  return out;
}

StorageResult<void> Engine::register_table_constraints(std::string_view table, zoq_sql::ast::TableConstraintSet set) {
  return with_implicit_storage_transaction([&](Engine& e) -> StorageResult<void> {
    auto found = e.try_existing_table(table, "unknown table `{}` while registering constraints");
    if (!found) return std::unexpected(std::move(found.error()));
    auto& [q, t] = *found;
    for (auto& fk : set.foreign_keys) {
      auto target = e.try_resolve_table_name(fk.ref_table);
      if (!target) return std::unexpected(std::move(target.error()));
      if (!*target) return std::unexpected(other(fmt::format("table `{}` does not exist", fk.ref_table)));
      fk.ref_table = std::move(**target);
    }
    if (auto r = e.try_save_table_schema_with_components(q, *t, t->columns.copy(), set); !r) return r;
    t->checks.replace(std::move(set.checks));
    t->foreign_keys.replace(std::move(set.foreign_keys));
    t->key_constraints.replace(std::move(set.key_constraints));
    return {};
  });
}

StorageResult<void> Engine::add_key_constraint(std::string_view table, const TableKeyConstraint& constraint) {
  return with_implicit_storage_transaction([&](Engine& e) -> StorageResult<void> {
    auto found = e.try_existing_table(table);
    if (!found) return std::unexpected(std::move(found.error()));
    auto& [q, t] = *found;
    auto keys = t->key_constraints.copy();
    keys.push_back(constraint);
    auto columns = t->columns.copy();
    if (constraint.kind == TableKeyConstraintKind::PrimaryKey) {
      for (const auto& name : constraint.columns) {
        auto it = std::find_if(columns.begin(), columns.end(), [&](const ColumnDef& c) { return c.name == name; });
        if (it == columns.end()) return std::unexpected(column_not_found(q, name));
        it->not_null = true;
      }
    }
    zoq_sql::ast::TableConstraintSet set;
    {
      std::shared_lock checks(t->checks.mutex());
      std::shared_lock fks(t->foreign_keys.mutex());
      set.checks = t->checks.unsafe_value();
      set.foreign_keys = t->foreign_keys.unsafe_value();
    }
    set.key_constraints = keys;
    if (auto r = e.try_save_table_schema_with_components(q, *t, columns, set); !r) return r;
    t->columns.replace(std::move(columns));
    t->key_constraints.replace(std::move(keys));
    if (e.hooks.refresh_value_indexes_for_table) return e.hooks.refresh_value_indexes_for_table(e, q);
    return {};
  });
}

StorageResult<void> Engine::mark_column_stats_dirty(const std::string& qualified_name, TableState& table) {
  if (!table.column_stats_dirty.load(std::memory_order_acquire)) {
    if (auto r = storage.catalog->delete_column_stats(qualified_name); !r) return r;
  }
  table.doc_count_dirty.store(true, std::memory_order_release);
  table.column_stats_dirty.store(true, std::memory_order_release);
  note_table_data_changed();
  return {};
}

namespace {

template <class Change>
StorageResult<bool> change_column(Engine& e, std::string_view table, std::string_view column, Change&& change) {
  return e.with_implicit_storage_transaction([&](Engine& eng) -> StorageResult<bool> {
    auto found = eng.try_existing_table(table);
    if (!found) return std::unexpected(std::move(found.error()));
    auto& [q, t] = *found;
    std::unique_lock lock(t->columns.mutex());
    auto columns = t->columns.unsafe_value();
    auto it = std::find_if(columns.begin(), columns.end(), [&](const ColumnDef& c) { return c.name == column; });
    if (it == columns.end()) return std::unexpected(column_not_found(q, column));
    change(*it);
    if (auto r = eng.mark_column_stats_dirty(q, *t); !r) return std::unexpected(std::move(r.error()));
    if (auto r = eng.try_save_table_schema_with_columns(q, *t, columns); !r) return std::unexpected(std::move(r.error()));
    t->columns.unsafe_value() = std::move(columns);
    return true;
  });
}

}  // namespace

StorageResult<bool> Engine::set_column_default(std::string_view table, std::string_view column,
                                               std::optional<zoq_sql::ast::Expr> default_value) {
  if (default_value && hooks.bind_sequence_references_in_expr) {
    ExecutionGuard guard(query_runtime.execution_lock);
    if (auto r = hooks.bind_sequence_references_in_expr(*this, *default_value); !r) return std::unexpected(std::move(r.error()));
  }
  return change_column(*this, table, column, [&](ColumnDef& c) { c.default_value = std::move(default_value); });
}

StorageResult<bool> Engine::set_column_not_null(std::string_view table, std::string_view column, bool not_null) {
  return change_column(*this, table, column, [&](ColumnDef& c) { c.not_null = not_null; });
}

StorageResult<bool> Engine::set_column_type(std::string_view table, std::string_view column,
                                            const zoq_sql::ast::ColumnType& type) {
  return change_column(*this, table, column, [&](ColumnDef& c) { c.ty = type; });
}

SQLResult<std::uint64_t> Engine::allocate_next_id(std::string_view table) {
  auto t = try_table(table);
  if (!t) return std::unexpected(SQLError::internal(fmt::format("resolve table `{}`: {}", table, t.error().display())));
  if (!*t) return std::unexpected(SQLError::internal(fmt::format("unknown table `{}`", table)));
  std::lock_guard lock((*t)->next_doc_id_mu);
  const DocIdCounter id = (*t)->next_doc_id;
  if (id >= (static_cast<DocIdCounter>(1) << 64)) {
    return std::unexpected(SQLError::internal(fmt::format("document id space for table `{}` is exhausted", table)));
  }
  (*t)->next_doc_id = id + 1;
  return static_cast<std::uint64_t>(id);
}

StorageResult<void> Engine::advance_next_id(std::string_view table, std::uint64_t id) {
  auto t = look_up(*this, table);
  if (!t) return std::unexpected(std::move(t.error()));
  (*t)->raise_next_doc_id(static_cast<DocIdCounter>(id) + 1);
  return {};
}

}  // namespace zoq_engine
