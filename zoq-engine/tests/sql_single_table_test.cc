// One stored table in FROM: value indexes pick the candidate documents, only needed columns are
// read, and the WHERE runs inside the scan; every statement gives what the general road gives.
#include "sql_roads_test_support.h"

namespace zoq_engine::testing {
namespace {

const std::vector<ColumnSpec> kItems = {{"id", integer_type(), true},
                                        {"grp", integer_type()},
                                        {"name", text_type()},
                                        {"score", real_type()}};

class SingleTable : public QueryRoads {
 protected:
  void SetUp() override {
    QueryRoads::SetUp();
    std::vector<std::vector<Value>> rows;
    for (int i = 1; i <= 300; ++i) {
      rows.push_back({Value::integer(i), i % 11 == 0 ? Value::null() : Value::integer(i % 7),
                      Value::str(fmt::format("n{:03}", (i * 37) % 101)),
                      i % 13 == 0 ? Value::null() : Value::floating((i % 17) * 0.5)});
    }
    make_table("items", kItems, rows);
    ASSERT_EQ(run("CREATE INDEX items_grp ON items (grp)"), "");
    ASSERT_EQ(run("CREATE INDEX items_name ON items (name)"), "");
  }
};

TEST_F(SingleTable, SameRowsAsTheGeneralRoad) {
  expect_same_on_both_roads({
      "SELECT * FROM items WHERE id = 42",
      "SELECT name FROM items WHERE id = 0",
      "SELECT id, name FROM items WHERE 42 = id",
      "SELECT id FROM items WHERE id > 290",
      "SELECT id FROM items WHERE id >= 10 AND id < 20 AND grp = 3",
      "SELECT id FROM items WHERE id BETWEEN 5 AND 9",
      "SELECT id FROM items WHERE id > 10 AND id < 20",
      "SELECT id FROM items WHERE id > 5 AND id < 6",
      "SELECT id FROM items WHERE id >= 20 AND id <= 10",
      "SELECT id FROM items WHERE 30 > id AND grp < 3 AND 25 <= id AND grp >= 1",
      "SELECT id FROM items WHERE id < 2.5 AND id > 0.5",
      "SELECT id FROM items WHERE id BETWEEN 9 AND 5",
      "SELECT id FROM items WHERE id IN (3, 7, 400, NULL)",
      "SELECT id FROM items WHERE id NOT IN (3, 7)",
      "SELECT id FROM items WHERE grp IS NULL",
      "SELECT id FROM items WHERE grp IS NOT NULL AND id < 30",
      "SELECT id, grp FROM items WHERE grp = 2 ORDER BY id DESC LIMIT 5",
      "SELECT id FROM items WHERE grp = 2.0",
      "SELECT id FROM items WHERE grp = 2.5",
      "SELECT id FROM items WHERE grp = NULL",
      "SELECT id FROM items WHERE name = 'n010'",
      "SELECT id FROM items WHERE name < 'n005'",
      "SELECT id FROM items WHERE name LIKE 'n01%'",
      "SELECT id FROM items WHERE id = 5 OR grp = 1",
      "SELECT id FROM items WHERE NOT (id < 295)",
      "SELECT id FROM items WHERE score > 7 AND grp <> 1",
      "SELECT id FROM items WHERE score * 2 = 3",
      "SELECT id FROM items WHERE abs(grp - 3) = 1 AND id < 50",
      "SELECT id FROM items WHERE id = 5 AND id = 6",
      "SELECT grp, count(*) AS n, sum(score) AS s FROM items WHERE id < 100 GROUP BY grp ORDER BY grp",
      "SELECT count(*) AS n FROM items",
      "SELECT count(*) AS n FROM items WHERE grp = 4",
      "SELECT DISTINCT grp FROM items WHERE id > 250 ORDER BY grp",
      "SELECT name, id FROM items ORDER BY score DESC, id LIMIT 10",
      "SELECT id + grp AS s FROM items WHERE id < 5 ORDER BY s",
      "SELECT grp FROM items WHERE id = 12 ORDER BY name",
      "SELECT id FROM items WHERE id IN (SELECT grp FROM items WHERE id < 10) ORDER BY id",
      "SELECT id FROM items WHERE grp NOT IN (SELECT grp FROM items WHERE id = 11)",
      "SELECT i.id FROM items i WHERE i.id = 7",
      "SELECT items.name FROM items WHERE items.id = 8",
  });
}

TEST_F(SingleTable, ParametersUseTheIndexToo) {
  expect_same_on_both_roads({"SELECT name FROM items WHERE id = $1", "SELECT id FROM items WHERE grp = $1 AND id < $2"},
                            {SQLParam::scalar(Value::integer(3)), SQLParam::scalar(Value::integer(40))});
  EXPECT_EQ(run("SELECT id FROM items WHERE id = $1", {SQLParam::scalar(Value::str("3"))}),
            run_general("SELECT id FROM items WHERE id = $1", {SQLParam::scalar(Value::str("3"))}));
}

TEST_F(SingleTable, PointSelectByKeyReadsOneDocument) {
  auto calls = std::make_shared<std::atomic<int>>(0);
  ASSERT_TRUE(engine->register_scalar_function("seen", std::make_shared<CountingTrue>(calls)));
  EXPECT_EQ(run("SELECT name FROM items WHERE seen(id) AND id = 42"), "name|n039");
  EXPECT_EQ(calls->load(), 1);
  calls->store(0);
  EXPECT_EQ(run_general("SELECT name FROM items WHERE seen(id) AND id = 42"), "name|n039");
  EXPECT_EQ(calls->load(), 300);
  calls->store(0);
  EXPECT_EQ(run("SELECT count(*) AS n FROM items WHERE seen(id) AND grp = 3 AND id <= 30"), "n|4");
  EXPECT_LE(calls->load(), 4);
}

TEST_F(SingleTable, IndexFollowsLaterWritesAndDeletes) {
  ASSERT_EQ(run("SELECT name FROM items WHERE id = 301"), "name");
  add_row("items", kItems, 301, {Value::integer(301), Value::integer(3), Value::str("late"), Value::null()});
  EXPECT_EQ(run("SELECT name FROM items WHERE id = 301"), "name|late");
  EXPECT_EQ(run("SELECT count(*) AS n FROM items WHERE grp = 3"), run_general("SELECT count(*) AS n FROM items WHERE grp = 3"));
  ASSERT_TRUE(engine->delete_document("items", 301));
  EXPECT_EQ(run("SELECT name FROM items WHERE id = 301"), "name");
  ASSERT_TRUE(engine->delete_document("items", 42));
  EXPECT_EQ(run("SELECT id FROM items WHERE id IN (41, 42, 43)"), "id|41|43");
}

TEST_F(SingleTable, ErrorsOfTheFilterStayErrors) {
  const std::string sql = "SELECT id FROM items WHERE id = 5 AND 1 / (grp - grp) = 1";
  EXPECT_EQ(run(sql), run_general(sql));
  EXPECT_EQ(run(sql).rfind("error", 0), 0u);
}

}  // namespace
}  // namespace zoq_engine::testing
