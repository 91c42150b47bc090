#include <gtest/gtest.h>

#include <cmath>

#include "document_store_test_support.h"
#include "zoq-storage/btree_index_value.h"
#include "zoq-storage/sqlite_btree_index_store.h"

namespace zoq_storage::testing {
namespace {

using sqlite::btree_index::decode_value;
using sqlite::btree_index::encode_value;
using sqlite::btree_index::IndexEntries;
using sqlite::btree_index::SQLiteBTreeIndexStore;

TEST(BTreeIndexValueJson, WritesTheExactForm) {
  const std::vector<std::pair<Value, std::string>> cases = {
      {F(1.5), R"({"type":"Float","value":4609434218613702656})"},
      {F(-0.0), R"({"type":"Float","value":9223372036854775808})"},
      {F(INFINITY), R"({"type":"Float","value":9218868437227405312})"},
      {Value::null(), R"({"type":"Null"})"},
      {I(-42), R"({"type":"Int","value":-42})"},
      {B({0, 255}), R"({"type":"Bytes","value":[0,255]})"},
      {L({I(7), Value::null()}), R"({"type":"List","value":[{"type":"Int","value":7},{"type":"Null"}]})"},
      {M({{"b", Value::boolean(false)}, {"a", S("x")}}),
       R"({"type":"Map","value":{"a":{"type":"Str","value":"x"},"b":{"type":"Bool","value":false}}})"},
  };
  for (const auto& [value, json] : cases) {
    EXPECT_EQ(encode_value(value).value(), json);
    auto back = decode_value(json);
    ASSERT_TRUE(back) << json;
    EXPECT_TRUE(same_value(*back, value)) << json;
  }
}

TEST(BTreeIndexValueJson, ReadsTheAcceptedShapesAndRefusesTheRest) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"type":"Null","value":null})", "Null"},
      {R"({"value":null,"type":"Null"})", "Null"},
      {R"(["Null",null])", "Null"},
      {R"({"value":7,"type":"Int"})", "Int(7)"},
      {R"({"type":"Int","value":7,"note":"x"})", "Int(7)"},
      {R"(["Int",7])", "Int(7)"},
      {R"({"type":"Bool","value":true}   )", "Bool(true)"},
      {R"({"type":"Map","value":{"k":{"type":"Int","value":1},"k":{"type":"Int","value":2}}})", "Map({\"k\": Int(2)})"},
      {R"({"type":"Null","value":1})", "error"},
      {R"(["Null"])", "error"},
      {R"({"type":"Int"})", "error: missing field `value`"},
      {R"({"type":"int","value":7})", "error: unknown variant"},
      {R"({"type":"Int","value":7,"type":"Int"})", "error: duplicate field `type`"},
      {R"({"type":"Float","value":1.5})", "error"},
      {R"({"type":"Float","value":-1})", "error"},
      {R"({"type":"Bytes","value":[256]})", "error"},
      {R"({"type":"Bool","value":true}x)", "error: trailing characters"},
  };
  for (const auto& [json, expected] : cases) {
    auto v = decode_value(json);
    if (expected.starts_with("error")) {
      ASSERT_FALSE(v) << json;
      EXPECT_NE(v.error().display().find(expected.substr(expected.size() > 5 ? 7 : 5)), std::string::npos)
          << json << " -> " << v.error().display();
    } else {
      ASSERT_TRUE(v) << json << ": " << v.error().display();
      EXPECT_EQ(to_debug_string(*v), expected) << json;
    }
  }
  auto nan = decode_value(R"({"type":"Float","value":18446744073709551615})");
  ASSERT_TRUE(nan);
  EXPECT_TRUE(std::isnan(nan->as_float()));
  Value deep = I(1);
  for (int i = 0; i < 63; ++i) deep = L({std::move(deep)});
  EXPECT_TRUE(decode_value(encode_value(deep).value()));
  EXPECT_FALSE(decode_value(encode_value(L({deep})).value()));
}

class BTreeIndexStoreTest : public DocumentStoreFixture {
 protected:
  void SetUp() override {
    DocumentStoreFixture::SetUp();
    auto s = store();
    for (std::uint64_t id = 1; id <= 9; ++id) ASSERT_TRUE(s.put(id, Doc({{"a", I(static_cast<std::int64_t>(id))}})));
  }
  SQLiteBTreeIndexStore idx() const { return SQLiteBTreeIndexStore(db()); }
  std::string loaded(const std::string& field) const {
    auto r = idx().load("public.t", field);
    if (!r) return r.error().display();
    if (!*r) return "absent";
    std::string out;
    for (const auto& [id, v] : **r) out += fmt::format("{}={} ", id, to_debug_string(v));
    return out;
  }
};

TEST_F(BTreeIndexStoreTest, RegistersFillsAndLoadsInIdOrder) {
  EXPECT_EQ(loaded("a"), "absent");
  ASSERT_TRUE(idx().replace_many("public.t", {{"a", {}}}));
  EXPECT_EQ(loaded("a"), "");
  EXPECT_EQ(idx().fields("public.t").value(), std::vector<std::string>{"a"});
  ASSERT_TRUE(idx().replace_many("public.t", {{"a", {{5, I(5)}, {1, F(-0.0)}, {3, S("x")}}}}));
  EXPECT_EQ(loaded("a"), "1=Float(-0.0) 3=Str(\"x\") 5=Int(5) ");
  ASSERT_TRUE(idx().replace_many("public.t", {{"a", {{2, I(2)}}}}));
  EXPECT_EQ(loaded("a"), "2=Int(2) ");
}

TEST_F(BTreeIndexStoreTest, AFailedReplaceLeavesEveryIndexAsItWas) {
  ASSERT_TRUE(idx().replace_many("public.t", {{"a", {{1, I(1)}}}}));
  auto r = idx().replace_many("public.t", {{"a", {{2, I(2)}}}, {"b", {{3, I(3)}, {3, I(4)}}}});
  ASSERT_FALSE(r);
  EXPECT_EQ(loaded("a"), "1=Int(1) ");
  EXPECT_EQ(loaded("b"), "absent");
  auto orphan = idx().replace_many("public.t", {{"a", {{77, I(1)}}}});
  ASSERT_FALSE(orphan);
  EXPECT_NE(orphan.error().display().find("persistent B-tree entry has no backing document"), std::string::npos);
}

// A registered field that the written document no longer holds gets a Null entry: the old
// value's entry would otherwise stay behind as if the document still held it.
TEST_F(BTreeIndexStoreTest, WritesKeepEveryRegisteredIndexCurrent) {
  ASSERT_TRUE(idx().replace_many("public.t", {{"a", {{1, I(1)}, {2, I(2)}}}, {"c", {{1, S("old")}}}}));
  ASSERT_TRUE(idx().apply_write("public.t", 1, Doc({{"a", I(10)}, {"unindexed", I(1)}})));
  EXPECT_EQ(loaded("a"), "1=Int(10) 2=Int(2) ");
  EXPECT_EQ(loaded("c"), "1=Null ");
  ASSERT_TRUE(idx().apply_write("public.t", 2, Doc({{"a", Value::null()}})));
  EXPECT_EQ(loaded("a"), "1=Int(10) 2=Null ");
  ASSERT_TRUE(idx().apply_write("public.t", 1, std::nullopt));
  EXPECT_EQ(loaded("a"), "2=Null ");
  EXPECT_EQ(outcome(idx().apply_write("public.t", std::uint64_t{1} << 63, Doc({}))),
            "storage backend error: document id 9223372036854775808 does not fit in SQLite INTEGER");
  auto orphan = idx().apply_write("public.t", 50, Doc({{"a", I(1)}}));
  ASSERT_FALSE(orphan);
  EXPECT_EQ(loaded("a"), "2=Null ");
}

TEST_F(BTreeIndexStoreTest, RepairsDropsAndClears) {
  ASSERT_TRUE(exec(db(), "INSERT INTO _btree_index_repairs (table_name, field) VALUES ('public.t', 'a')"));
  ASSERT_TRUE(idx().repair("public.t", "a", {4, 9}, {{4, I(40)}, {5, I(5)}}));
  EXPECT_EQ(loaded("a"), "4=Int(40) 5=Int(5) ");
  EXPECT_EQ(idx().repairs().value().size(), 1u);
  ASSERT_TRUE(idx().clear_table("public.t"));
  EXPECT_EQ(loaded("a"), "");
  ASSERT_TRUE(idx().drop_index("public.t", "a"));
  EXPECT_EQ(loaded("a"), "absent");
  EXPECT_EQ(idx().repairs().value().size(), 1u);
  ASSERT_TRUE(idx().clear_repair("public.t", "a"));
  EXPECT_TRUE(idx().repairs().value().empty());
  ASSERT_TRUE(exec(db(), "PRAGMA foreign_keys = OFF; INSERT INTO _btree_indexes VALUES ('public.t', 'n');"
                         "INSERT INTO _documents VALUES ('public.t', -5, '{}');"
                         "INSERT INTO _btree_index_entries VALUES ('public.t', 'n', -5, '{\"type\":\"Null\"}');"
                         "PRAGMA foreign_keys = ON;"));
  EXPECT_EQ(loaded("n"), "storage backend error: invalid negative document id -5 in persisted B-tree index");
}

}  // namespace
}  // namespace zoq_storage::testing
