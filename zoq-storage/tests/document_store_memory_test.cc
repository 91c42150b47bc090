#include <gtest/gtest.h>

#include "document_store_test_support.h"
#include "zoq-storage/btree_index.h"
#include "zoq-storage/document_batching.h"
#include "zoq-storage/memory_document_store.h"

namespace zoq_storage::testing {
namespace {

using btree_index::BTreeIndex;
using btree_index::sort_and_dedup_doc_ids;
using document_store::DocId;
using document_store::PathSegment;
using document_store::memory::MemoryDocumentStore;
using zoq_core::predicate::Predicate;

TEST(MemoryDocumentStore, LayoutsFollowFieldSets) {
  MemoryDocumentStore s;
  ASSERT_TRUE(s.put(1, Doc({{"a", I(1)}, {"b", I(2)}})));
  ASSERT_TRUE(s.put(2, Doc({{"a", I(1)}, {"b", I(2)}})));
  ASSERT_TRUE(s.put(3, Doc({{"b", I(3)}, {"a", I(4)}})));
  ASSERT_TRUE(s.put(4, Doc({{"a", I(5)}})));
  EXPECT_EQ(s.layouts().size(), 2u);
  ASSERT_TRUE(s.patch_fields(1, Doc({{"b", Value::null()}, {"c", I(7)}})).value());
  EXPECT_EQ(s.layouts().size(), 3u);
  EXPECT_EQ(s.layout_of(1), std::optional<std::size_t>(2));
  EXPECT_FALSE(s.patch_fields(9, {}).value());
  ASSERT_TRUE(s.put(5, Doc({{"n", Value::null()}})));
  EXPECT_TRUE(same_value(*s.get_field(5, "n").value(), Value::null()));
  EXPECT_EQ(s.find_doc_id_by_field("n", Value::null()).value(), std::optional<DocId>(5));
  EXPECT_EQ(s.find_doc_id_by_field("a", F(1.0)).value(), std::optional<DocId>(1));
  EXPECT_EQ(s.find_doc_id_by_fields(std::vector<std::string>{"z"}, std::vector<Value>{Value::null()}).value(),
            std::optional<DocId>(1));
  ASSERT_TRUE(s.clear());
  ASSERT_TRUE(s.put(1, Doc({{"z", I(1)}})));
  EXPECT_EQ(s.layout_of(1), std::optional<std::size_t>(0));
}

TEST(MemoryDocumentStore, ReferenceVisitorsGiveTheSameCallsWhateverTheWalk) {
  MemoryDocumentStore s;
  for (DocId id = 1; id <= 3; ++id) ASSERT_TRUE(s.put(id, Doc({{"a", I(static_cast<std::int64_t>(id))}, {"b", I(0)}})));
  ASSERT_TRUE(s.put(10, Doc({{"c", I(9)}})));
  const std::vector<std::string> names = {"b", "a", "b", "zz"};
  auto calls = [&](std::vector<DocId> ids) {
    std::vector<std::string> out;
    EXPECT_TRUE(s.for_each_fields_multi_ref_with_presence(ids, names, [&](DocId id, bool present, auto values) {
      std::string line = fmt::format("{}:{}", id, present);
      for (const Value* v : values) line += ":" + to_debug_string(*v);
      out.push_back(line);
      return true;
    }));
    return out;
  };
  auto sorted = calls({1, 2, 3, 4});
  auto shuffled = calls({3, 1, 4, 2});
  EXPECT_EQ(sorted[0], "1:true:Int(0):Int(1):Int(0):Null");
  EXPECT_EQ(sorted[3], "4:false:Null:Null:Null:Null");
  EXPECT_EQ(shuffled[0], sorted[2]);
  EXPECT_EQ(shuffled[1], sorted[0]);
  EXPECT_EQ(calls({5, 5}).size(), 2u);
  EXPECT_EQ(s.next_doc_ids(2, 2).value(), (std::vector<DocId>{3, 10}));
  auto multi = s.get_fields_multi(std::vector<DocId>{1, 99}, std::vector<std::string>{});
  ASSERT_EQ(multi->size(), 1u);
  EXPECT_TRUE(multi->at(1).empty());
}

TEST(MemoryDocumentStore, SnapshotsAreIndependentCopies) {
  MemoryDocumentStore s;
  ASSERT_TRUE(s.put(1, Doc({{"a", I(1)}})));
  auto snap = s.snapshot().value();
  auto writable = s.writable_snapshot().value();
  auto it = s.iter_all().value();
  ASSERT_TRUE(s.put(2, Doc({{"a", I(2)}})));
  ASSERT_TRUE(writable->delete_doc(1));
  EXPECT_EQ(snap->len().value(), 1u);
  EXPECT_EQ(it.remaining(), 1u);
  EXPECT_EQ(s.len().value(), 2u);
  EXPECT_TRUE(writable->is_empty().value());
}

TEST(EvalPathInDocument, WalksFieldsIndexesAndListsOfMaps) {
  const auto doc = Doc({{"a", L({M({{"b", I(1)}}), I(2), M({{"c", I(3)}}), M({{"b", L({I(4)})}})})},
                        {"e", L({})},
                        {"n", I(7)}});
  struct Case {
    std::vector<PathSegment> path;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {{}, "none"},
      {{PathSegment::at(0)}, "none"},
      {{PathSegment::field("a"), PathSegment::field("b")}, "List([Int(1), List([Int(4)])])"},
      {{PathSegment::field("a"), PathSegment::at(4)}, "none"},
      {{PathSegment::field("a"), PathSegment::at(3), PathSegment::field("b")}, "List([Int(4)])"},
      {{PathSegment::field("e"), PathSegment::field("b")}, "List([])"},
      {{PathSegment::field("n"), PathSegment::field("b")}, "none"},
      {{PathSegment::field("n")}, "Int(7)"},
  };
  for (const auto& c : cases) {
    auto v = document_store::eval_path_in_document(doc, c.path);
    EXPECT_EQ(v ? to_debug_string(*v) : "none", c.expected);
  }
}

std::vector<DocId> ids_of(const BTreeIndex& index, const Predicate& p) {
  std::vector<DocId> out;
  const auto postings = index.scan(p);
  for (const auto& e : postings.entries()) out.push_back(e.doc_id);
  return out;
}

TEST(BTreeIndex, AnswersPredicatesInTheValueOrder) {
  BTreeIndex index("f");
  index.insert(5, I(1));
  index.insert(6, F(1.0));
  index.insert(4, I(3));
  index.insert(2, I(3));
  index.insert(3, S("a"));
  index.insert(3, S("a"));
  EXPECT_EQ(index.entries().size(), 3u);
  EXPECT_EQ(index.entries().begin()->first.kind(), zoq_core::types::value::ValueKind::Int);
  zoq_core::predicate::ValueSet set{I(1), I(3), I(9)};
  EXPECT_EQ(ids_of(index, {Predicate::InSet{set}}), (std::vector<DocId>{2, 4, 5, 6}));
  EXPECT_EQ(index.estimate_cardinality({Predicate::InSet{set}}), 4u);
  EXPECT_EQ(ids_of(index, {Predicate::NotEquals{I(3)}}), (std::vector<DocId>{3, 5, 6}));
  EXPECT_EQ(ids_of(index, {Predicate::GreaterThan{I(1)}}), (std::vector<DocId>{2, 3, 4}));
  EXPECT_TRUE(ids_of(index, {Predicate::IsNull{}}).empty());
  EXPECT_EQ(index.estimate_cardinality({Predicate::IsNull{}}), 0u);
  EXPECT_TRUE(ids_of(index, {Predicate::Between{I(9), I(2)}}).empty());
  index.remove(3, S("a"));
  index.remove(7, I(1));
  EXPECT_TRUE(ids_of(index, {Predicate::Equals{S("a")}}).empty());
  EXPECT_EQ(index.entries().size(), 2u);
}

TEST(BTreeIndex, SortAndDedupTakesBothPaths) {
  EXPECT_EQ(sort_and_dedup_doc_ids({7, 3, 7, 5}), (std::vector<DocId>{3, 5, 7}));
  EXPECT_EQ(sort_and_dedup_doc_ids({1000, 0}), (std::vector<DocId>{0, 1000}));
  const DocId top = ~DocId{0};
  EXPECT_EQ(sort_and_dedup_doc_ids({top, 0, top}), (std::vector<DocId>{0, top}));
  EXPECT_EQ(sort_and_dedup_doc_ids({130, 64, 1, 63, 129}), (std::vector<DocId>{1, 63, 64, 129, 130}));
}

TEST(DocumentBatching, BuildsFixedWidthBatches) {
  using namespace sqlite::document_store::batching;
  EXPECT_EQ(sorted_unique_doc_ids(std::vector<std::uint64_t>{5, 3, 5, 1}).value(), (std::vector<std::uint64_t>{1, 3, 5}));
  auto text = doc_id_in_placeholders(2, 256).value();
  EXPECT_TRUE(text.starts_with("?2,?3,"));
  EXPECT_TRUE(text.ends_with(",?257"));
  EXPECT_EQ(doc_id_in_placeholders(7, 1).value(), "?7");
  EXPECT_EQ(doc_id_in_placeholders(7, 0).value(), "");
  EXPECT_EQ(doc_id_in_placeholders(~std::uint64_t{0}, 2).error().display(),
            "storage backend error: document-id parameter index overflow");
  const BindValue prefix[] = {BindValue(std::string("t"))};
  auto values = chunk_bind_values(prefix, std::vector<std::uint64_t>{10, 11}).value();
  ASSERT_EQ(values.size(), 257u);
  EXPECT_EQ(std::get<std::int64_t>(values[1]), 10);
  EXPECT_EQ(std::get<std::int64_t>(values[256]), 11);
  EXPECT_EQ(std::get<std::int64_t>(chunk_bind_values(prefix, {}).value()[256]), 0);
  EXPECT_EQ(chunk_bind_values(prefix, std::vector<std::uint64_t>{std::uint64_t{1} << 63}).error().display(),
            "storage backend error: document id 9223372036854775808 exceeds SQLite INTEGER");
}

}  // namespace
}  // namespace zoq_storage::testing
