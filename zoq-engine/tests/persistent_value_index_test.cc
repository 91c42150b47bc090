// Value indexes over a real database file: the stored form kept in step with document writes
// (a field that became NULL included), reopen round trips, the build that verifies and
// repairs stored entries, the repair at open, transactions, truncation and other connections.
#include <gtest/gtest.h>

#include "engine_test_support.h"

namespace zoq_engine {
namespace {

using testing::ScratchDir;
using testing::int_value;
using testing::open_engine;
using testing::str_value;
using value_index::ValueIndexRows;
using P = zoq_core::predicate::Predicate;
using Mode = Engine::ValueIndexBuildMode;

std::vector<std::uint64_t> scan_ids(Engine& e, std::string_view table, std::string_view field, const P& p) {
  auto r = e.value_index_scan(table, field, p);
  EXPECT_TRUE(r) << (r ? "" : r.error().to_string());
  std::vector<std::uint64_t> out;
  if (!r || !*r) return out;
  for (const auto& entry : (*r)->entries()) out.push_back(entry.doc_id);
  return out;
}

ValueIndexRows stored_rows(Engine& e, std::string_view table, std::string_view field) {
  auto rows = e.storage.backend->load_btree_index(table, field);
  EXPECT_TRUE(rows);
  return rows && *rows ? **rows : ValueIndexRows{};
}

// The (doc id, value of the field) pairs the table's documents give, ascending.
ValueIndexRows document_rows(Engine& e, std::string_view table, std::string_view field) {
  ValueIndexRows out;
  auto ids = e.document_ids(table);
  EXPECT_TRUE(ids);
  for (auto id : *ids) {
    auto doc = e.get_document(table, id);
    EXPECT_TRUE(doc && *doc);
    auto it = (*doc)->find(std::string(field));
    out.emplace_back(id, it == (*doc)->end() ? zoq_core::types::value::Value() : it->second);
  }
  return out;
}

Engine::Document doc(std::initializer_list<std::pair<const std::string, zoq_core::types::value::Value>> fields) {
  return Engine::Document(fields);
}

class PersistentValueIndex : public ::testing::Test {
 protected:
  void SetUp() override { reopen(); }
  void reopen() {
    engine.reset();
    engine = open_engine(dir.file("db.sqlite"));
    ASSERT_TRUE(engine);
  }
  // Table t with a B-tree index on a and documents 1..5 (document 4 lacks a).
  void fill() {
    ASSERT_TRUE(engine->create_table("t", "", {}));
    ASSERT_TRUE(engine->try_register_catalog_index("t_a", "btree", "t", {"a", "b"}, {}));
    const std::vector<std::pair<std::uint64_t, Engine::Document>> docs = {
        {1, doc({{"a", int_value(10)}, {"b", str_value("x")}})},
        {2, doc({{"a", int_value(20)}})},
        {3, doc({{"a", int_value(10)}})},
        {4, doc({{"b", str_value("y")}})},
        {5, doc({{"a", int_value(30)}})},
    };
    for (const auto& [id, d] : docs) ASSERT_TRUE(engine->add_document_with_vector_values("t", id, d, {}));
  }
  ScratchDir dir;
  std::shared_ptr<Engine> engine;
};

TEST_F(PersistentValueIndex, IndexableFieldsFollowKeysAndLeadingCatalogColumns) {
  fill();
  ASSERT_TRUE(engine->try_register_catalog_index("t_c", "BTREE", "t", {"c"}, {}));
  ASSERT_TRUE(engine->try_register_catalog_index("t_d", "gin", "t", {"d"}, {}));
  auto t = *engine->try_table("t");
  zoq_sql::ast::ColumnDef k;
  k.name = "k";
  k.ty = zoq_sql::ast::ColumnType::Integer{};
  k.unique = true;
  t->columns.replace({k});
  t->key_constraints.replace({zoq_sql::ast::TableKeyConstraint{"kc", zoq_sql::ast::TableKeyConstraintKind::Unique, {"c", "e"}, false}});
  EXPECT_EQ(*engine->value_indexable_fields("t"), (std::vector<std::string>{"k", "c", "e", "a"}));
  EXPECT_TRUE(engine->value_indexable_fields("nowhere")->empty());
  EXPECT_FALSE(*engine->ensure_value_index_with_mode("t", "b", Mode::Lazy)) << "second column of an index";
  EXPECT_FALSE(*engine->ensure_value_index_with_mode("nowhere", "a", Mode::Lazy));
  auto none = engine->value_index_scan("t", "b", P{P::Equals{str_value("x")}});
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  auto unknown = engine->value_index_scan("nowhere", "a", P{P::IsNull{}});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().to_string(), "unknown table: nowhere");
}

TEST_F(PersistentValueIndex, WritesKeepMemoryAndStoredFormInStepAcrossReopen) {
  fill();
  EXPECT_EQ(scan_ids(*engine, "t", "a", P{P::Equals{int_value(10)}}), (std::vector<std::uint64_t>{1, 3}));
  EXPECT_EQ(scan_ids(*engine, "t", "a", P{P::IsNull{}}), std::vector<std::uint64_t>{4});
  // Document 2's value becomes NULL by a patch, document 3 moves to 30, document 5 goes.
  ASSERT_TRUE(*engine->patch_document_fields_with_vector_values("t", 2, doc({{"a", {}}}), {}));
  ASSERT_TRUE(*engine->update_document_fields_with_vector_values("t", 3, doc({{"a", int_value(30)}}), {}));
  ASSERT_TRUE(engine->delete_document("t", 5));
  ASSERT_TRUE(engine->add_document_with_vector_values_known_new("t", 6, doc({{"a", int_value(20)}}), {}));

  auto check = [&](const char* when) {
    EXPECT_EQ(scan_ids(*engine, "t", "a", P{P::Equals{int_value(10)}}), std::vector<std::uint64_t>{1}) << when;
    EXPECT_EQ(scan_ids(*engine, "t", "a", P{P::Equals{int_value(20)}}), std::vector<std::uint64_t>{6}) << when;
    EXPECT_EQ(scan_ids(*engine, "t", "a", P{P::Equals{int_value(30)}}), std::vector<std::uint64_t>{3}) << when;
    EXPECT_EQ(scan_ids(*engine, "t", "a", P{P::IsNull{}}), (std::vector<std::uint64_t>{2, 4})) << when;
    EXPECT_EQ(stored_rows(*engine, "public.t", "a"), document_rows(*engine, "t", "a")) << when;
  };
  check("before reopen");
  reopen();
  auto plan = engine->persistent_value_index_repair_plan();
  ASSERT_TRUE(plan);
  EXPECT_TRUE(plan->empty());
  check("after reopen");
  EXPECT_EQ(*engine->value_index_cardinality("t", "a", P{P::GreaterThanOrEqual{int_value(20)}}), 2u);
  EXPECT_TRUE(*engine->value_index_supports("t", "a", P{P::IsNotNull{}}));
  EXPECT_FALSE(*engine->value_index_supports("t", "a", P{P::NotEquals{int_value(1)}}));
}

TEST_F(PersistentValueIndex, BuildVerifiesStoredEntriesAndRepairsOnlyInPersistMode) {
  fill();
  // A file damaged the way older versions could leave it: document 3 vanished without its
  // entry (the clean-up trigger missing), and document 5 has no entry.
  auto raw = [&](const char* sql) {
    auto r = engine->storage.connection->with([&](auto& c) { return c.execute_batch(sql); });
    ASSERT_TRUE(r) << r.error().display();
  };
  raw("DROP TRIGGER _btree_documents_delete; DELETE FROM _documents WHERE table_name = 'public.t' AND doc_id = 3;"
      "DELETE FROM _btree_index_entries WHERE table_name = 'public.t' AND field = 'a' AND doc_id = 5;");
  const ValueIndexRows damaged = stored_rows(*engine, "public.t", "a");
  ASSERT_EQ(damaged.size(), 4u);
  ASSERT_EQ(damaged[2].first, 3u);
  auto t = *engine->try_table("t");

  Engine::value_indexes_clear(*t);
  ASSERT_TRUE(*engine->ensure_value_index_with_mode("t", "a", Mode::Lazy));
  EXPECT_EQ(scan_ids(*engine, "t", "a", P{P::Equals{int_value(10)}}), std::vector<std::uint64_t>{1});
  EXPECT_EQ(scan_ids(*engine, "t", "a", P{P::Equals{int_value(30)}}), std::vector<std::uint64_t>{5});
  EXPECT_EQ(stored_rows(*engine, "public.t", "a"), damaged) << "a lazy build writes nothing";

  // With the index in memory, Persist mode does not look at the stored rows.
  ASSERT_TRUE(*engine->ensure_value_index_with_mode("t", "a", Mode::Persist));
  EXPECT_EQ(stored_rows(*engine, "public.t", "a"), damaged);

  Engine::value_indexes_clear(*t);
  ASSERT_TRUE(*engine->ensure_value_index_with_mode("t", "a", Mode::Persist));
  EXPECT_EQ(stored_rows(*engine, "public.t", "a"), document_rows(*engine, "t", "a"));
  EXPECT_EQ(scan_ids(*engine, "t", "a", P{P::IsNotNull{}}), (std::vector<std::uint64_t>{1, 2, 5}));
}

TEST_F(PersistentValueIndex, OpenRepairsLegacyOrphanedAndMarkedIndexes) {
  fill();
  const ValueIndexRows good = document_rows(*engine, "t", "a");
  auto& backend = *engine->storage.backend;
  // Entries under the table's old unqualified key, an index of a field that is not indexable,
  // and damaged entries of a marked index.
  ASSERT_TRUE(backend.replace_btree_index("t", "a", {}));
  ASSERT_TRUE(backend.replace_btree_index("public.t", "zzz", {{1, int_value(1)}}));
  ASSERT_TRUE(backend.replace_btree_index("public.t", "a", {good[0], good[3]}));
  auto marked = engine->storage.connection->with([](auto& c) {
    return c.execute_batch(
        "INSERT INTO _btree_index_repairs (table_name, field) VALUES ('public.t', 'a'), ('public.gone', 'x')");
  });
  ASSERT_TRUE(marked) << marked.error().display();

  auto plan = engine->persistent_value_index_repair_plan();
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->legacy_keys, std::set<std::string>{"t"});
  EXPECT_EQ(plan->tables, std::set<std::string>{"public.t"});
  EXPECT_EQ(plan->repairs, (std::set<std::pair<std::string, std::string>>{{"public.gone", "x"}, {"public.t", "a"}}));

  reopen();
  auto after = engine->persistent_value_index_repair_plan();
  ASSERT_TRUE(after);
  EXPECT_TRUE(after->empty());
  EXPECT_TRUE(engine->storage.backend->btree_index_fields("t")->empty());
  EXPECT_EQ(*engine->storage.backend->btree_index_fields("public.t"), std::vector<std::string>{"a"});
  EXPECT_TRUE(engine->storage.backend->btree_index_repairs()->empty());
  EXPECT_EQ(stored_rows(*engine, "public.t", "a"), good);
  EXPECT_EQ(scan_ids(*engine, "t", "a", P{P::Equals{int_value(10)}}), (std::vector<std::uint64_t>{1, 3}));
}

TEST_F(PersistentValueIndex, RollbackRestoresIndexesAndCommitsKeepThem) {
  fill();
  EXPECT_EQ(scan_ids(*engine, "t", "a", P{P::Equals{int_value(20)}}), std::vector<std::uint64_t>{2});
  ASSERT_TRUE(engine->begin());
  ASSERT_TRUE(engine->add_document_with_vector_values("t", 7, doc({{"a", int_value(20)}}), {}));
  ASSERT_TRUE(engine->delete_document("t", 2));
  EXPECT_EQ(scan_ids(*engine, "t", "a", P{P::Equals{int_value(20)}}), std::vector<std::uint64_t>{7});
  ASSERT_TRUE(engine->rollback());
  EXPECT_EQ(scan_ids(*engine, "t", "a", P{P::Equals{int_value(20)}}), std::vector<std::uint64_t>{2});
  EXPECT_EQ(stored_rows(*engine, "public.t", "a"), document_rows(*engine, "t", "a"));

  // A local commit updates the built index in place: it is not thrown away and rebuilt.
  auto t = *engine->try_table("t");
  ASSERT_TRUE(engine->add_document_with_vector_values("t", 8, doc({{"a", int_value(20)}}), {}));
  const bool kept = t->value_indexes.read([](const auto& m) {
    auto it = m.find("a");
    return it != m.end() && it->second.estimate_cardinality(P{P::Equals{int_value(20)}}) == 2u;
  });
  EXPECT_TRUE(kept);
  EXPECT_EQ((*engine->try_table("t")).get(), t.get());
}

TEST_F(PersistentValueIndex, AnotherConnectionsCommitIsSeen) {
  fill();
  EXPECT_EQ(scan_ids(*engine, "t", "a", P{P::Equals{int_value(40)}}), std::vector<std::uint64_t>{});
  auto other = open_engine(dir.file("db.sqlite"));
  ASSERT_TRUE(other);
  ASSERT_TRUE(other->add_document_with_vector_values("t", 9, doc({{"a", int_value(40)}}), {}));
  ASSERT_TRUE(*other->patch_document_fields_with_vector_values("t", 1, doc({{"a", {}}}), {}));
  EXPECT_EQ(scan_ids(*engine, "t", "a", P{P::Equals{int_value(40)}}), std::vector<std::uint64_t>{9});
  EXPECT_EQ(scan_ids(*engine, "t", "a", P{P::Equals{int_value(10)}}), std::vector<std::uint64_t>{3});
}

TEST_F(PersistentValueIndex, TruncateKeepsFieldsBuiltAndEmpty) {
  fill();
  EXPECT_EQ(scan_ids(*engine, "t", "a", P{P::IsNotNull{}}).size(), 4u);
  ASSERT_TRUE(engine->truncate_table("t"));
  auto t = *engine->try_table("t");
  EXPECT_EQ(Engine::value_indexes_built_fields(*t), std::optional<std::vector<std::string>>({"a"}));
  EXPECT_EQ(scan_ids(*engine, "t", "a", P{P::IsNotNull{}}), std::vector<std::uint64_t>{});
  EXPECT_EQ(scan_ids(*engine, "t", "a", P{P::IsNull{}}), std::vector<std::uint64_t>{});
  EXPECT_TRUE(stored_rows(*engine, "public.t", "a").empty());
  ASSERT_TRUE(engine->add_document_with_vector_values("t", 1, doc({{"a", int_value(5)}}), {}));
  EXPECT_EQ(scan_ids(*engine, "t", "a", P{P::Equals{int_value(5)}}), std::vector<std::uint64_t>{1});
}

TEST_F(PersistentValueIndex, DroppedKeyColumnLosesItsIndexAndANewOneIsBuiltFromAllRows) {
  fill();
  auto t = *engine->try_table("t");
  zoq_sql::ast::ColumnDef u;
  u.name = "u";
  u.ty = zoq_sql::ast::ColumnType::Integer{};
  u.unique = true;
  t->columns.replace({u});
  ASSERT_TRUE(engine->try_persist_table_schema("t"));
  ASSERT_TRUE(engine->refresh_value_indexes_for_table("t"));
  EXPECT_EQ(*engine->storage.backend->btree_index_fields("public.t"), (std::vector<std::string>{"a", "u"}));
  ASSERT_TRUE(*engine->try_drop_column("t", "u"));
  EXPECT_EQ(Engine::value_indexes_built_fields(*t), std::optional<std::vector<std::string>>({"a"}));
  EXPECT_EQ(*engine->storage.backend->btree_index_fields("public.t"), std::vector<std::string>{"a"});

  zoq_sql::ast::ColumnDef b;
  b.name = "b";
  b.ty = zoq_sql::ast::ColumnType::Text{};
  b.unique = true;
  ASSERT_TRUE(engine->try_register_column("t", b));
  EXPECT_EQ(stored_rows(*engine, "public.t", "b"), document_rows(*engine, "t", "b"));
  EXPECT_EQ(scan_ids(*engine, "t", "b", P{P::IsNull{}}), (std::vector<std::uint64_t>{2, 3, 5}));
}

}  // namespace
}  // namespace zoq_engine
