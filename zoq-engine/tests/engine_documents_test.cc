// Documents of a table: reads by id, the conflict probe with its integer-key shortcut,
// patch versus update of NULL fields, and deletes, over a real database file.
#include <gtest/gtest.h>

#include "engine_test_support.h"

namespace zoq_engine {
namespace {

using testing::ScratchDir;
using testing::open_engine;

class EngineDocuments : public ::testing::Test {
 protected:
  void SetUp() override {
    engine = open_engine(dir.file("db.sqlite"));
    ASSERT_TRUE(engine->create_table("t", "", {}));
    zoq_sql::ast::ColumnDef id, a, b;
    id.name = "id";
    id.ty = zoq_sql::ast::ColumnType::Integer{};
    id.primary_key = true;
    a.name = "a";
    b.name = "b";
    engine->try_table("t").value()->columns.replace({id, a, b});
    ASSERT_TRUE(engine->try_persist_table_schema("t"));
    for (std::int64_t i = 1; i <= 4; ++i) {
      ASSERT_TRUE(engine->add_document_with_vector_values(
          "t", static_cast<std::uint64_t>(i), {{"id", Value::integer(i)}, {"a", Value::integer(i % 2)}, {"b", Value::str("x" + std::to_string(i))}},
          {}));
    }
  }
  ScratchDir dir;
  std::shared_ptr<Engine> engine;
};

TEST_F(EngineDocuments, ConflictProbe) {
  const std::vector<std::string> id_field = {"id"};
  const std::vector<std::string> ab = {"a", "b"};
  struct Case {
    std::vector<std::string> fields;
    std::vector<Value> values;
    std::optional<std::uint64_t> hit;
  };
  const std::vector<Case> cases = {
      {{}, {}, std::nullopt},
      {ab, {Value::integer(1)}, std::nullopt},
      {id_field, {Value::integer(3)}, 3},
      {id_field, {Value::integer(7)}, std::nullopt},
      {id_field, {Value::integer(-1)}, std::nullopt},
      {ab, {Value::integer(0), Value::str("x4")}, 4},
      {ab, {Value::integer(1), Value::str("x4")}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = engine->find_conflict("t", c.fields, c.values);
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(*r, c.hit);
  }
  // Mismatched lists are answered before the table is looked up.
  EXPECT_TRUE(engine->find_conflict("no_such_table", ab, std::vector<Value>{Value::integer(1)}));
  auto unknown = engine->find_conflict("no_such_table", id_field, std::vector<Value>{Value::integer(1)});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().sqlstate(), "42P01");
}

TEST_F(EngineDocuments, PatchAndUpdateOfNullFields) {
  ASSERT_EQ(*engine->patch_document_fields_with_vector_values("t", 1, {{"a", Value::null()}}, {}), true);
  EXPECT_FALSE((*engine->get_document("t", 1))->contains("a"));
  ASSERT_EQ(*engine->update_document_fields_with_vector_values("t", 2, {{"a", Value::null()}}, {}), true);
  // The stored form keeps no NULL fields, so the NULL reads back as an absent field; the
  // rest of the row stays.
  auto doc = *engine->get_document("t", 2);
  EXPECT_TRUE(!doc->contains("a") || doc->at("a").is_null());
  EXPECT_EQ(doc->at("b"), Value::str("x2"));
  EXPECT_EQ(*engine->patch_document_fields_with_vector_values("t", 99, {{"a", Value::integer(1)}}, {{"v", {{1.0f}}}}), false);
  // Vector values are checked against the table's vector fields before anything is written.
  auto vectors = engine->add_document_with_vector_values("t", 9, {}, {{"v", {{1.0f, 2.0f}}}});
  ASSERT_FALSE(vectors);
  EXPECT_EQ(vectors.error().sqlstate(), "42703");
  EXPECT_FALSE(*engine->get_document("t", 9));
}

TEST_F(EngineDocuments, ReadsAndDeletes) {
  const std::vector<std::uint64_t> ids = {1, 3, 42};
  auto fields = engine->get_document_fields("t", ids, "b");
  ASSERT_TRUE(fields);
  EXPECT_EQ(*fields, (std::map<std::uint64_t, Value>{{1, Value::str("x1")}, {3, Value::str("x3")}}));
  EXPECT_EQ(**engine->find_doc_id_by_field("t", "b", Value::str("x2")), 2u);
  ASSERT_TRUE(engine->delete_document("t", 2));
  ASSERT_TRUE(engine->delete_document("t", 2));
  EXPECT_EQ(*engine->document_ids("t"), (std::vector<std::uint64_t>{1, 3, 4}));
  auto missing = engine->delete_document("nope", 1);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().to_string(), "unknown table: nope");
}

}  // namespace
}  // namespace zoq_engine

namespace zoq_engine {
namespace {

TEST(EngineVectorFields, FieldsAndValueChecks) {
  testing::ScratchDir dir;
  const auto path = dir.file("db.sqlite");
  {
    auto e = testing::open_engine(path);
    ASSERT_TRUE(e->create_table("docs", "", {}));
    EXPECT_EQ(*e->create_vector_field("docs", "embedding", 3), true);
    EXPECT_EQ(*e->create_vector_field("docs", "embedding", 3), false);
    auto other_dim = e->create_vector_field("docs", "embedding", 4);
    ASSERT_FALSE(other_dim);
    EXPECT_EQ(other_dim.error().display(), "vector field `public.docs.embedding` has dimension 3, requested 4");

    struct Case {
      Engine::VectorValues values;
      std::string error;
    };
    const std::vector<Case> cases = {
        {{{"nope", {{1, 2, 3}}}}, "unknown column: docs.nope"},
        {{{"embedding", {{1, 2}}}}, "vector dimension mismatch: expected 3, got 2"},
        {{{"embedding", {{1, 2, 3}, {1, std::nanf(""), 3}}}},
         "type mismatch: vector field `docs.embedding` vector 1 component 1 must be finite, got nan"},
    };
    for (const auto& c : cases) {
      auto r = e->validate_vector_values("docs", c.values);
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().to_string(), c.error);
    }
    EXPECT_TRUE(e->validate_vector_values("docs", {{"embedding", {{1, 2, 3}}}}));
  }
  auto e = testing::open_engine(path);
  auto slots = e->try_table("docs").value()->vector_indexes.copy();
  ASSERT_EQ(slots.size(), 1u);
  EXPECT_EQ(slots.at("embedding").dimensions, 3u);
}

}  // namespace
}  // namespace zoq_engine
