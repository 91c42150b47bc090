#include "zoq-storage/catalog.h"

#include <set>

#include <fmt/format.h>

#include "catalog_steps.h"
#include "try.h"
#include "zoq-storage/catalog_lifecycle.h"

namespace zoq_storage::sqlite::catalog {

using connection::DriverError;
using connection::quote_identifier;

namespace {

// Runs a one-row query and returns its first column as a 64-bit integer (0 when no row).
SQLiteResult<std::int64_t> query_count(Connection& conn, std::string_view sql) {
  ZOQ_TRY_ASSIGN(stmt, conn.prepare(sql));
  ZOQ_TRY_ASSIGN(row, stmt.step());
  if (!row) return 0;
  return stmt.read_int64(0);
}

// The runner's own steps fail as the step that failed: its version and the driver error.
SQLiteError as_migration_failure(std::uint32_t version, SQLiteError e) {
  if (e.kind == connection::SQLiteErrorKind::SQLite && e.driver) return SQLiteError::migration(version, *e.driver);
  return e;
}

bool has_column(const std::optional<ColumnMap>& columns, const char* name) {
  return columns && columns->contains(name);
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Decides, before the step's transaction, whether a step's work is already in place.
enum class StepPlan { RunScript, RunCode, RecordOnly };

SQLiteResult<StepPlan> plan_step(Connection& conn, std::uint32_t version) {
  switch (version) {
    case 16: {
      ZOQ_TRY_ASSIGN(tables, Catalog::table_columns(conn, "_tables"));
      return has_column(tables, "constraints") ? StepPlan::RecordOnly : StepPlan::RunScript;
    }
    case 17: {
      ZOQ_TRY_ASSIGN(tables, Catalog::table_columns(conn, "_tables"));
      ZOQ_TRY_ASSIGN(relations, catalog_lifecycle::table_exists(conn, "_relations"));
      ZOQ_TRY_ASSIGN(views, catalog_lifecycle::table_exists(conn, "_views"));
      return has_column(tables, "schema_name") && relations && views ? StepPlan::RecordOnly : StepPlan::RunCode;
    }
    case 18: {
      ZOQ_TRY_ASSIGN(sequences, Catalog::table_columns(conn, "_sequences"));
      return has_column(sequences, "called") ? StepPlan::RecordOnly : StepPlan::RunScript;
    }
    case 20:
      return StepPlan::RunCode;
    default:
      return StepPlan::RunScript;
  }
}

SQLiteResult<void> run_step_body(Connection& conn, const CatalogStep& step, StepPlan plan) {
  switch (plan) {
    case StepPlan::RecordOnly: return {};
    case StepPlan::RunCode:
      return step.version == 17 ? Catalog::migrate_relation_namespace_v17(conn)
                                : Catalog::migrate_legacy_hnsw_aliases_v20(conn);
    case StepPlan::RunScript: {
      auto r = conn.execute_batch(step.script);
      if (!r) return std::unexpected(as_migration_failure(step.version, std::move(r.error())));
      return {};
    }
  }
  return {};
}

// One step in its own transaction, committed together with its version marker.
SQLiteResult<void> apply_step(Connection& conn, const CatalogStep& step) {
  ZOQ_TRY_ASSIGN(plan, plan_step(conn, step.version));
  ZOQ_TRY(conn.execute_batch("BEGIN DEFERRED"));
  auto body = run_step_body(conn, step, plan);
  if (body) {
    auto marker = conn.execute("INSERT OR REPLACE INTO _metadata (key, value) VALUES ('schema_version', ?1)",
                               std::to_string(step.version));
    if (!marker) body = std::unexpected(std::move(marker.error()));
  }
  if (!body) {
    (void)conn.execute_batch("ROLLBACK");
    return body;
  }
  auto commit = conn.execute_batch("COMMIT");
  if (!commit) {
    if (!conn.is_autocommit()) (void)conn.execute_batch("ROLLBACK");
    return commit;
  }
  return {};
}

}  // namespace

std::optional<std::uint32_t> Catalog::parse_schema_version(std::string_view text) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

SQLiteResult<Catalog> Catalog::open(ManagedConnection connection) {
  ZOQ_TRY_ASSIGN(reset, connection.with_mut([](Connection& conn) { return run_migrations(conn); }));
  return Catalog(std::move(connection), reset);
}

SQLiteResult<bool> Catalog::run_migrations(Connection& conn) {
  // An older build named the metadata table _meta.
  ZOQ_TRY_ASSIGN(legacy_meta,
                 query_count(conn, "SELECT (SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name='_meta') > 0 "
                                   "AND (SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name='_metadata') = 0"));
  if (legacy_meta != 0) ZOQ_TRY(conn.execute_batch("ALTER TABLE _meta RENAME TO _metadata"));
  ZOQ_TRY(conn.execute_batch("CREATE TABLE IF NOT EXISTS _metadata (key TEXT PRIMARY KEY, value TEXT NOT NULL)"));

  std::uint32_t stored = 0;
  {
    ZOQ_TRY_ASSIGN(stmt, conn.prepare("SELECT value FROM _metadata WHERE key = 'schema_version'"));
    ZOQ_TRY_ASSIGN(row, stmt.step());
    if (row) {
      ZOQ_TRY_ASSIGN(text, stmt.read_text(0));
      auto parsed = parse_schema_version(text);
      if (!parsed) return std::unexpected(SQLiteError::invalid_schema_version(std::move(text)));
      if (*parsed > kCatalogSchemaVersion) {
        return std::unexpected(SQLiteError::unsupported_schema_version(*parsed, kCatalogSchemaVersion));
      }
      stored = *parsed;
    }
  }

  for (const auto& step : catalog_steps()) {
    if (step.version <= stored) continue;
    ZOQ_TRY(apply_step(conn, step));
  }

  ZOQ_TRY(ensure_column_stats_shape(conn));
  return ensure_fts_storage_shape(conn);
}

SQLiteResult<std::optional<ColumnMap>> Catalog::table_columns(Connection& conn, std::string_view table) {
  {
    ZOQ_TRY_ASSIGN(stmt, conn.prepare("SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name = ?1"));
    ZOQ_TRY(stmt.bind(1, table));
    ZOQ_TRY(stmt.step());
    ZOQ_TRY_ASSIGN(count, stmt.read_int64(0));
    if (count <= 0) return std::optional<ColumnMap>();
  }
  ZOQ_TRY_ASSIGN(info, conn.prepare(fmt::format("PRAGMA table_info({})", quote_identifier(table))));
  ColumnMap columns;
  for (;;) {
    ZOQ_TRY_ASSIGN(row, info.step());
    if (!row) break;
    ZOQ_TRY_ASSIGN(name, info.read_text(1));
    ZOQ_TRY_ASSIGN(type, info.read_text(2));
    columns.emplace(std::move(name), std::move(type));
  }
  return std::optional<ColumnMap>(std::move(columns));
}

SQLiteResult<bool> Catalog::ensure_fts_storage_shape(Connection& conn) {
  ZOQ_TRY_ASSIGN(doc_lengths, table_columns(conn, "_doc_lengths"));
  ZOQ_TRY_ASSIGN(postings, table_columns(conn, "_postings"));
  bool positions_blob = false;
  if (postings) {
    auto it = postings->find("positions");
    positions_blob = it != postings->end() && ascii_iequals(it->second, "BLOB");
  }
  const bool current = positions_blob && has_column(doc_lengths, "field") && has_column(doc_lengths, "length");
  if (current) {
    ZOQ_TRY(conn.execute_batch(kFieldStatsCreateSql));
    return false;
  }
  ZOQ_TRY(conn.execute_batch(std::string("DROP TABLE IF EXISTS _postings;\n"
                                         "DROP TABLE IF EXISTS _doc_lengths;\n"
                                         "DROP TABLE IF EXISTS _field_stats;\n") +
                             kFtsStorageCreateSql + kFieldStatsCreateSql));
  return true;
}

SQLiteResult<void> Catalog::ensure_column_stats_shape(Connection& conn) {
  ZOQ_TRY(conn.execute_batch(kColumnStatsCreateSql));
  std::set<std::string> names;
  {
    ZOQ_TRY_ASSIGN(info, conn.prepare("PRAGMA table_info(_column_stats)"));
    for (;;) {
      ZOQ_TRY_ASSIGN(row, info.step());
      if (!row) break;
      ZOQ_TRY_ASSIGN(name, info.read_text(1));
      names.insert(std::move(name));
    }
  }
  for (const char* column : {"histogram", "mcv_values", "mcv_frequencies"}) {
    if (names.contains(column)) continue;
    ZOQ_TRY(conn.execute_batch(fmt::format("ALTER TABLE _column_stats ADD COLUMN {} TEXT NOT NULL DEFAULT '[]'", column)));
  }
  return {};
}

// ---- relation registry ----

namespace {

constexpr const char* kSelectRelationKind =
    "SELECT kind FROM _relations\n                  WHERE schema_name = ?1 AND relation_name = ?2";

SQLiteResult<std::optional<std::string>> registered_kind(Connection& conn, const RelationIdentity& relation) {
  ZOQ_TRY_ASSIGN(stmt, conn.prepare(kSelectRelationKind));
  ZOQ_TRY(stmt.bind_all(relation.schema, relation.name));
  ZOQ_TRY_ASSIGN(row, stmt.step());
  if (!row) return std::optional<std::string>();
  ZOQ_TRY_ASSIGN(kind, stmt.read_text(0));
  return std::optional<std::string>(std::move(kind));
}

}  // namespace

SQLiteResult<void> Catalog::claim_relation(Connection& conn, const RelationIdentity& relation, RelationKind kind) {
  {
    ZOQ_TRY_ASSIGN(stmt, conn.prepare("SELECT 1 FROM _schemas WHERE name = ?1"));
    ZOQ_TRY(stmt.bind(1, relation.schema));
    ZOQ_TRY_ASSIGN(row, stmt.step());
    if (!row) {
      return std::unexpected(SQLiteError::storage_backend(fmt::format(
          "schema `{}` does not exist for relation `{}`", relation.schema, relation.qualified_name())));
    }
  }
  const std::string_view wanted = zoq_storage::catalog::relation_kind_name(kind);
  ZOQ_TRY_ASSIGN(existing, registered_kind(conn, relation));
  if (existing) {
    if (*existing == wanted) return {};
    return std::unexpected(SQLiteError::storage_backend(
        fmt::format("relation `{}` already exists as {}", relation.qualified_name(), *existing)));
  }
  ZOQ_TRY(conn.execute("INSERT INTO _relations(schema_name, relation_name, kind)\n                     VALUES (?1, ?2, ?3)",
                       relation.schema, relation.name, wanted));
  return {};
}

SQLiteResult<void> Catalog::release_relation(Connection& conn, const RelationIdentity& relation, RelationKind kind) {
  const std::string_view wanted = zoq_storage::catalog::relation_kind_name(kind);
  ZOQ_TRY_ASSIGN(existing, registered_kind(conn, relation));
  if (!existing) return {};
  if (*existing != wanted) {
    return std::unexpected(SQLiteError::storage_backend(
        fmt::format("catalog relation `{}` is {}, not {}", relation.qualified_name(), *existing, wanted)));
  }
  ZOQ_TRY(conn.execute("DELETE FROM _relations\n                  WHERE schema_name = ?1 AND relation_name = ?2",
                       relation.schema, relation.name));
  return {};
}

SQLiteResult<void> Catalog::migrate_relation_namespace() const {
  return connection_.with([](Connection& conn) -> SQLiteResult<void> {
    {
      ZOQ_TRY_ASSIGN(check, conn.prepare("PRAGMA foreign_key_check"));
      ZOQ_TRY_ASSIGN(row, check.step());
      if (row) {
        ZOQ_TRY_ASSIGN(table, check.read_text(0));
        ZOQ_TRY_ASSIGN(rowid, check.read_int64(1));
        return std::unexpected(SQLiteError::storage_backend(
            fmt::format("relation catalog foreign-key violation in `{}` row {}", table, rowid)));
      }
    }
    ZOQ_TRY_ASSIGN(orphan, conn.prepare(R"sql(
SELECT r.schema_name, r.relation_name, r.kind
  FROM _relations AS r
  LEFT JOIN (
        SELECT schema_name, relation_name, 'table' AS kind FROM _tables
        UNION ALL SELECT schema_name, relation_name, 'view' AS kind FROM _views
        UNION ALL SELECT schema_name, relation_name, 'sequence' AS kind FROM _sequences
        UNION ALL SELECT schema_name, relation_name, 'foreign_table' AS kind FROM _foreign_tables
       ) AS c
    ON c.schema_name = r.schema_name AND c.relation_name = r.relation_name AND c.kind = r.kind
 WHERE c.relation_name IS NULL
 LIMIT 1)sql"));
    ZOQ_TRY_ASSIGN(row, orphan.step());
    if (row) {
      ZOQ_TRY_ASSIGN(schema, orphan.read_text(0));
      ZOQ_TRY_ASSIGN(name, orphan.read_text(1));
      ZOQ_TRY_ASSIGN(kind, orphan.read_text(2));
      return std::unexpected(SQLiteError::storage_backend(
          fmt::format("catalog relation `{}.{}` has no {} child", schema, name, kind)));
    }
    return {};
  });
}

// ---- metadata and schemas ----

SQLiteResult<void> Catalog::set_metadata(std::string_view key, std::string_view value) const {
  return connection_.with([&](Connection& conn) -> SQLiteResult<void> {
    ZOQ_TRY(conn.execute("INSERT OR REPLACE INTO _metadata (key, value) VALUES (?1, ?2)", key, value));
    return {};
  });
}

SQLiteResult<std::optional<std::string>> Catalog::get_metadata(std::string_view key) const {
  return connection_.with([&](Connection& conn) -> SQLiteResult<std::optional<std::string>> {
    ZOQ_TRY_ASSIGN(stmt, conn.prepare("SELECT value FROM _metadata WHERE key = ?1"));
    ZOQ_TRY(stmt.bind(1, key));
    ZOQ_TRY_ASSIGN(row, stmt.step());
    if (!row) return std::optional<std::string>();
    ZOQ_TRY_ASSIGN(value, stmt.read_text(0));
    return std::optional<std::string>(std::move(value));
  });
}

SQLiteResult<void> Catalog::save_schema(std::string_view name) const {
  return connection_.with([&](Connection& conn) -> SQLiteResult<void> {
    ZOQ_TRY(conn.execute("INSERT OR IGNORE INTO _schemas (name) VALUES (?1)", name));
    return {};
  });
}

SQLiteResult<void> Catalog::drop_schema(std::string_view name) const {
  return connection_.with([&](Connection& conn) -> SQLiteResult<void> {
    {
      ZOQ_TRY_ASSIGN(stmt, conn.prepare("SELECT COUNT(*) FROM _relations WHERE schema_name = ?1"));
      ZOQ_TRY(stmt.bind(1, name));
      ZOQ_TRY(stmt.step());
      ZOQ_TRY_ASSIGN(count, stmt.read_int64(0));
      if (count > 0) {
        return std::unexpected(
            SQLiteError::storage_backend(fmt::format("schema `{}` still owns catalog relations", name)));
      }
    }
    ZOQ_TRY(conn.execute("DELETE FROM _schemas WHERE name = ?1", name));
    return {};
  });
}

SQLiteResult<std::vector<std::string>> Catalog::load_schemas() const {
  return connection_.with([](Connection& conn) -> SQLiteResult<std::vector<std::string>> {
    ZOQ_TRY_ASSIGN(stmt, conn.prepare("SELECT name FROM _schemas ORDER BY name"));
    std::vector<std::string> names;
    for (;;) {
      ZOQ_TRY_ASSIGN(row, stmt.step());
      if (!row) break;
      ZOQ_TRY_ASSIGN(name, stmt.read_text(0));
      names.push_back(std::move(name));
    }
    return names;
  });
}

}  // namespace zoq_storage::sqlite::catalog
