// Catalog operations on named graphs, their vertices, edges and memberships. An element
// belongs to any number of graphs; once no membership names it, the orphan purge removes it.
// Properties stay the JSON texts the engine wrote.
#include <fmt/format.h>

#include "catalog_savepoint.h"
#include "try.h"
#include "zoq-storage/catalog.h"

namespace zoq_storage::sqlite::catalog {

using connection::Statement;

namespace {

std::string label_registry_key(std::string_view graph) { return fmt::format("graph_label_registry::{}", graph); }

// Removes the path indexes whose key is the graph name followed by "::".
SQLiteResult<void> drop_graph_path_indexes(Connection& conn, std::string_view graph) {
  ZOQ_TRY(conn.execute("DELETE FROM _path_indexes WHERE substr(graph_name, 1, length(?1) + 2) = ?1 || '::'", graph));
  return {};
}

SQLiteResult<void> upsert_vertex(Connection& conn, std::int64_t id, std::string_view label,
                                 std::string_view properties) {
  ZOQ_TRY(conn.execute("INSERT OR REPLACE INTO _graph_vertices (vertex_id, label, properties_json) VALUES (?1, ?2, ?3)",
                       id, label, properties));
  return {};
}

struct EdgeIds {
  std::int64_t edge, source, target;
};

// The edge's ids in range, checked edge id first, then source, then target.
SQLiteResult<EdgeIds> edge_ids(const EdgeRow& edge) {
  ZOQ_TRY_ASSIGN(id, sqlite_id("edge", edge.edge_id));
  ZOQ_TRY_ASSIGN(source, sqlite_id("edge source vertex", edge.source_id));
  ZOQ_TRY_ASSIGN(target, sqlite_id("edge target vertex", edge.target_id));
  return EdgeIds{id, source, target};
}

SQLiteResult<void> upsert_edge(Connection& conn, const EdgeIds& ids, const EdgeRow& edge) {
  ZOQ_TRY(conn.execute("INSERT OR REPLACE INTO _graph_edges (edge_id, source_id, target_id, label, properties_json) "
                       "VALUES (?1, ?2, ?3, ?4, ?5)",
                       ids.edge, ids.source, ids.target, edge.label, edge.properties_json));
  return {};
}

SQLiteResult<void> add_membership(Connection& conn, std::string_view type, std::int64_t id, std::string_view graph) {
  ZOQ_TRY(conn.execute(
      "INSERT OR IGNORE INTO _graph_membership (entity_type, entity_id, graph_name) VALUES (?1, ?2, ?3)", type, id,
      graph));
  return {};
}

}  // namespace

SQLiteResult<void> Catalog::save_named_graph(std::string_view name) const {
  return connection_.with([&](Connection& conn) -> SQLiteResult<void> {
    ZOQ_TRY(conn.execute("INSERT OR IGNORE INTO _named_graphs (name) VALUES (?1)", name));
    return {};
  });
}

SQLiteResult<void> Catalog::drop_named_graph(std::string_view name) const {
  return connection_.with([&](Connection& conn) -> SQLiteResult<void> {
    ZOQ_TRY(conn.execute("DELETE FROM _named_graphs WHERE name = ?1", name));
    ZOQ_TRY(conn.execute("DELETE FROM _graph_membership WHERE graph_name = ?1", name));
    return {};
  });
}

SQLiteResult<std::vector<std::string>> Catalog::load_named_graphs() const {
  return connection_.with([](Connection& conn) {
    return collect_rows(conn, "SELECT name FROM _named_graphs ORDER BY name",
                        [](Statement& s) { return s.read_text(0); });
  });
}

SQLiteResult<void> Catalog::save_vertex(std::uint64_t id, std::string_view label,
                                        std::string_view properties_json) const {
  ZOQ_TRY_ASSIGN(stored, sqlite_id("vertex", id));
  return connection_.with([&](Connection& conn) { return upsert_vertex(conn, stored, label, properties_json); });
}

SQLiteResult<void> Catalog::delete_vertex(std::uint64_t id) const {
  ZOQ_TRY_ASSIGN(stored, sqlite_id("vertex", id));
  return connection_.with([&](Connection& conn) -> SQLiteResult<void> {
    ZOQ_TRY(conn.execute("DELETE FROM _graph_vertices WHERE vertex_id = ?1", stored));
    return {};
  });
}

SQLiteResult<std::vector<VertexRow>> Catalog::load_vertices() const {
  return connection_.with([](Connection& conn) {
    return collect_rows(conn, "SELECT vertex_id, label, properties_json FROM _graph_vertices ORDER BY vertex_id",
                        [](Statement& s) -> SQLiteResult<VertexRow> {
                          ZOQ_TRY_ASSIGN(raw_id, s.read_int64(0));
                          ZOQ_TRY_ASSIGN(label, s.read_text(1));
                          ZOQ_TRY_ASSIGN(properties, s.read_text(2));
                          ZOQ_TRY_ASSIGN(id, stored_id("vertex", raw_id));
                          return VertexRow{id, std::move(label), std::move(properties)};
                        });
  });
}

SQLiteResult<void> Catalog::save_edge(const EdgeRow& edge) const {
  ZOQ_TRY_ASSIGN(ids, edge_ids(edge));
  return connection_.with([&](Connection& conn) { return upsert_edge(conn, ids, edge); });
}

SQLiteResult<void> Catalog::delete_edge(std::uint64_t id) const {
  ZOQ_TRY_ASSIGN(stored, sqlite_id("edge", id));
  return connection_.with([&](Connection& conn) -> SQLiteResult<void> {
    ZOQ_TRY(conn.execute("DELETE FROM _graph_edges WHERE edge_id = ?1", stored));
    return {};
  });
}

SQLiteResult<std::vector<EdgeRow>> Catalog::load_edges() const {
  return connection_.with([](Connection& conn) {
    return collect_rows(
        conn, "SELECT edge_id, source_id, target_id, label, properties_json FROM _graph_edges ORDER BY edge_id",
        [](Statement& s) -> SQLiteResult<EdgeRow> {
          ZOQ_TRY_ASSIGN(raw_edge, s.read_int64(0));
          ZOQ_TRY_ASSIGN(raw_source, s.read_int64(1));
          ZOQ_TRY_ASSIGN(raw_target, s.read_int64(2));
          ZOQ_TRY_ASSIGN(label, s.read_text(3));
          ZOQ_TRY_ASSIGN(properties, s.read_text(4));
          ZOQ_TRY_ASSIGN(edge, stored_id("edge", raw_edge));
          ZOQ_TRY_ASSIGN(source, stored_id("edge source vertex", raw_source));
          ZOQ_TRY_ASSIGN(target, stored_id("edge target vertex", raw_target));
          return EdgeRow{edge, source, target, std::move(label), std::move(properties)};
        });
  });
}

SQLiteResult<void> Catalog::save_graph_membership(std::string_view entity_type, std::uint64_t entity_id,
                                                  std::string_view graph_name) const {
  ZOQ_TRY_ASSIGN(stored, sqlite_id("graph membership entity", entity_id));
  return connection_.with([&](Connection& conn) { return add_membership(conn, entity_type, stored, graph_name); });
}

SQLiteResult<void> Catalog::delete_graph_membership(std::string_view entity_type, std::uint64_t entity_id,
                                                    std::string_view graph_name) const {
  ZOQ_TRY_ASSIGN(stored, sqlite_id("graph membership entity", entity_id));
  return connection_.with([&](Connection& conn) -> SQLiteResult<void> {
    ZOQ_TRY(conn.execute(
        "DELETE FROM _graph_membership WHERE entity_type = ?1 AND entity_id = ?2 AND graph_name = ?3", entity_type,
        stored, graph_name));
    return {};
  });
}

SQLiteResult<void> Catalog::delete_graph_membership_for_graph(std::string_view graph_name) const {
  return connection_.with([&](Connection& conn) -> SQLiteResult<void> {
    ZOQ_TRY(conn.execute("DELETE FROM _graph_membership WHERE graph_name = ?1", graph_name));
    return {};
  });
}

SQLiteResult<std::vector<GraphMembershipRow>> Catalog::load_graph_memberships() const {
  return connection_.with([](Connection& conn) {
    return collect_rows(conn,
                        "SELECT entity_type, entity_id, graph_name FROM _graph_membership "
                        "ORDER BY graph_name, entity_type, entity_id",
                        [](Statement& s) -> SQLiteResult<GraphMembershipRow> {
                          ZOQ_TRY_ASSIGN(type, s.read_text(0));
                          ZOQ_TRY_ASSIGN(raw_id, s.read_int64(1));
                          ZOQ_TRY_ASSIGN(graph, s.read_text(2));
                          ZOQ_TRY_ASSIGN(id, stored_id("graph membership entity", raw_id));
                          return GraphMembershipRow{std::move(type), id, std::move(graph)};
                        });
  });
}

SQLiteResult<void> Catalog::purge_orphan_graph_entities_on(Connection& conn) {
  ZOQ_TRY(conn.execute("DELETE FROM _graph_vertices WHERE vertex_id NOT IN "
                       "( SELECT entity_id FROM _graph_membership WHERE entity_type = 'vertex' )"));
  ZOQ_TRY(conn.execute("DELETE FROM _graph_edges WHERE edge_id NOT IN "
                       "( SELECT entity_id FROM _graph_membership WHERE entity_type = 'edge' )"));
  return {};
}

SQLiteResult<void> Catalog::purge_orphan_graph_entities() const {
  return connection_.with([](Connection& conn) { return purge_orphan_graph_entities_on(conn); });
}

SQLiteResult<void> Catalog::replace_named_graph(std::string_view name, const GraphSnapshot& snapshot) const {
  return connection_.with_mut([&](Connection& conn) {
    return in_catalog_savepoint(conn, [&]() -> SQLiteResult<void> {
      ZOQ_TRY(conn.execute("INSERT OR IGNORE INTO _named_graphs (name) VALUES (?1)", name));
      ZOQ_TRY(conn.execute("DELETE FROM _graph_membership WHERE graph_name = ?1", name));
      ZOQ_TRY(drop_graph_path_indexes(conn, name));
      for (const auto& vertex : snapshot.vertices) {
        ZOQ_TRY_ASSIGN(id, sqlite_id("vertex", vertex.vertex_id));
        ZOQ_TRY(upsert_vertex(conn, id, vertex.label, vertex.properties_json));
        ZOQ_TRY(add_membership(conn, "vertex", id, name));
      }
      for (const auto& edge : snapshot.edges) {
        ZOQ_TRY_ASSIGN(ids, edge_ids(edge));
        ZOQ_TRY(upsert_edge(conn, ids, edge));
        ZOQ_TRY(add_membership(conn, "edge", ids.edge, name));
      }
      ZOQ_TRY(conn.execute("INSERT OR REPLACE INTO _metadata (key, value) VALUES (?1, ?2)", label_registry_key(name),
                           snapshot.label_registry_json));
      return purge_orphan_graph_entities_on(conn);
    });
  });
}

SQLiteResult<void> Catalog::drop_named_graph_data(std::string_view name) const {
  return connection_.with_mut([&](Connection& conn) {
    return in_catalog_savepoint(conn, [&]() -> SQLiteResult<void> {
      ZOQ_TRY(conn.execute("DELETE FROM _named_graphs WHERE name = ?1", name));
      ZOQ_TRY(conn.execute("DELETE FROM _graph_membership WHERE graph_name = ?1", name));
      ZOQ_TRY(conn.execute("DELETE FROM _metadata WHERE key = ?1", label_registry_key(name)));
      ZOQ_TRY(drop_graph_path_indexes(conn, name));
      return purge_orphan_graph_entities_on(conn);
    });
  });
}

}  // namespace zoq_storage::sqlite::catalog
