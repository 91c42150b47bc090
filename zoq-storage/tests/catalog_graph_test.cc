#include <gtest/gtest.h>

#include <functional>
#include <tuple>

#include "catalog_fixture.h"

namespace zoq_storage::sqlite::catalog {
namespace {

using zoq_storage::testing::exec;
using zoq_storage::testing::one;
using zoq_storage::testing::outcome;
using zoq_storage::testing::rows;

constexpr std::uint64_t kTop = 9223372036854775807ULL;  // the largest storable id
constexpr std::uint64_t kTooBig = kTop + 1;

class CatalogGraphTest : public zoq_storage::testing::CatalogFixture {
 protected:
  std::vector<std::string> vertex_ids() { return rows(db(), "SELECT vertex_id FROM _graph_vertices ORDER BY 1"); }
  std::vector<std::string> edge_ids() { return rows(db(), "SELECT edge_id FROM _graph_edges ORDER BY 1"); }
  std::vector<std::string> members(const std::string& graph) {
    return rows(db(), "SELECT entity_type || entity_id FROM _graph_membership WHERE graph_name = '" + graph +
                          "' ORDER BY 1");
  }
  static GraphSnapshot snapshot(std::vector<std::uint64_t> vertices, std::vector<EdgeRow> edges,
                                std::string registry = "{}") {
    GraphSnapshot s;
    for (auto id : vertices) s.vertices.push_back({id, "L", "{\"id\":" + std::to_string(id) + "}"});
    s.edges = std::move(edges);
    s.label_registry_json = std::move(registry);
    return s;
  }
};

TEST_F(CatalogGraphTest, IdsOutsideTheIntegerRangeAreRefusedBeforeWriting) {
  struct Case {
    const char* what;
    SQLiteResult<void> result;
    std::string error;
  };
  const std::string too_big = std::to_string(kTooBig);
  Case cases[] = {
      {"vertex", cat().save_vertex(kTooBig, "L", "{}"), "vertex id " + too_big},
      {"vertex delete", cat().delete_vertex(kTooBig), "vertex id " + too_big},
      {"edge id first", cat().save_edge({kTooBig, kTooBig, kTooBig, "E", "{}"}), "edge id " + too_big},
      {"source before target", cat().save_edge({1, kTooBig, kTooBig, "E", "{}"}), "edge source vertex id " + too_big},
      {"target", cat().save_edge({1, 2, kTooBig, "E", "{}"}), "edge target vertex id " + too_big},
      {"edge delete", cat().delete_edge(kTooBig), "edge id " + too_big},
      {"membership", cat().save_graph_membership("vertex", kTooBig, "g"), "graph membership entity id " + too_big},
      {"membership delete", cat().delete_graph_membership("vertex", kTooBig, "g"),
       "graph membership entity id " + too_big},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(c.result), "storage backend error: " + c.error + " exceeds the SQLite INTEGER range") << c.what;
  }
  EXPECT_EQ(count("_graph_vertices") + count("_graph_edges") + count("_graph_membership"), "000");
  ASSERT_TRUE(cat().save_vertex(kTop, "L", "{}"));
  EXPECT_EQ(cat().load_vertices()->at(0).vertex_id, kTop);
}

TEST_F(CatalogGraphTest, NegativeStoredIdsAreCorruption) {
  struct Case {
    const char* what;
    const char* sql;
    std::function<std::string()> load;
    std::string error;
  };
  Case cases[] = {
      {"vertex", "INSERT INTO _graph_vertices VALUES (-1, 'L', '{}')", [&] { return outcome(cat().load_vertices()); },
       "vertex id -1"},
      {"edge", "INSERT INTO _graph_edges VALUES (-2, -3, -4, 'E', '{}')", [&] { return outcome(cat().load_edges()); },
       "edge id -2"},
      {"source", "INSERT INTO _graph_edges VALUES (1, -3, -4, 'E', '{}')", [&] { return outcome(cat().load_edges()); },
       "edge source vertex id -3"},
      {"target", "INSERT INTO _graph_edges VALUES (1, 3, -4, 'E', '{}')", [&] { return outcome(cat().load_edges()); },
       "edge target vertex id -4"},
      {"membership", "INSERT INTO _graph_membership VALUES ('vertex', -5, 'g')",
       [&] { return outcome(cat().load_graph_memberships()); }, "graph membership entity id -5"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(exec(db(), c.sql)) << c.what;
    EXPECT_EQ(c.load(), "storage backend error: corrupt catalog: negative " + c.error) << c.what;
    ASSERT_TRUE(exec(db(), "DELETE FROM _graph_vertices; DELETE FROM _graph_edges; DELETE FROM _graph_membership"));
  }
}

TEST_F(CatalogGraphTest, ElementsRoundTripAndLoadInOrder) {
  ASSERT_TRUE(cat().save_vertex(7, "A", "{\"x\":1}"));
  ASSERT_TRUE(cat().save_vertex(2, "B", "{}"));
  ASSERT_TRUE(cat().save_vertex(7, "A", "{\"x\":2}"));
  ASSERT_TRUE(cat().save_edge({9, 7, 2, "E", "{\"w\":1}"}));
  ASSERT_TRUE(cat().save_edge({3, 2, 7, "F", "{}"}));
  auto vertices = cat().load_vertices();
  auto edges = cat().load_edges();
  ASSERT_TRUE(vertices && edges);
  EXPECT_EQ(*vertices, (std::vector<VertexRow>{{2, "B", "{}"}, {7, "A", "{\"x\":2}"}}));
  EXPECT_EQ(*edges, (std::vector<EdgeRow>{{3, 2, 7, "F", "{}"}, {9, 7, 2, "E", "{\"w\":1}"}}));

  for (auto [type, id, graph] : {std::tuple{"vertex", 7, "g"}, {"edge", 9, "g"}, {"vertex", 2, "g"}, {"vertex", 2, "a"},
                                 {"vertex", 2, "g"}}) {
    ASSERT_TRUE(cat().save_graph_membership(type, static_cast<std::uint64_t>(id), graph));
  }
  auto memberships = cat().load_graph_memberships();
  ASSERT_TRUE(memberships);
  std::vector<std::string> listed;
  for (const auto& m : *memberships) listed.push_back(m.graph_name + ":" + m.entity_type + std::to_string(m.entity_id));
  EXPECT_EQ(listed, (std::vector<std::string>{"a:vertex2", "g:edge9", "g:vertex2", "g:vertex7"}));
  ASSERT_TRUE(cat().delete_graph_membership("vertex", 2, "g"));
  ASSERT_TRUE(cat().delete_vertex(2));  // its edges and memberships stay
  EXPECT_EQ(vertex_ids(), std::vector<std::string>{"7"});
  EXPECT_EQ(edge_ids(), (std::vector<std::string>{"3", "9"}));
  EXPECT_EQ(members("a"), std::vector<std::string>{"vertex2"});
}

TEST_F(CatalogGraphTest, OrphanPurgeJudgesByMembershipOnly) {
  ASSERT_TRUE(cat().save_vertex(1, "L", "{}"));
  ASSERT_TRUE(cat().save_vertex(2, "L", "{}"));
  ASSERT_TRUE(cat().save_edge({10, 1, 2, "E", "{}"}));
  ASSERT_TRUE(cat().save_edge({11, 1, 2, "E", "{}"}));
  ASSERT_TRUE(cat().save_graph_membership("edge", 10, "g"));
  ASSERT_TRUE(cat().save_graph_membership("vertex", 2, "g"));
  ASSERT_TRUE(cat().purge_orphan_graph_entities());
  EXPECT_EQ(vertex_ids(), std::vector<std::string>{"2"});
  EXPECT_EQ(edge_ids(), std::vector<std::string>{"10"});  // kept although vertex 1 is gone
}

TEST_F(CatalogGraphTest, ReplaceMakesTheGraphExactlyTheSnapshot) {
  ASSERT_TRUE(cat().replace_named_graph("g", snapshot({5, 6}, {{20, 5, 6, "E", "{}"}}, "{\"r\":1}")));
  ASSERT_TRUE(cat().replace_named_graph("h", snapshot({5}, {})));
  ASSERT_TRUE(cat().save_path_index("g::a", "[]"));
  ASSERT_TRUE(cat().save_path_index("gx::y", "[]"));
  ASSERT_TRUE(cat().save_path_index("g", "[]"));

  ASSERT_TRUE(cat().replace_named_graph("g", snapshot({7}, {}, "{\"r\":2}")));
  EXPECT_EQ(vertex_ids(), (std::vector<std::string>{"5", "7"}));  // 5 stays for h, 6 was only g's
  EXPECT_EQ(edge_ids(), std::vector<std::string>{});
  EXPECT_EQ(members("g"), std::vector<std::string>{"vertex7"});
  EXPECT_EQ(members("h"), std::vector<std::string>{"vertex5"});
  EXPECT_EQ(rows(db(), "SELECT graph_name FROM _path_indexes ORDER BY 1"), (std::vector<std::string>{"g", "gx::y"}));
  EXPECT_EQ(*cat().get_metadata("graph_label_registry::g"), std::optional<std::string>("{\"r\":2}"));

  ASSERT_TRUE(cat().replace_named_graph("g", snapshot({}, {}, "{}")));
  EXPECT_EQ(members("g"), std::vector<std::string>{});
  EXPECT_EQ(*cat().load_named_graphs(), (std::vector<std::string>{"g", "h"}));
  EXPECT_EQ(vertex_ids(), std::vector<std::string>{"5"});
}

TEST_F(CatalogGraphTest, FailedReplaceLeavesTheGraphAsItWas) {
  ASSERT_TRUE(cat().replace_named_graph("g", snapshot({1}, {{2, 1, 1, "E", "{}"}}, "{\"r\":1}")));
  ASSERT_TRUE(cat().save_path_index("g::p", "[]"));
  const auto before = rows(db(), "SELECT 'v' || vertex_id || properties_json FROM _graph_vertices UNION ALL "
                                 "SELECT 'e' || edge_id FROM _graph_edges UNION ALL "
                                 "SELECT entity_type || entity_id FROM _graph_membership UNION ALL "
                                 "SELECT graph_name FROM _path_indexes UNION ALL SELECT value FROM _metadata "
                                 "WHERE key LIKE 'graph%'");
  struct Case {
    const char* what;
    GraphSnapshot snap;
    std::string error;
  };
  const Case cases[] = {
      {"third vertex too big", snapshot({3, 4, kTooBig}, {}), "vertex id " + std::to_string(kTooBig)},
      {"edge target too big", snapshot({3}, {{9, 3, kTooBig, "E", "{}"}}),
       "edge target vertex id " + std::to_string(kTooBig)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(cat().replace_named_graph("g", c.snap)),
              "storage backend error: " + c.error + " exceeds the SQLite INTEGER range")
        << c.what;
    EXPECT_EQ(rows(db(), "SELECT 'v' || vertex_id || properties_json FROM _graph_vertices UNION ALL "
                         "SELECT 'e' || edge_id FROM _graph_edges UNION ALL "
                         "SELECT entity_type || entity_id FROM _graph_membership UNION ALL "
                         "SELECT graph_name FROM _path_indexes UNION ALL SELECT value FROM _metadata "
                         "WHERE key LIKE 'graph%'"),
              before)
        << c.what;
  }
}

TEST_F(CatalogGraphTest, DropKeepsMembersUntilPurgedDropDataRemovesThem) {
  ASSERT_TRUE(cat().replace_named_graph("g", snapshot({1, 2}, {})));
  ASSERT_TRUE(cat().replace_named_graph("h", snapshot({2}, {})));
  ASSERT_TRUE(cat().drop_named_graph("g"));
  EXPECT_EQ(vertex_ids(), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(members("g"), std::vector<std::string>{});
  EXPECT_EQ(count("_metadata", "key = 'graph_label_registry::g'"), "1");

  ASSERT_TRUE(cat().replace_named_graph("g", snapshot({1, 2}, {})));
  ASSERT_TRUE(cat().save_path_index("g::x", "[]"));
  ASSERT_TRUE(cat().drop_named_graph_data("g"));
  EXPECT_EQ(vertex_ids(), std::vector<std::string>{"2"});
  EXPECT_EQ(count("_metadata", "key = 'graph_label_registry::g'"), "0");
  EXPECT_EQ(count("_path_indexes"), "0");
  EXPECT_EQ(*cat().load_named_graphs(), std::vector<std::string>{"h"});
  EXPECT_TRUE(cat().drop_named_graph_data("never"));
}

}  // namespace
}  // namespace zoq_storage::sqlite::catalog
