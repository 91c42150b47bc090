#include "zoq-storage/catalog_lifecycle.h"

#include <vector>

#include <fmt/format.h>

#include "try.h"
#include "zoq-core/json/json.h"
#include "zoq-storage/relation_identity.h"
#include "zoq-storage/sqlite/inverted_index/sqlite_inverted_index.h"

namespace zoq_storage::sqlite::catalog_lifecycle {

using connection::quote_identifier;
using connection::SQLiteError;

namespace {

// Storage names of the tables the catalog knows, in either the current layout (schema and
// relation columns) or the one before schema namespaces (a single name column).
SQLiteResult<std::vector<std::string>> known_table_storage_names(Connection& conn) {
  std::vector<std::string> names;
  auto exists = table_exists(conn, "_tables");
  if (!exists) return std::unexpected(std::move(exists.error()));
  if (!*exists) return names;
  auto probe = conn.prepare("SELECT COUNT(*) FROM pragma_table_info('_tables') WHERE name = 'schema_name'");
  if (!probe) return std::unexpected(std::move(probe.error()));
  ZOQ_TRY(probe->step());
  auto qualified = probe->read_int64(0);
  if (!qualified) return std::unexpected(std::move(qualified.error()));
  const bool current = *qualified > 0;
  probe = SQLiteResult<connection::Statement>();  // give the statement back before the next
  auto stmt = conn.prepare(current ? "SELECT schema_name, relation_name FROM _tables" : "SELECT name FROM _tables");
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  for (;;) {
    auto row = stmt->step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) break;
    auto first = stmt->read_text(0);
    if (!first) return std::unexpected(std::move(first.error()));
    if (current) {
      auto second = stmt->read_text(1);
      if (!second) return std::unexpected(std::move(second.error()));
      names.push_back(catalog::RelationIdentity{std::move(*first), std::move(*second)}.qualified_name());
    } else {
      names.push_back(std::move(*first));
    }
  }
  return names;
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

SQLiteResult<std::vector<std::string>> read_column_list(std::string_view columns_json) {
  auto columns = zoq_core::json::from_json<std::vector<std::string>>(columns_json);
  if (!columns) return std::unexpected(SQLiteError::serialization(columns.error().display(), columns.error().cause));
  return std::move(*columns);
}

}  // namespace

SQLiteResult<bool> columns_json_references(std::string_view columns_json, std::string_view column) {
  ZOQ_TRY_ASSIGN(columns, read_column_list(columns_json));
  for (const auto& name : columns) {
    if (ascii_iequals(name, column)) return true;
  }
  return false;
}

SQLiteResult<std::optional<std::string>> renamed_columns_json(std::string_view columns_json,
                                                              std::string_view old_name,
                                                              std::string_view new_name) {
  ZOQ_TRY_ASSIGN(columns, read_column_list(columns_json));
  bool replaced = false;
  for (auto& name : columns) {
    if (ascii_iequals(name, old_name)) {
      name = new_name;
      replaced = true;
    }
  }
  if (!replaced) return std::optional<std::string>();
  return std::optional<std::string>(zoq_core::json::to_json(columns));
}

std::string skip_table_name(std::string_view table_name, std::string_view field) {
  return fmt::format("_skip_{}_{}", table_name, field);
}
std::string blockmax_table_name(std::string_view table_name, std::string_view field) {
  return fmt::format("_blockmax_{}_{}", table_name, field);
}

SQLiteResult<bool> table_exists(Connection& conn, std::string_view name) {
  auto stmt = conn.prepare("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?1");
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  ZOQ_TRY(stmt->bind(1, name));
  ZOQ_TRY(stmt->step());
  auto count = stmt->read_int64(0);
  if (!count) return std::unexpected(std::move(count.error()));
  return *count != 0;
}

SQLiteResult<void> delete_table_rows_if_exists(Connection& conn, std::string_view aux_table,
                                               std::string_view table_name) {
  auto exists = table_exists(conn, aux_table);
  if (!exists) return std::unexpected(std::move(exists.error()));
  if (!*exists) return {};
  ZOQ_TRY(conn.execute(fmt::format("DELETE FROM {} WHERE table_name = ?1", quote_identifier(aux_table)), table_name));
  return {};
}

SQLiteResult<void> update_table_name_rows_if_exists(Connection& conn, std::string_view aux_table,
                                                    std::string_view old_name, std::string_view new_name) {
  auto exists = table_exists(conn, aux_table);
  if (!exists) return std::unexpected(std::move(exists.error()));
  if (!*exists) return {};
  ZOQ_TRY(conn.execute(fmt::format("UPDATE {} SET table_name = ?2 WHERE table_name = ?1", quote_identifier(aux_table)),
                   old_name, new_name));
  return {};
}

SQLiteResult<void> update_btree_table_name_rows_if_exists(Connection& conn, std::string_view old_name,
                                                          std::string_view new_name) {
  ZOQ_TRY(update_table_name_rows_if_exists(conn, "_btree_indexes", old_name, new_name));
  return update_table_name_rows_if_exists(conn, "_btree_index_entries", old_name, new_name);
}

SQLiteResult<void> rename_field_rows_or_keep_existing(Connection& conn, std::string_view aux_table,
                                                      std::string_view column, std::string_view table_name,
                                                      std::string_view old_value, std::string_view new_value) {
  auto exists = table_exists(conn, aux_table);
  if (!exists) return std::unexpected(std::move(exists.error()));
  if (!*exists) return {};
  const std::string t = quote_identifier(aux_table);
  const std::string c = quote_identifier(column);
  ZOQ_TRY(conn.execute(fmt::format("UPDATE OR IGNORE {}\n                SET {} = ?3\n              WHERE table_name = ?1 AND {} = ?2",
                               t, c, c),
                   table_name, old_value, new_value));
  ZOQ_TRY(conn.execute(fmt::format("DELETE FROM {} WHERE table_name = ?1 AND {} = ?2", t, c), table_name, old_value));
  return {};
}

SQLiteResult<void> rename_btree_field_rows_or_keep_existing(Connection& conn, std::string_view table_name,
                                                            std::string_view old_field, std::string_view new_field) {
  ZOQ_TRY(rename_field_rows_or_keep_existing(conn, "_btree_indexes", "field", table_name, old_field, new_field));
  return rename_field_rows_or_keep_existing(conn, "_btree_index_entries", "field", table_name, old_field, new_field);
}

SQLiteResult<void> drop_fts_aux_tables_for_field(Connection& conn, std::string_view table_name,
                                                 std::string_view field) {
  ZOQ_TRY(conn.execute_batch("DROP TABLE IF EXISTS " + quote_identifier(skip_table_name(table_name, field))));
  return conn.execute_batch("DROP TABLE IF EXISTS " + quote_identifier(blockmax_table_name(table_name, field)));
}

SQLiteResult<void> drop_fts_aux_tables_for_table(Connection& conn, std::string_view table_name) {
  auto known = known_table_storage_names(conn);
  if (!known) return std::unexpected(std::move(known.error()));
  const std::string own = std::string(table_name) + "_";
  std::vector<std::string> to_drop;
  for (const std::string kind : {"_skip_", "_blockmax_"}) {
    const std::string prefix = kind + own;
    // The listing matches under LIKE (any character for '_', ASCII case ignored); only names
    // that really start with this table's prefix are its own.
    auto tables = inverted_index::SQLiteInvertedIndex::fields_with_blockmax_tables(conn, prefix);
    if (!tables) return std::unexpected(std::move(tables.error()));
    for (const auto& name : *tables) {
      if (!starts_with(name, prefix)) continue;
      // A longer known table T_x owns the names that also match its own, longer prefix.
      bool other_owner = false;
      for (const auto& other : *known) {
        if (other.size() > table_name.size() && starts_with(other, own) && starts_with(name, kind + other + "_")) {
          other_owner = true;
          break;
        }
      }
      if (!other_owner) to_drop.push_back(name);
    }
  }
  for (const auto& name : to_drop) ZOQ_TRY(conn.execute_batch("DROP TABLE IF EXISTS " + quote_identifier(name)));
  return {};
}

SQLiteResult<void> rename_fts_aux_tables_for_field(Connection& conn, std::string_view table_name,
                                                   std::string_view old_field, std::string_view new_field) {
  ZOQ_TRY(rename_or_drop_existing_aux_table(conn, skip_table_name(table_name, old_field),
                                        skip_table_name(table_name, new_field)));
  return rename_or_drop_existing_aux_table(conn, blockmax_table_name(table_name, old_field),
                                           blockmax_table_name(table_name, new_field));
}

SQLiteResult<void> rename_or_drop_existing_aux_table(Connection& conn, std::string_view old_table,
                                                     std::string_view new_table) {
  auto old_exists = table_exists(conn, old_table);
  if (!old_exists) return std::unexpected(std::move(old_exists.error()));
  if (!*old_exists) return {};
  auto new_exists = table_exists(conn, new_table);
  if (!new_exists) return std::unexpected(std::move(new_exists.error()));
  if (*new_exists) return conn.execute_batch("DROP TABLE IF EXISTS " + quote_identifier(old_table));
  return conn.execute_batch(
      fmt::format("ALTER TABLE {} RENAME TO {}", quote_identifier(old_table), quote_identifier(new_table)));
}

}  // namespace zoq_storage::sqlite::catalog_lifecycle
