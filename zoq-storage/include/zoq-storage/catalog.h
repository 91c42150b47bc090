// The engine's catalog over the underscore tables of its database: opening it brings the
// tables to the current catalog schema version step by step, and its operations read and
// write the catalog rows on the connection the session hands them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zoq-storage/connection.h"
#include "zoq-storage/managed_connection.h"
#include "zoq-storage/relation_identity.h"

namespace zoq_storage::sqlite::catalog {

using connection::Connection;
using connection::ManagedConnection;
using connection::SQLiteError;
using connection::SQLiteResult;
using zoq_storage::catalog::RelationIdentity;
using zoq_storage::catalog::RelationKind;

inline constexpr std::uint32_t kCatalogSchemaVersion = 21;

// Column name to declared type (empty for a column declared without one).
using ColumnMap = std::map<std::string, std::string>;

class Catalog {
 public:
  // Runs the migrations on a pooled connection and keeps whether the full-text storage had
  // to be reset.
  static SQLiteResult<Catalog> open(ManagedConnection connection);

  // Brings the catalog to version 21 on `conn`; true when the full-text tables were
  // recreated empty because their shape was too old.
  static SQLiteResult<bool> run_migrations(Connection& conn);
  // Reads a stored "schema_version" text: digits with an optional leading '+', at most
  // 4294967295; anything else is invalid.
  static std::optional<std::uint32_t> parse_schema_version(std::string_view text);

  // Shape inspection and repairs run at the end of every open.
  static SQLiteResult<std::optional<ColumnMap>> table_columns(Connection& conn, std::string_view table);
  static SQLiteResult<bool> ensure_fts_storage_shape(Connection& conn);
  static SQLiteResult<void> ensure_column_stats_shape(Connection& conn);

  // Code steps of versions 17 and 20, run inside the runner's step transaction.
  static SQLiteResult<void> migrate_relation_namespace_v17(Connection& conn);
  static SQLiteResult<void> migrate_legacy_hnsw_aliases_v20(Connection& conn);

  // The relation registry: one name per schema across tables, views, sequences and
  // foreign tables.
  static SQLiteResult<void> claim_relation(Connection& conn, const RelationIdentity& relation, RelationKind kind);
  static SQLiteResult<void> release_relation(Connection& conn, const RelationIdentity& relation, RelationKind kind);

  // Verifies the registry and its kind tables (foreign keys, no registration without its
  // row); writes nothing.
  SQLiteResult<void> migrate_relation_namespace() const;

  SQLiteResult<void> set_metadata(std::string_view key, std::string_view value) const;
  SQLiteResult<std::optional<std::string>> get_metadata(std::string_view key) const;
  SQLiteResult<void> save_schema(std::string_view name) const;
  SQLiteResult<void> drop_schema(std::string_view name) const;
  SQLiteResult<std::vector<std::string>> load_schemas() const;

  bool fts_storage_was_reset() const { return fts_storage_was_reset_; }
  const ManagedConnection& connection() const { return connection_; }

 private:
  Catalog(ManagedConnection connection, bool fts_reset)
      : connection_(std::move(connection)), fts_storage_was_reset_(fts_reset) {}

  ManagedConnection connection_;
  bool fts_storage_was_reset_ = false;
};

}  // namespace zoq_storage::sqlite::catalog
