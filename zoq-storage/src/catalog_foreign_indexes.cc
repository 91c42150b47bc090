// Catalog operations on foreign servers, foreign tables, catalog indexes and path indexes.
// The definition texts are stored and handed back exactly as the engine wrote them.
#include "catalog_savepoint.h"
#include "try.h"
#include "zoq-storage/catalog.h"

namespace zoq_storage::sqlite::catalog {

using connection::Statement;

SQLiteResult<void> Catalog::save_foreign_server(std::string_view name, std::string_view fdw_type,
                                                std::string_view options) const {
  return connection_.with([&](Connection& conn) -> SQLiteResult<void> {
    ZOQ_TRY(conn.execute("INSERT OR REPLACE INTO _foreign_servers (name, fdw_type, options) VALUES (?1, ?2, ?3)",
                         name, fdw_type, options));
    return {};
  });
}

SQLiteResult<std::vector<ForeignServerRow>> Catalog::load_foreign_servers() const {
  return connection_.with([](Connection& conn) {
    return collect_rows(conn, "SELECT name, fdw_type, options FROM _foreign_servers ORDER BY name",
                        [](Statement& s) -> SQLiteResult<ForeignServerRow> {
                          ZOQ_TRY_ASSIGN(name, s.read_text(0));
                          ZOQ_TRY_ASSIGN(fdw_type, s.read_text(1));
                          ZOQ_TRY_ASSIGN(options, s.read_text(2));
                          return ForeignServerRow{std::move(name), std::move(fdw_type), std::move(options)};
                        });
  });
}

SQLiteResult<void> Catalog::drop_foreign_server(std::string_view name) const {
  return connection_.with([&](Connection& conn) -> SQLiteResult<void> {
    ZOQ_TRY(conn.execute("DELETE FROM _foreign_servers WHERE name = ?1", name));
    return {};
  });
}

SQLiteResult<void> Catalog::save_foreign_table(const RelationIdentity& identity, std::string_view server_name,
                                               std::string_view columns_json, std::string_view options) const {
  return connection_.with_mut([&](Connection& conn) {
    return in_catalog_savepoint(conn, [&]() -> SQLiteResult<void> {
      ZOQ_TRY(claim_relation(conn, identity, RelationKind::ForeignTable));
      ZOQ_TRY(conn.execute("INSERT OR REPLACE INTO _foreign_tables (schema_name, relation_name, kind, server_name, "
                           "columns_json, options) VALUES (?1, ?2, 'foreign_table', ?3, ?4, ?5)",
                           identity.schema, identity.name, server_name, columns_json, options));
      return {};
    });
  });
}

SQLiteResult<std::vector<ForeignTableRow>> Catalog::load_foreign_tables() const {
  return connection_.with([](Connection& conn) {
    return collect_rows(conn,
                        "SELECT schema_name, relation_name, server_name, columns_json, options FROM _foreign_tables "
                        "ORDER BY schema_name, relation_name",
                        [](Statement& s) -> SQLiteResult<ForeignTableRow> {
                          ZOQ_TRY_ASSIGN(schema, s.read_text(0));
                          ZOQ_TRY_ASSIGN(relation, s.read_text(1));
                          ZOQ_TRY_ASSIGN(server, s.read_text(2));
                          ZOQ_TRY_ASSIGN(columns, s.read_text(3));
                          ZOQ_TRY_ASSIGN(options, s.read_text(4));
                          return ForeignTableRow{std::move(schema), std::move(relation), std::move(server),
                                                 std::move(columns), std::move(options)};
                        });
  });
}

SQLiteResult<void> Catalog::drop_foreign_table(const RelationIdentity& identity) const {
  return connection_.with_mut([&](Connection& conn) {
    return in_catalog_savepoint(conn, [&]() -> SQLiteResult<void> {
      ZOQ_TRY_ASSIGN(deleted,
                     conn.execute("DELETE FROM _foreign_tables WHERE schema_name = ?1 AND relation_name = ?2",
                                  identity.schema, identity.name));
      if (deleted == 0) return {};
      return release_relation(conn, identity, RelationKind::ForeignTable);
    });
  });
}

SQLiteResult<void> Catalog::save_catalog_index(std::string_view name, std::string_view index_type,
                                               std::string_view table_name, std::string_view columns,
                                               std::string_view parameters) const {
  return connection_.with([&](Connection& conn) -> SQLiteResult<void> {
    ZOQ_TRY(conn.execute("INSERT OR REPLACE INTO _catalog_indexes (name, index_type, table_name, columns, parameters) "
                         "VALUES (?1, ?2, ?3, ?4, ?5)",
                         name, index_type, table_name, columns, parameters));
    return {};
  });
}

SQLiteResult<std::vector<CatalogIndexRow>> Catalog::load_catalog_indexes() const {
  return connection_.with([](Connection& conn) {
    return collect_rows(conn,
                        "SELECT name, index_type, table_name, columns, parameters FROM _catalog_indexes ORDER BY name",
                        [](Statement& s) -> SQLiteResult<CatalogIndexRow> {
                          ZOQ_TRY_ASSIGN(name, s.read_text(0));
                          ZOQ_TRY_ASSIGN(index_type, s.read_text(1));
                          ZOQ_TRY_ASSIGN(table, s.read_text(2));
                          ZOQ_TRY_ASSIGN(columns, s.read_text(3));
                          ZOQ_TRY_ASSIGN(parameters, s.read_text(4));
                          return CatalogIndexRow{std::move(name), std::move(index_type), std::move(table),
                                                 std::move(columns), std::move(parameters)};
                        });
  });
}

SQLiteResult<void> Catalog::drop_catalog_index(std::string_view name) const {
  return connection_.with([&](Connection& conn) -> SQLiteResult<void> {
    ZOQ_TRY(conn.execute("DELETE FROM _catalog_indexes WHERE name = ?1", name));
    return {};
  });
}

SQLiteResult<void> Catalog::drop_catalog_indexes_for_table(std::string_view table_name) const {
  return connection_.with([&](Connection& conn) -> SQLiteResult<void> {
    ZOQ_TRY(conn.execute("DELETE FROM _catalog_indexes WHERE table_name = ?1", table_name));
    return {};
  });
}

SQLiteResult<void> Catalog::save_path_index(std::string_view key, std::string_view label_sequences) const {
  return connection_.with([&](Connection& conn) -> SQLiteResult<void> {
    ZOQ_TRY(conn.execute("INSERT OR REPLACE INTO _path_indexes (graph_name, label_sequences) VALUES (?1, ?2)", key,
                         label_sequences));
    return {};
  });
}

SQLiteResult<std::vector<PathIndexRow>> Catalog::load_path_indexes() const {
  return connection_.with([](Connection& conn) {
    return collect_rows(conn, "SELECT graph_name, label_sequences FROM _path_indexes ORDER BY graph_name",
                        [](Statement& s) -> SQLiteResult<PathIndexRow> {
                          ZOQ_TRY_ASSIGN(key, s.read_text(0));
                          ZOQ_TRY_ASSIGN(labels, s.read_text(1));
                          return PathIndexRow{std::move(key), std::move(labels)};
                        });
  });
}

SQLiteResult<void> Catalog::drop_path_index(std::string_view key) const {
  return connection_.with([&](Connection& conn) -> SQLiteResult<void> {
    ZOQ_TRY(conn.execute("DELETE FROM _path_indexes WHERE graph_name = ?1", key));
    return {};
  });
}

}  // namespace zoq_storage::sqlite::catalog
