#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "document_store_test_support.h"
#include "zoq-core/types/decimal.h"
#include "zoq-storage/backend.h"

namespace zoq_storage::testing {
namespace {

using sqlite::document_store::sqlite_json_path;
using zoq_storage::document_store::DocId;
using zoq_storage::document_store::PathSegment;

constexpr DocId kTooBig = DocId{1} << 63;

std::string hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string blob_hex(const ManagedConnection& db, const std::string& field) {
  auto r = db.with([&](Connection& c) -> SQLiteResult<std::string> {
    auto stmt = c.prepare("SELECT bytes FROM _document_blobs WHERE table_name = 'public.t' AND doc_id = 1 AND field_name = ?1");
    if (!stmt) return std::unexpected(stmt.error());
    if (auto b = stmt->bind_all(field); !b) return std::unexpected(b.error());
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error());
    return *row ? stmt->read_blob(0) : std::string("<none>");
  });
  return r ? *r : r.error().display();
}

using DocumentStoreSQLiteTest = DocumentStoreFixture;

// Every encoding rule against its stored bytes: the body, and each blob payload.
TEST_F(DocumentStoreSQLiteTest, EncodingsMatchTheGoldenBodyAndBlobs) {
  auto s = store();
  ValueMap doc = Doc({{"b", B({0xde, 0xad})},
                      {"m", float_matrix(4, 8)},
                      {"n", I(5)},
                      {"s", S("x")},
                      {"t", L({I(7), B({1, 255}), F(1.0)})},
                      {"v", float_list(32)},
                      {"z", F(-0.0)},
                      {"i", F(std::numeric_limits<double>::infinity())},
                      {"e", Value::null()}});
  ASSERT_TRUE(s.put(1, doc));
  EXPECT_EQ(one(db(), "SELECT body FROM _documents WHERE doc_id = 1"), read_data_file("document_encodings/body.json"));
  EXPECT_EQ(hex(blob_hex(db(), "b")), read_data_file("document_encodings/document_blob.hex"));
  EXPECT_EQ(hex(blob_hex(db(), "m")), read_data_file("document_encodings/f64_tensor.hex"));
  EXPECT_EQ(hex(blob_hex(db(), "v")), read_data_file("document_encodings/f64_list.hex"));
  EXPECT_EQ(blob_hex(db(), "t"), read_data_file("document_encodings/typed_json_v1.json"));
  EXPECT_EQ(blob_hex(db(), "i"), read_data_file("document_encodings/typed_json_v1_infinity.json"));
  EXPECT_EQ(count("_document_blobs"), "5");

  auto back = s.get(1);
  ASSERT_TRUE(back && *back);
  doc.erase("e");
  EXPECT_TRUE(same_value(Value::map(**back), Value::map(doc))) << to_debug_string(Value::map(**back));
}

// A single field is read from its exact JSON text, never through a 15-digit rounding.
TEST_F(DocumentStoreSQLiteTest, FieldReadsAreExact) {
  const std::vector<Value> cases = {
      F(0.1),
      F(1.2345678901234567),
      F(-0.0),
      F(1e300),
      F(5e-324),
      F(9007199254740993.0),
      I(std::numeric_limits<std::int64_t>::max()),
      I(std::numeric_limits<std::int64_t>::min()),
      F(18446744073709551615.0),
      F(std::nan("")),
      F(-std::numeric_limits<double>::infinity()),
      S("q\xc3\xa9\"\\\n"),
      Value::boolean(true),
      Value::decimal(*zoq_core::types::decimal::DecimalValue::parse("12345678901234567890.123")),
      L({F(0.30000000000000004), S("a")}),
      M({{"k", F(2.5e-8)}}),
      L({}),
      B({}),
  };
  auto s = store();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    ASSERT_TRUE(s.put(i, Doc({{"f", cases[i]}}))) << i;
    auto v = s.get_field(i, "f");
    ASSERT_TRUE(v && *v) << i;
    EXPECT_TRUE(same_value(**v, cases[i])) << i << ": " << to_debug_string(**v);
    auto doc = s.get(i);
    ASSERT_TRUE(doc && *doc);
    EXPECT_TRUE(same_value((**doc).at("f"), cases[i])) << i;
  }
}

TEST(SqliteJsonPath, QuotesEveryNameSQLiteCouldMisread) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"title", "$.title"},     {"Title_2", "$.Title_2"}, {"_x1", "$._x1"},          {"2x", "$.\"2x\""},
      {"", "$.\"\""},           {"a b", "$.\"a b\""},     {"a.b", "$.\"a.b\""},      {"a\"b", "$.\"a\\u0022b\""},
      {"a\\b", "$.\"a\\\\b\""}, {"t\tx", "$.\"t\\u0009x\""}, {"\xc3\xa9", "$.\"\xc3\xa9\""},
  };
  for (const auto& [name, path] : cases) EXPECT_EQ(sqlite_json_path(name), path) << name;
}

// Names SQLite's path syntax cannot take as they are still read, patched and matched.
TEST_F(DocumentStoreSQLiteTest, AwkwardFieldNamesAreReadableAndPatchable) {
  auto s = store();
  const std::vector<std::string> names = {"a\"b", "\"", "a\\b", "a\"]b", "", "x.y", "t\tx", "$", "[0]"};
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto& name = names[i];
    ASSERT_TRUE(s.put(i, Doc({{name, I(1)}, {"other", I(2)}}))) << name;
    auto v = s.get_field(i, name);
    ASSERT_TRUE(v && *v) << name;
    EXPECT_TRUE(same_value(**v, I(1))) << name;
    auto found = s.find_doc_id_by_field(name, I(1));
    ASSERT_TRUE(found) << name;
    EXPECT_EQ(*found, std::optional<DocId>(i)) << name;
    ASSERT_TRUE(s.patch_fields(i, Doc({{name, S("p")}})));
    auto doc = s.get(i);
    ASSERT_TRUE(doc && *doc);
    EXPECT_EQ((**doc).size(), 2u) << name << " was added next to itself instead of replaced";
    EXPECT_TRUE(same_value((**doc).at(name), S("p"))) << name;
    ASSERT_TRUE(s.patch_fields(i, Doc({{name, Value::null()}})));
    auto gone = s.get_field(i, name);
    ASSERT_TRUE(gone);
    EXPECT_FALSE(*gone) << name;
    ASSERT_TRUE(s.delete_doc(i));
  }
}

// A failing statement in the middle of a write leaves the previous document whole, even
// outside a session transaction.
TEST_F(DocumentStoreSQLiteTest, OneWriteIsOneUnitOutsideATransaction) {
  auto s = store();
  ASSERT_TRUE(s.put(1, Doc({{"a", I(1)}, {"bytes", B({1, 2})}})));
  ASSERT_TRUE(exec(db(),
                   "CREATE TRIGGER fail_blob BEFORE INSERT ON _document_blobs WHEN NEW.field_name = 'boom' "
                   "BEGIN SELECT RAISE(ABORT, 'refused blob'); END"));
  auto put = s.put(1, Doc({{"a", I(2)}, {"bytes", B({9})}, {"boom", B({3})}}));
  ASSERT_FALSE(put);
  EXPECT_NE(put.error().display().find("refused blob"), std::string::npos);
  auto patch = s.patch_fields(1, Doc({{"a", I(3)}, {"boom", B({3})}}));
  ASSERT_FALSE(patch);
  auto doc = s.get(1);
  ASSERT_TRUE(doc && *doc);
  EXPECT_TRUE(same_value(Value::map(**doc), M({{"a", I(1)}, {"bytes", B({1, 2})}})));
  EXPECT_EQ(count("_document_blobs"), "1");
}

TEST_F(DocumentStoreSQLiteTest, IdsOfTheTopHalfAreRefusedBeforeAnyStatement) {
  auto s = store();
  const std::string message = "storage backend error: document id 9223372036854775808 exceeds SQLite INTEGER";
  EXPECT_EQ(outcome(s.put(kTooBig, Doc({{"a", I(1)}}))), message);
  EXPECT_EQ(outcome(s.get(kTooBig)), message);
  EXPECT_EQ(outcome(s.contains_doc_id(kTooBig)), message);
  EXPECT_EQ(outcome(s.delete_doc(kTooBig)), message);
  EXPECT_EQ(outcome(s.patch_fields(kTooBig, Doc({{"a", I(1)}}))), message);
  EXPECT_EQ(outcome(s.get_field(kTooBig, "a")), message);
  EXPECT_EQ(outcome(s.eval_path(kTooBig, std::vector{PathSegment::field("a")})), message);
  EXPECT_EQ(outcome(s.next_doc_id(kTooBig)), message);
  EXPECT_EQ(outcome(s.patch_fields(kTooBig, {})), "ok");
  EXPECT_EQ(outcome(s.next_doc_ids(kTooBig, 0)), "ok");
  EXPECT_EQ(outcome(s.next_doc_ids(std::nullopt, static_cast<std::size_t>(kTooBig))),
            "storage backend error: document cursor limit 9223372036854775808 is outside SQLite's integer range");
  EXPECT_EQ(outcome(s.put(kTooBig - 1, Doc({{"a", I(1)}}))), "ok");
  EXPECT_EQ(s.max_doc_id().value(), kTooBig - 1);
  EXPECT_EQ(outcome(s.writable_snapshot()), "writable document-store snapshots are not supported by this backend");
}

TEST_F(DocumentStoreSQLiteTest, NegativeStoredIdsAreReportedNotConverted) {
  ASSERT_TRUE(exec(db(), "INSERT INTO _documents (table_name, doc_id, body) VALUES ('public.t', -5, '{}')"));
  auto s = store();
  const std::string message = "storage backend error: negative SQLite document id -5 is invalid";
  EXPECT_EQ(outcome(s.doc_ids()), message);
  EXPECT_EQ(outcome(s.next_doc_id(std::nullopt)), message);
  EXPECT_EQ(outcome(s.get_many(std::vector<DocId>{1})), "ok");
}

TEST_F(DocumentStoreSQLiteTest, RowsAreReplacedWholeAndTablesStayApart) {
  auto s = store();
  auto other = store("public.other");
  ASSERT_TRUE(s.put(1, Doc({{"a", I(1)}, {"b", B({1})}})));
  ASSERT_TRUE(other.put(1, Doc({{"b", B({2})}})));
  ASSERT_TRUE(s.put(1, Doc({{"a", Value::null()}, {"c", I(3)}})));
  EXPECT_EQ(one(db(), "SELECT body FROM _documents WHERE table_name = 'public.t'"), "{\"c\":3}");
  EXPECT_EQ(count("_document_blobs", "table_name = 'public.t'"), "0");
  ASSERT_TRUE(s.put(2, Doc({{"a", Value::null()}})));
  EXPECT_EQ(one(db(), "SELECT body FROM _documents WHERE table_name = 'public.t' AND doc_id = 2"), "{}");
  ASSERT_TRUE(s.clear());
  EXPECT_TRUE(s.is_empty().value());
  EXPECT_EQ(other.len().value(), 1u);
  EXPECT_EQ(count("_document_blobs", "table_name = 'public.other'"), "1");
}

TEST_F(DocumentStoreSQLiteTest, CursorsWalkIdsInNumericOrder) {
  auto s = store();
  for (DocId id : {30, 3, 11, 20, 10}) ASSERT_TRUE(s.put(id, Doc({{"a", I(1)}})));
  EXPECT_EQ(s.doc_ids().value(), (std::vector<DocId>{3, 10, 11, 20, 30}));
  EXPECT_EQ(s.next_doc_ids(10, 2).value(), (std::vector<DocId>{11, 20}));
  EXPECT_EQ(s.next_doc_ids(std::nullopt, 2).value(), (std::vector<DocId>{3, 10}));
  EXPECT_EQ(s.next_doc_id(30).value(), std::nullopt);
  EXPECT_EQ(s.next_doc_id(std::nullopt).value(), std::optional<DocId>(3));
  EXPECT_EQ(s.max_doc_id().value(), 30u);
  EXPECT_EQ(store("public.empty").max_doc_id().value(), 0u);
  EXPECT_EQ(store("public.empty").next_doc_id(std::nullopt).value(), std::nullopt);
}

TEST_F(DocumentStoreSQLiteTest, PatchesEditSingleFieldsAndTheirBlobs) {
  auto s = store();
  EXPECT_TRUE(s.patch_fields(1, {}).value());
  EXPECT_FALSE(s.patch_fields(1, Doc({{"a", I(1)}})).value());
  EXPECT_EQ(count("_documents"), "0");
  ASSERT_TRUE(s.put(1, Doc({{"a", I(1)}, {"v", float_list(40)}})));
  ASSERT_TRUE(s.patch_fields(1, Doc({{"b", B({7})}, {"v", I(4)}})).value());
  EXPECT_EQ(count("_document_blobs"), "1");
  EXPECT_EQ(one(db(), "SELECT field_name FROM _document_blobs"), "b");
  ASSERT_TRUE(s.patch_fields(1, Doc({{"b", Value::null()}, {"a", F(std::nan(""))}})).value());
  EXPECT_EQ(one(db(), "SELECT field_name FROM _document_blobs"), "a");
  auto doc = s.get(1);
  ASSERT_TRUE(doc && *doc);
  EXPECT_TRUE(same_value(Value::map(**doc), M({{"a", F(std::nan(""))}, {"v", I(4)}})));
}

// Lookups follow SQLite's comparison for the scalar kinds and engine equality otherwise.
TEST_F(DocumentStoreSQLiteTest, FieldLookupsMatchByKind) {
  auto s = store();
  ASSERT_TRUE(exec(db(), "INSERT INTO _documents (table_name, doc_id, body) VALUES "
                         "('public.t', 1, '{\"n\":1.0}'), ('public.t', 2, '{\"n\":true}'), "
                         "('public.t', 3, '{\"n\":2}'), ('public.t', 4, '{\"n\":5}'), ('public.t', 5, '{\"n\":null}'), "
                         "('public.t', 6, '{\"n\":{\"a\":1}}'), ('public.t', 7, '{}')"));
  ASSERT_TRUE(s.put(8, Doc({{"n", F(std::nan(""))}})));
  ASSERT_TRUE(s.put(9, Doc({{"n", M({{"$zoq_type", S("date")}, {"days", I(3)}})}})));
  struct Case {
    Value value;
    std::optional<DocId> expected;
  };
  const std::vector<Case> cases = {
      {I(1), 1},
      {F(2.0), 3},
      {S("5"), std::nullopt},
      {Value::boolean(true), 2},
      {Value::null(), 5},
      {S("{\"a\":1}"), std::nullopt},
      {M({{"a", I(1)}}), 6},
      {F(std::nan("")), 8},
      {M({{"$zoq_type", S("date")}, {"days", I(3)}}), 9},
  };
  for (const auto& c : cases) {
    auto found = s.find_doc_id_by_field("n", c.value);
    ASSERT_TRUE(found) << to_debug_string(c.value) << found.error().display();
    EXPECT_EQ(*found, c.expected) << to_debug_string(c.value);
  }
  const std::vector<std::string> names = {"n"};
  EXPECT_EQ(s.find_doc_id_by_fields(names, std::vector<Value>{Value::null()}).value(), std::optional<DocId>(5));
  EXPECT_EQ(s.find_doc_id_by_fields(std::vector<std::string>{"missing"}, std::vector<Value>{Value::null()}).value(),
            std::optional<DocId>(1));
  EXPECT_EQ(s.find_doc_id_by_fields(names, std::vector<Value>{}).value(), std::nullopt);
  EXPECT_TRUE(s.has_value("n", I(2)).value());
  EXPECT_FALSE(store("public.empty").has_value("n", I(2)).value());
  auto f = s.get_field(2, "n");
  ASSERT_TRUE(f && *f);
  EXPECT_TRUE(same_value(**f, Value::boolean(true)));
  EXPECT_TRUE(same_value(*s.get_field(5, "n").value(), Value::null()));
  EXPECT_EQ(s.get_field(7, "n").value(), std::nullopt);
  EXPECT_EQ(s.get_field(99, "n").value(), std::nullopt);
}

TEST_F(DocumentStoreSQLiteTest, ValuesTooDeepToReadBackAreRefused) {
  auto s = store();
  Value deep = I(1);
  for (int i = 0; i < 63; ++i) deep = L({std::move(deep)});
  ASSERT_TRUE(s.put(1, Doc({{"d", deep}})));
  auto back = s.get_field(1, "d");
  ASSERT_TRUE(back && *back) << back.error().display();
  EXPECT_TRUE(same_value(**back, deep));
  Value deeper = L({deep});
  auto refused = s.put(2, Doc({{"d", deeper}}));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().sqlite_error->kind, sqlite::connection::SQLiteErrorKind::Serialization);
  EXPECT_FALSE(s.contains_doc_id(2).value());
}

TEST_F(DocumentStoreSQLiteTest, BulkReadsAgreeAcrossBothReadPlans) {
  auto s = store();
  for (DocId id = 1; id <= 500; ++id) {
    ASSERT_TRUE(s.put(id, Doc({{"a", I(static_cast<std::int64_t>(id))}, {"b", B({static_cast<std::uint8_t>(id)})}})));
  }
  // 300 of 500 ids: the table scan; 300 of 1,000 after more rows: batches of 256 and 44.
  for (int round = 0; round < 2; ++round) {
    std::vector<DocId> ids;
    for (DocId id = 300; id >= 1; --id) ids.push_back(id * (round + 1));
    ids.push_back(ids.front());
    auto many = s.get_many(ids);
    ASSERT_TRUE(many) << many.error().display();
    EXPECT_EQ(many->size(), 300u);
    auto fields = s.get_fields_multi(ids, std::vector<std::string>{"b", "missing", "a"});
    ASSERT_TRUE(fields);
    ASSERT_EQ(fields->count(200), 1u);
    EXPECT_TRUE(same_value(fields->at(200)[0], B({200})));
    EXPECT_TRUE(same_value(fields->at(200)[1], Value::null()));
    EXPECT_TRUE(same_value(fields->at(200)[2], I(200)));
    auto bulk = s.get_fields_bulk(ids, "a");
    ASSERT_TRUE(bulk);
    EXPECT_EQ(bulk->size(), 300u);
    if (round == 1) {
      EXPECT_TRUE(same_value(bulk->at(600), Value::null()));
    }
    if (round == 0) {
      for (DocId id = 501; id <= 1000; ++id) ASSERT_TRUE(s.put(id, Doc({{"c", I(1)}})));
    }
  }
  EXPECT_EQ(outcome(s.get_many(std::vector<DocId>{1, kTooBig})),
            "storage backend error: document id 9223372036854775808 exceeds SQLite INTEGER");
  EXPECT_TRUE(s.get_fields_multi(std::vector<DocId>{1}, std::vector<std::string>{}).value().empty());
  EXPECT_TRUE(s.get_many(std::vector<DocId>{}).value().empty());
}

TEST_F(DocumentStoreSQLiteTest, VisitorsSeeRequestedIdsInOrderAndStopWhenAsked) {
  auto s = store();
  ASSERT_TRUE(s.put(3, Doc({{"a", I(3)}})));
  ASSERT_TRUE(s.put(5, Doc({{"a", I(5)}})));
  const std::vector<std::string> names = {"a"};
  std::vector<std::string> seen;
  ASSERT_TRUE(s.for_each_fields_multi_ref_with_presence(
      std::vector<DocId>{7, 3, 5, 5}, names, [&](DocId id, bool present, std::span<const Value* const> v) {
        seen.push_back(fmt::format("{}:{}:{}", id, present, to_debug_string(*v[0])));
        return true;
      }));
  EXPECT_EQ(seen, (std::vector<std::string>{"7:false:Null", "3:true:Int(3)", "5:true:Int(5)", "5:true:Int(5)"}));
  seen.clear();
  ASSERT_TRUE(s.for_each_fields_multi_ref_with_presence(
      std::vector<DocId>{7, 3}, std::vector<std::string>{}, [&](DocId id, bool present, std::span<const Value* const> v) {
        seen.push_back(fmt::format("{}:{}:{}", id, present, v.size()));
        return true;
      }));
  EXPECT_EQ(seen, (std::vector<std::string>{"7:false:0", "3:true:0"}));
  int calls = 0;
  ASSERT_TRUE(s.for_each_fields_multi(std::vector<DocId>{3, 5}, names, [&](DocId, std::vector<Value>) {
    ++calls;
    return false;
  }));
  EXPECT_EQ(calls, 1);
}

TEST_F(DocumentStoreSQLiteTest, SnapshotsAndIterationReadTheDatabase) {
  auto s = store();
  auto empty = s.iter_all();
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->remaining(), 0u);
  auto snap = s.snapshot().value();
  ASSERT_TRUE(s.put(2, Doc({{"a", I(2)}})));
  ASSERT_TRUE(s.put(1, Doc({{"a", L({M({{"sku", S("x")}}), M({{"sku", S("y")}})})}})));
  EXPECT_TRUE(snap->contains_doc_id(2).value());
  auto it = s.iter_all().value();
  EXPECT_EQ(it.next()->first, 1u);
  EXPECT_EQ(it.next()->first, 2u);
  EXPECT_FALSE(it.next());
  auto skus = s.eval_path(1, std::vector{PathSegment::field("a"), PathSegment::field("sku")});
  ASSERT_TRUE(skus && *skus);
  EXPECT_TRUE(same_value(**skus, L({S("x"), S("y")})));
}

TEST_F(DocumentStoreSQLiteTest, StoresHandedOutBeforeATransactionJoinIt) {
  backend::SQLiteStorageBackend backend(db());
  auto s = backend.document_store("public.t");
  ASSERT_TRUE(backend.begin_transaction());
  ASSERT_TRUE(s->put(1, Doc({{"a", I(1)}})));
  ASSERT_TRUE(backend.rollback_transaction());
  EXPECT_FALSE(s->contains_doc_id(1).value());
  ASSERT_TRUE(backend.begin_transaction());
  ASSERT_TRUE(s->put(1, Doc({{"a", I(1)}})));
  EXPECT_FALSE(s->put(kTooBig, {}));
  ASSERT_TRUE(s->put(2, Doc({{"a", I(1)}})));
  ASSERT_TRUE(backend.commit_transaction());
  EXPECT_EQ(s->len().value(), 2u);
}

}  // namespace
}  // namespace zoq_storage::testing
