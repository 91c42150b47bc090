// The two catalog steps carried out by code: version 17 moves a catalog from single
// relation names to schema-qualified relations under one registry, and version 20
// relabels catalog indexes recorded as HNSW that are really served by IVF indexes.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "catalog_steps.h"
#include "try.h"
#include "zoq-core/json/codec.h"
#include "zoq-core/json/content.h"
#include "zoq-core/json/describe.h"
#include "zoq-core/json/writer.h"
#include "zoq-core/log.h"
#include "zoq-storage/catalog.h"
#include "zoq-storage/catalog_lifecycle.h"

namespace zoq_storage::sqlite::catalog {

using connection::quote_identifier;

namespace {

// ---- version 17: relation namespace ----

struct SqliteTableMigration {
  std::string legacy_name;
  RelationIdentity relation;
  std::string analyzer, fts_fields, vector_fields, constraints;
  std::optional<std::string> columns;
};

struct SqliteSequenceMigration {
  RelationIdentity relation;
  std::int64_t start = 0, increment = 0, current = 0;
};

struct SqliteForeignMigration {
  RelationIdentity relation;
  std::string server_name, columns_json, options;
};

struct RegisteredRelation {
  RelationKind kind;
  std::string label;
};

struct SqliteRelationMigrations {
  std::vector<SqliteTableMigration> tables;
  std::vector<SqliteSequenceMigration> sequences;
  std::vector<SqliteForeignMigration> foreign_tables;
  std::vector<std::pair<RelationIdentity, std::string>> views;
  std::map<RelationIdentity, RegisteredRelation> relations;
};

// Tables whose rows key a table by its storage name, in the order they are re-keyed.
constexpr const char* kAuxiliaryTables[] = {
    "_documents",     "_document_blobs", "_postings",        "_doc_lengths",  "_field_stats",
    "_vectors",       "_ivf_indexes",    "_ivf_centroids",   "_ivf_assignments", "_hnsw_indexes",
    "_hnsw_nodes",    "_hnsw_edges",     "_column_stats",    "_table_field_analyzers", "_catalog_indexes",
};

SQLiteResult<RelationIdentity> read_legacy_name(const std::string& name) {
  auto id = RelationIdentity::from_legacy_name(name);
  if (!id) return std::unexpected(SQLiteError::storage_backend(std::move(id.error())));
  return *id;
}

SQLiteResult<void> register_migration_relation(std::map<RelationIdentity, RegisteredRelation>& relations,
                                               const RelationIdentity& relation, RelationKind kind,
                                               std::string label) {
  auto it = relations.find(relation);
  if (it != relations.end()) {
    return std::unexpected(SQLiteError::storage_backend(fmt::format(
        "relation namespace migration collision for `{}`: {} `{}` and {} `{}`", relation.qualified_name(),
        zoq_storage::catalog::relation_kind_name(it->second.kind), it->second.label,
        zoq_storage::catalog::relation_kind_name(kind), label)));
  }
  relations.emplace(relation, RegisteredRelation{kind, std::move(label)});
  return {};
}

// One sequence of the legacy "sql_sequences_json" store.
struct LegacySequenceState {
  std::int64_t start = 0, increment = 0, current = 0;
};

constexpr auto json_describe(zoq_core::json::Type<LegacySequenceState>) {
  return zoq_core::json::record<LegacySequenceState>(
      "LegacySequenceState", zoq_core::json::field("start", &LegacySequenceState::start),
      zoq_core::json::field("increment", &LegacySequenceState::increment),
      zoq_core::json::field("current", &LegacySequenceState::current));
}

using LegacyViews = std::map<std::string, zoq_core::json::Content>;
using LegacySequences = std::map<std::string, LegacySequenceState>;

SQLiteError json_failure(const zoq_core::json::JsonError& e) { return SQLiteError::serialization(e.display(), e.cause); }

// A legacy store kept as a JSON object in _metadata; a missing entry is an empty store.
template <class Shape>
SQLiteResult<Shape> load_legacy_metadata(Connection& conn, const char* key) {
  ZOQ_TRY_ASSIGN(stmt, conn.prepare("SELECT value FROM _metadata WHERE key = ?1"));
  ZOQ_TRY(stmt.bind(1, key));
  ZOQ_TRY_ASSIGN(row, stmt.step());
  if (!row) return Shape{};
  ZOQ_TRY_ASSIGN(text, stmt.read_text(0));
  auto parsed = zoq_core::json::from_json<Shape>(text);
  if (!parsed) return std::unexpected(json_failure(parsed.error()));
  return std::move(*parsed);
}

// Compact JSON whose objects list their members in ascending key order; of a key given
// twice the later value counts, as it did when the store was read as a map.
void write_canonical(zoq_core::json::Writer& w, const zoq_core::json::Content& value) {
  using zoq_core::json::Content;
  switch (value.kind()) {
    case Content::Kind::Array:
      w.begin_array();
      for (const auto& item : value.as_array()) write_canonical(w, item);
      w.end_array();
      return;
    case Content::Kind::Object: {
      std::map<std::string_view, const Content*> members;
      for (const auto& m : value.as_object()) members.insert_or_assign(m.key, &m.value);
      w.begin_object();
      for (const auto& [key, member] : members) {
        w.key(key);
        write_canonical(w, *member);
      }
      w.end_object();
      return;
    }
    default: zoq_core::json::write_value(w, value); return;
  }
}

std::string canonical_json(const zoq_core::json::Content& value) {
  std::string out;
  zoq_core::json::Writer w(out);
  write_canonical(w, value);
  return out;
}

std::string metadata_label(const std::string& key) { return fmt::format("legacy metadata `{}`", key); }

SQLiteResult<SqliteRelationMigrations> collect_sqlite_relation_migrations(Connection& conn) {
  SqliteRelationMigrations plan;
  {
    ZOQ_TRY_ASSIGN(stmt, conn.prepare(
        "SELECT name, analyzer, fts_fields, vector_fields, columns, constraints FROM _tables ORDER BY name"));
    for (;;) {
      ZOQ_TRY_ASSIGN(row, stmt.step());
      if (!row) break;
      SqliteTableMigration t;
      ZOQ_TRY_ASSIGN(name, stmt.read_text(0));
      ZOQ_TRY_ASSIGN(analyzer, stmt.read_text(1));
      ZOQ_TRY_ASSIGN(fts, stmt.read_text(2));
      ZOQ_TRY_ASSIGN(vectors, stmt.read_text(3));
      ZOQ_TRY_ASSIGN(columns, stmt.read_optional_text(4));
      ZOQ_TRY_ASSIGN(constraints, stmt.read_text(5));
      ZOQ_TRY_ASSIGN(relation, read_legacy_name(name));
      plan.tables.push_back({std::move(name), std::move(relation), std::move(analyzer), std::move(fts),
                             std::move(vectors), std::move(constraints), std::move(columns)});
    }
  }
  std::vector<std::string> sequence_labels;
  {
    ZOQ_TRY_ASSIGN(stmt, conn.prepare("SELECT name, start, increment, current FROM _sequences ORDER BY name"));
    for (;;) {
      ZOQ_TRY_ASSIGN(row, stmt.step());
      if (!row) break;
      ZOQ_TRY_ASSIGN(name, stmt.read_text(0));
      ZOQ_TRY_ASSIGN(start, stmt.read_int64(1));
      ZOQ_TRY_ASSIGN(increment, stmt.read_int64(2));
      ZOQ_TRY_ASSIGN(current, stmt.read_int64(3));
      ZOQ_TRY_ASSIGN(relation, read_legacy_name(name));
      plan.sequences.push_back({std::move(relation), start, increment, current});
      sequence_labels.push_back(std::move(name));
    }
  }
  std::vector<std::string> foreign_labels;
  {
    ZOQ_TRY_ASSIGN(stmt, conn.prepare(
        "SELECT name, server_name, columns_json, options FROM _foreign_tables ORDER BY name"));
    for (;;) {
      ZOQ_TRY_ASSIGN(row, stmt.step());
      if (!row) break;
      ZOQ_TRY_ASSIGN(name, stmt.read_text(0));
      ZOQ_TRY_ASSIGN(server, stmt.read_text(1));
      ZOQ_TRY_ASSIGN(columns, stmt.read_text(2));
      ZOQ_TRY_ASSIGN(options, stmt.read_text(3));
      ZOQ_TRY_ASSIGN(relation, read_legacy_name(name));
      plan.foreign_tables.push_back({std::move(relation), std::move(server), std::move(columns), std::move(options)});
      foreign_labels.push_back(std::move(name));
    }
  }
  ZOQ_TRY_ASSIGN(legacy_views, load_legacy_metadata<LegacyViews>(conn, "sql_views_json"));
  ZOQ_TRY_ASSIGN(legacy_sequences, load_legacy_metadata<LegacySequences>(conn, "sql_sequences_json"));

  for (const auto& t : plan.tables) {
    ZOQ_TRY(register_migration_relation(plan.relations, t.relation, RelationKind::Table, t.legacy_name));
  }
  for (std::size_t i = 0; i < plan.sequences.size(); ++i) {
    ZOQ_TRY(register_migration_relation(plan.relations, plan.sequences[i].relation, RelationKind::Sequence,
                                        sequence_labels[i]));
  }
  for (std::size_t i = 0; i < plan.foreign_tables.size(); ++i) {
    ZOQ_TRY(register_migration_relation(plan.relations, plan.foreign_tables[i].relation,
                                        RelationKind::ForeignTable, foreign_labels[i]));
  }
  for (const auto& [key, definition] : legacy_views) {
    ZOQ_TRY_ASSIGN(relation, read_legacy_name(key));
    ZOQ_TRY(register_migration_relation(plan.relations, relation, RelationKind::View, metadata_label(key)));
    plan.views.emplace_back(std::move(relation), canonical_json(definition));
  }
  for (const auto& [key, state] : legacy_sequences) {
    ZOQ_TRY_ASSIGN(relation, read_legacy_name(key));
    ZOQ_TRY(register_migration_relation(plan.relations, relation, RelationKind::Sequence, metadata_label(key)));
    plan.sequences.push_back({std::move(relation), state.start, state.increment, state.current});
  }
  return plan;
}

SQLiteResult<void> insert_relation_parents(Connection& conn,
                                           const std::map<RelationIdentity, RegisteredRelation>& relations) {
  for (const auto& [relation, registered] : relations) {
    ZOQ_TRY(conn.execute("INSERT OR IGNORE INTO _schemas(name) VALUES (?1)", relation.schema));
    ZOQ_TRY(conn.execute("INSERT INTO _relations(schema_name, relation_name, kind) VALUES (?1, ?2, ?3)",
                         relation.schema, relation.name, zoq_storage::catalog::relation_kind_name(registered.kind)));
  }
  return {};
}

SQLiteResult<void> refuse_existing_rows(Connection& conn, const char* aux_table, const std::string& qualified) {
  ZOQ_TRY_ASSIGN(stmt, conn.prepare(fmt::format("SELECT COUNT(*) FROM {} WHERE table_name = ?1", quote_identifier(aux_table))));
  ZOQ_TRY(stmt.bind(1, qualified));
  ZOQ_TRY(stmt.step());
  ZOQ_TRY_ASSIGN(count, stmt.read_int64(0));
  if (count != 0) {
    return std::unexpected(SQLiteError::storage_backend(fmt::format(
        "relation namespace migration for `{}` would overwrite existing rows in `{}`", qualified, aux_table)));
  }
  return {};
}

SQLiteResult<void> migrate_sqlite_table_name(Connection& conn, const std::string& legacy, const std::string& qualified) {
  if (legacy == qualified) return {};
  for (const char* aux : kAuxiliaryTables) {
    ZOQ_TRY_ASSIGN(exists, catalog_lifecycle::table_exists(conn, aux));
    if (!exists) continue;
    ZOQ_TRY(refuse_existing_rows(conn, aux, qualified));
    ZOQ_TRY(catalog_lifecycle::update_table_name_rows_if_exists(conn, aux, legacy, qualified));
  }
  for (const char* aux : {"_btree_indexes", "_btree_index_entries"}) {
    ZOQ_TRY_ASSIGN(exists, catalog_lifecycle::table_exists(conn, aux));
    if (exists) ZOQ_TRY(refuse_existing_rows(conn, aux, qualified));
  }
  ZOQ_TRY(catalog_lifecycle::update_table_name_rows_if_exists(conn, "_btree_indexes", legacy, qualified));
  ZOQ_TRY(catalog_lifecycle::update_table_name_rows_if_exists(conn, "_btree_index_entries", legacy, qualified));
  return catalog_lifecycle::drop_fts_aux_tables_for_table(conn, legacy);
}

SQLiteResult<void> insert_relation_children(Connection& conn, const SqliteRelationMigrations& plan) {
  for (const auto& t : plan.tables) {
    ZOQ_TRY(migrate_sqlite_table_name(conn, t.legacy_name, t.relation.qualified_name()));
    ZOQ_TRY(conn.execute(
        "INSERT INTO _tables_v17 (schema_name, relation_name, kind, analyzer, fts_fields, vector_fields, columns, "
        "constraints) VALUES (?1, ?2, 'table', ?3, ?4, ?5, ?6, ?7)",
        t.relation.schema, t.relation.name, t.analyzer, t.fts_fields, t.vector_fields, t.columns, t.constraints));
  }
  for (const auto& s : plan.sequences) {
    ZOQ_TRY(conn.execute(
        "INSERT INTO _sequences_v17 (schema_name, relation_name, kind, start, increment, current) "
        "VALUES (?1, ?2, 'sequence', ?3, ?4, ?5)",
        s.relation.schema, s.relation.name, s.start, s.increment, s.current));
  }
  for (const auto& f : plan.foreign_tables) {
    ZOQ_TRY(conn.execute(
        "INSERT INTO _foreign_tables_v17 (schema_name, relation_name, kind, server_name, columns_json, options) "
        "VALUES (?1, ?2, 'foreign_table', ?3, ?4, ?5)",
        f.relation.schema, f.relation.name, f.server_name, f.columns_json, f.options));
  }
  for (const auto& [relation, definition] : plan.views) {
    ZOQ_TRY(conn.execute(
        "INSERT INTO _views (schema_name, relation_name, kind, definition_json) VALUES (?1, ?2, 'view', ?3)",
        relation.schema, relation.name, definition));
  }
  return {};
}

SQLiteResult<void> finish_sqlite_relation_migration(Connection& conn) {
  ZOQ_TRY(conn.execute_batch(
      "DROP TABLE _tables;\n"
      "ALTER TABLE _tables_v17 RENAME TO _tables;\n"
      "DROP TABLE _sequences;\n"
      "ALTER TABLE _sequences_v17 RENAME TO _sequences;\n"
      "DROP TABLE _foreign_tables;\n"
      "ALTER TABLE _foreign_tables_v17 RENAME TO _foreign_tables;\n"));
  for (const char* key : {"sql_views_json", "sql_sequences_json"}) {
    ZOQ_TRY(conn.execute("INSERT OR REPLACE INTO _metadata(key, value) VALUES (?1, '{}')", key));
  }
  return {};
}

// ---- version 20: legacy HNSW aliases ----

struct AliasCandidate {
  std::string name, table_name, columns;
};

// A catalog index's column list: a JSON array of column names.
SQLiteResult<std::vector<std::string>> read_column_list(const std::string& text) {
  auto columns = zoq_core::json::from_json<std::vector<std::string>>(text);
  if (!columns) return std::unexpected(json_failure(columns.error()));
  return std::move(*columns);
}

SQLiteResult<bool> index_row_exists(Connection& conn, const char* table, const std::string& table_name,
                                    const std::string& field) {
  ZOQ_TRY_ASSIGN(stmt, conn.prepare(fmt::format(
      "SELECT EXISTS(SELECT 1 FROM {} WHERE table_name = ?1 AND field = ?2)", table)));
  ZOQ_TRY(stmt.bind_all(table_name, field));
  ZOQ_TRY(stmt.step());
  ZOQ_TRY_ASSIGN(exists, stmt.read_int64(0));
  return exists != 0;
}

}  // namespace

SQLiteResult<void> Catalog::migrate_relation_namespace_v17(Connection& conn) {
  ZOQ_TRY_ASSIGN(plan, collect_sqlite_relation_migrations(conn));
  ZOQ_TRY(conn.execute_batch(kRelationNamespaceCreateSql));
  ZOQ_TRY(insert_relation_parents(conn, plan.relations));
  ZOQ_TRY(insert_relation_children(conn, plan));
  return finish_sqlite_relation_migration(conn);
}

SQLiteResult<void> Catalog::migrate_legacy_hnsw_aliases_v20(Connection& conn) {
  for (const char* table : {"_catalog_indexes", "_ivf_indexes", "_hnsw_indexes"}) {
    ZOQ_TRY_ASSIGN(exists, catalog_lifecycle::table_exists(conn, table));
    if (!exists) return {};
  }
  std::vector<AliasCandidate> candidates;
  {
    ZOQ_TRY_ASSIGN(stmt, conn.prepare(
        "SELECT name, table_name, columns FROM _catalog_indexes WHERE lower(index_type) = 'hnsw' ORDER BY name"));
    for (;;) {
      ZOQ_TRY_ASSIGN(row, stmt.step());
      if (!row) break;
      ZOQ_TRY_ASSIGN(name, stmt.read_text(0));
      ZOQ_TRY_ASSIGN(table_name, stmt.read_text(1));
      ZOQ_TRY_ASSIGN(columns, stmt.read_text(2));
      candidates.push_back({std::move(name), std::move(table_name), std::move(columns)});
    }
  }
  std::vector<std::string> aliases;
  for (const auto& c : candidates) {
    ZOQ_TRY_ASSIGN(fields, read_column_list(c.columns));
    if (fields.empty()) continue;
    bool all_ivf = true, any_hnsw = false;
    for (const auto& field : fields) {
      ZOQ_TRY_ASSIGN(ivf, index_row_exists(conn, "_ivf_indexes", c.table_name, field));
      ZOQ_TRY_ASSIGN(hnsw, index_row_exists(conn, "_hnsw_indexes", c.table_name, field));
      all_ivf = all_ivf && ivf;
      any_hnsw = any_hnsw || hnsw;
    }
    if (all_ivf && !any_hnsw) aliases.push_back(c.name);
  }
  for (const auto& name : aliases) {
    ZOQ_TRY(conn.execute("UPDATE _catalog_indexes SET index_type = 'ivf' WHERE name = ?1 AND lower(index_type) = 'hnsw'",
                         name));
  }
  return {};
}

}  // namespace zoq_storage::sqlite::catalog
