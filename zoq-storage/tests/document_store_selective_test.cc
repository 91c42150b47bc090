// Field-selective reads against the whole-document read: every requested member must come
// back exactly (kind, bits) as the whole read gives it, whatever the other members hold.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "document_store_test_support.h"
#include "zoq-core/types/decimal.h"
#include "zoq-core/types/temporal.h"

namespace zoq_storage::testing {
namespace {

using zoq_storage::document_store::DocId;
using zoq_storage::document_store::Document;
using zoq_storage::sqlite::document_store::SQLiteDocumentStore;
using TemporalValue = zoq_core::types::temporal::TemporalValue;

using DocumentStoreSelectiveTest = DocumentStoreFixture;

std::string debug(const Value& v) { return to_debug_string(v); }

// The whole document cut down to `fields`, as the selective reads must return it.
Document whole_cut(const SQLiteDocumentStore& s, DocId id, const std::vector<std::string>& fields) {
  auto doc = s.get(id);
  EXPECT_TRUE(doc) << doc.error().display();
  if (!doc || !*doc) return {};
  Document out;
  for (const auto& f : fields) {
    if (auto it = (*doc)->find(f); it != (*doc)->end()) out.insert_or_assign(f, it->second);
  }
  return out;
}

// Every selective read of one document against the whole read.
void expect_selective_matches_whole(const SQLiteDocumentStore& s, DocId id, const std::vector<std::string>& fields,
                                    const std::string& label) {
  SCOPED_TRACE(label);
  const Document want = whole_cut(s, id, fields);

  auto point = s.get_selected(id, fields);
  ASSERT_TRUE(point) << point.error().display();
  ASSERT_TRUE(*point);
  EXPECT_TRUE(same_value(Value::map(**point), Value::map(want))) << debug(Value::map(**point));

  auto multi = s.get_fields_multi(std::vector<DocId>{id}, fields);
  ASSERT_TRUE(multi) << multi.error().display();
  ASSERT_EQ(multi->count(id), 1u);
  auto scanned = s.scan_fields(id == 0 ? std::nullopt : std::optional<DocId>(id - 1), 1, fields);
  ASSERT_TRUE(scanned) << scanned.error().display();
  ASSERT_EQ(scanned->size(), 1u);
  EXPECT_EQ(scanned->front().first, id);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    auto it = want.find(fields[i]);
    const Value expected = it == want.end() ? Value::null() : it->second;
    EXPECT_TRUE(same_value(multi->at(id)[i], expected)) << fields[i] << ": " << debug(multi->at(id)[i]);
    EXPECT_TRUE(same_value(scanned->front().second[i], expected)) << fields[i];
    auto bulk = s.get_fields_bulk(std::vector<DocId>{id}, fields[i]);
    ASSERT_TRUE(bulk) << bulk.error().display();
    EXPECT_TRUE(same_value(bulk->at(id), expected)) << fields[i];
  }
}

// Typed values of every kind, each beside wide neighbours the read has to pass over.
TEST_F(DocumentStoreSelectiveTest, TypedValuesReadExactlyAsTheWholeRead) {
  using zoq_core::types::decimal::DecimalValue;
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<std::pair<std::string, Value>> cases = {
      {"int max", I(std::numeric_limits<std::int64_t>::max())},
      {"int min", I(std::numeric_limits<std::int64_t>::min())},
      {"float 0.1", F(0.1)},
      {"float 17 digits", F(1.2345678901234567)},
      {"negative zero", F(-0.0)},
      {"subnormal", F(5e-324)},
      {"u64 max as float", F(18446744073709551615.0)},
      {"infinity", F(inf)},
      {"minus infinity", F(-inf)},
      {"nan", F(std::nan(""))},
      {"decimal", Value::decimal(*DecimalValue::parse("12345678901234567890.123"))},
      {"negative decimal", Value::decimal(*DecimalValue::parse("-0.000000000000000000001"))},
      {"date", Value::temporal(TemporalValue::date(-719162))},
      {"time tz", Value::temporal(TemporalValue::time_tz(1, -330))},
      {"interval", Value::temporal(TemporalValue::interval(1, -2, 3))},
      {"string with escapes", S("q\xc3\xa9\"\\\n\t\x01")},
      {"empty string", S("")},
      {"bool", Value::boolean(false)},
      {"bytes", B({0, 1, 255})},
      {"empty bytes", B({})},
      {"empty list", L({})},
      {"list of small ints reads as bytes", L({I(1), I(2)})},
      {"mixed list", L({F(0.30000000000000004), S("a"), Value::null(), L({I(300)})})},
      {"float list blob", float_list(40)},
      {"float matrix blob", float_matrix(4, 8)},
      {"list holding infinity", L({F(inf), I(1000)})},
      {"map", M({{"k", F(2.5e-8)}, {"n", M({{"d", Value::temporal(TemporalValue::date(3))}})}})},
      {"map with a tag member", M({{"$zoq_type", S("date")}, {"v", I(1)}})},
  };
  auto s = store();
  DocId id = 1;
  for (const auto& [label, value] : cases) {
    // Neighbours of every shape on both sides of the target, so skipping is exercised.
    Document doc = Doc({{"a_before", M({{"x", L({I(1), S("}]"), F(inf)})}})},
                        {"b_bytes", B({9, 9})},
                        {"target", value},
                        {"z_after", S("{\"target\": 1}")}});
    ASSERT_TRUE(s.put(id, doc)) << label;
    expect_selective_matches_whole(s, id, {"target"}, label);
    expect_selective_matches_whole(s, id, {"z_after", "target", "missing", "b_bytes"}, label + " (several)");
    ++id;
  }
}

// Bodies the writer would not produce today but a file may hold: numbers beyond 64 bits,
// repeated members, escaped member names, a tagged temporal written inline.
TEST_F(DocumentStoreSelectiveTest, StoredBodiesOfEveryShapeReadAsTheWholeRead) {
  const std::vector<std::pair<std::string, std::string>> bodies = {
      {"beyond u64", R"({"a":[1,{"b":2}],"f":123456789012345678901234567890,"g":1})"},
      {"beyond i64", R"({"f":9223372036854775808,"g":-9223372036854775809})"},
      {"exponent", R"({"f":1.5e300,"g":-2E-300})"},
      {"repeated member", R"({"f":1,"g":{"f":3},"f":"last"})"},
      {"escaped names", R"({"\u0066":"escaped f","g\"":2,"\u00e9":3})"},
      {"inline date", R"({"f":{"$zoq_type":"date","days":12},"g":null})"},
      {"nested tag", R"({"f":[{"$zoq_type":"date","days":12}],"g":true})"},
      {"whitespace", " {\n \"f\" :\t[ 1 , 2.5 ] ,\"g\" : \"x\" } "},
      {"empty", "{}"},
  };
  auto s = store();
  DocId id = 1;
  for (const auto& [label, body] : bodies) {
    ASSERT_TRUE(exec(db(), fmt::format("INSERT INTO _documents (table_name, doc_id, body) VALUES ('public.t', {}, '{}')",
                                       id, body)))
        << label;
    expect_selective_matches_whole(s, id, {"f", "g", "g\"", "\xc3\xa9"}, label);
    ++id;
  }
  auto repeated = s.get_selected(4, std::vector<std::string>{"f"});
  ASSERT_TRUE(repeated && *repeated);
  EXPECT_TRUE(same_value((*repeated)->at("f"), S("last")));
}

// A body the whole read refuses for its syntax or shape is refused by the selective reads
// with the same error, even when the fault sits in a member they would skip.
TEST_F(DocumentStoreSelectiveTest, MalformedBodiesFailAsTheWholeRead) {
  const std::vector<std::pair<std::string, std::string>> bodies = {
      {"syntax in a skipped member", R"({"a":[1,,2],"f":1})"},
      {"truncated", R"({"f":1,"a":[)"},
      {"trailing text", R"({"f":1} x)"},
      {"not an object", R"([1,2])"},
  };
  auto s = store();
  DocId id = 1;
  for (const auto& [label, body] : bodies) {
    SCOPED_TRACE(label);
    ASSERT_TRUE(exec(db(), fmt::format("INSERT INTO _documents (table_name, doc_id, body) VALUES ('public.t', {}, '{}')",
                                       id, body)));
    const auto whole = outcome(s.get(id));
    ASSERT_NE(whole, "ok");
    const std::vector<std::string> fields = {"f"};
    EXPECT_EQ(outcome(s.get_selected(id, fields)), whole);
    EXPECT_EQ(outcome(s.get_fields_multi(std::vector<DocId>{id}, fields)), whole);
    EXPECT_EQ(outcome(s.scan_fields(id - 1, 1, fields)), whole);
    ASSERT_TRUE(exec(db(), fmt::format("DELETE FROM _documents WHERE doc_id = {}", id)));
    ++id;
  }
}

// A member whose number no double holds fails the reads that need it, with the whole read's
// error, and only those: the others pass over it without building it.
TEST_F(DocumentStoreSelectiveTest, AnUndecodableMemberFailsOnlyTheReadsThatNeedIt) {
  auto s = store();
  ASSERT_TRUE(exec(db(), R"(INSERT INTO _documents (table_name, doc_id, body) VALUES ('public.t', 1, '{"a":[1e400],"f":1}'))"));
  const auto whole = outcome(s.get(1));
  ASSERT_NE(whole, "ok");
  EXPECT_EQ(outcome(s.get_selected(1, std::vector<std::string>{"a"})), whole);
  EXPECT_EQ(outcome(s.get_fields_multi(std::vector<DocId>{1}, std::vector<std::string>{"f", "a"})), whole);
  auto f = s.get_selected(1, std::vector<std::string>{"f"});
  ASSERT_TRUE(f && *f) << outcome(f);
  EXPECT_TRUE(same_value(Value::map(**f), M({{"f", I(1)}})));
}

// Id lists of every shape (a few ids, a dense span with gaps, a sparse spread, most of the
// table, repeats and ids that do not exist) read the same fields as the whole reads.
TEST_F(DocumentStoreSelectiveTest, IdListsOfEveryShapeReadTheRequestedRows) {
  auto s = store();
  for (DocId id = 1; id <= 900; ++id) {
    if (id % 7 == 0) continue;  // holes
    ASSERT_TRUE(s.put(id, Doc({{"n", I(static_cast<std::int64_t>(id))},
                               {"s", S(fmt::format("row {}", id))},
                               {"v", id % 5 == 0 ? float_list(32) : F(static_cast<double>(id) / 3)}})));
  }
  auto ids_from = [](DocId first, DocId last, DocId step) {
    std::vector<DocId> out;
    for (DocId id = first; id <= last; id += step) out.push_back(id);
    return out;
  };
  std::vector<std::pair<std::string, std::vector<DocId>>> shapes = {
      {"one", {42}},
      {"a few, unordered, repeated", {30, 5, 30, 7, 1000}},
      {"dense span", ids_from(100, 400, 1)},
      {"sparse under a batch", ids_from(1, 900, 5)},
      {"sparse over a batch", ids_from(1, 900, 3)},
      {"half the table and a far id", ids_from(1, 900, 2)},
      {"whole table and beyond", ids_from(0, 950, 1)},
  };
  shapes[shapes.size() - 2].second.push_back(5000);
  shapes.back().second.push_back(3);
  const std::vector<std::string> fields = {"v", "n", "missing"};
  for (const auto& [label, ids] : shapes) {
    SCOPED_TRACE(label);
    auto whole = s.get_many(ids);
    ASSERT_TRUE(whole) << whole.error().display();
    auto picked = s.get_fields_multi(ids, fields);
    ASSERT_TRUE(picked) << picked.error().display();
    ASSERT_EQ(picked->size(), whole->size());
    for (const auto& [id, doc] : *whole) {
      ASSERT_TRUE(picked->contains(id)) << id;
      const auto& values = picked->at(id);
      EXPECT_TRUE(same_value(values[0], doc.at("v"))) << id;
      EXPECT_TRUE(same_value(values[1], doc.at("n"))) << id;
      EXPECT_TRUE(values[2].is_null()) << id;
    }
  }
}

// The selective scan walks the table in id order in pages, like the id cursor.
TEST_F(DocumentStoreSelectiveTest, ScanPagesFollowTheIdCursor) {
  auto s = store();
  for (DocId id : {9, 2, 5, 20, 11}) ASSERT_TRUE(s.put(id, Doc({{"n", I(static_cast<std::int64_t>(id))}})));
  std::vector<DocId> seen;
  std::optional<DocId> after;
  for (;;) {
    auto page = s.scan_fields(after, 2, std::vector<std::string>{"n"});
    ASSERT_TRUE(page) << page.error().display();
    if (page->empty()) break;
    EXPECT_LE(page->size(), 2u);
    for (const auto& [id, values] : *page) {
      seen.push_back(id);
      EXPECT_TRUE(same_value(values.at(0), I(static_cast<std::int64_t>(id))));
    }
    after = page->back().first;
  }
  EXPECT_EQ(seen, (std::vector<DocId>{2, 5, 9, 11, 20}));
  auto bare = s.scan_fields(std::nullopt, 10, {});
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->size(), 5u);
  EXPECT_EQ(outcome(s.scan_fields(DocId{1} << 63, 1, {})),
            "storage backend error: document id 9223372036854775808 exceeds SQLite INTEGER");
  auto missing = s.get_selected(3, std::vector<std::string>{"n"});
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);
}

}  // namespace
}  // namespace zoq_storage::testing
