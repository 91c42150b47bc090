// CREATE INDEX through Engine::sql: method and name checks, default names, the vector
// methods' options and columns, full-text fields, and the stored catalog row.
#include <gtest/gtest.h>

#include "sql_ddl_test_support.h"
#include "zoq-engine/sql/ddl/create_index.h"

namespace zoq_engine {
namespace {

using Value = zoq_core::types::value::Value;

class SqlCreateIndex : public testing::DdlTest {
 protected:
  void SetUp() override {
    DdlTest::SetUp();
    make_table("t", {{"a", integer()}, {"title", text()}, {"emb", vector(3)}}, {{Value::integer(1), Value::str("x"), Value::null()}});
  }
  std::vector<std::string> index_names() {
    std::vector<std::string> out;
    auto rows = engine->list_catalog_indexes();
    EXPECT_TRUE(rows);
    if (rows) {
      for (const auto& r : *rows) out.push_back(r.name);
    }
    return out;
  }
};

TEST_F(SqlCreateIndex, DefaultNamesCountUp) {
  // A default name is never "taken" by the statement itself: the same statement again makes
  // a second index.
  run("CREATE INDEX ON t (a)");
  run("CREATE INDEX ON t (a)");
  EXPECT_EQ(index_names(), (std::vector<std::string>{"t_a_idx", "t_a_idx_1"}));
}

TEST_F(SqlCreateIndex, MethodIsCheckedFirstThenTheName) {
  EXPECT_EQ(fail("CREATE INDEX IF NOT EXISTS i ON missing USING gist (x)"),
            "0A000 unsupported SQL feature: CREATE INDEX access method `gist` is not supported");
  run("CREATE INDEX i ON t (a)");
  EXPECT_EQ(fail("CREATE INDEX i ON t (a)"), "0A000 unsupported SQL feature: Index `i` already exists");
  // An existing name with IF NOT EXISTS ends the statement before the table is looked at.
  run("CREATE INDEX IF NOT EXISTS i ON missing USING hnsw (x) WITH (bogus = 1)");
}

TEST_F(SqlCreateIndex, BtreeRowIsStoredWithItsOptions) {
  run("CREATE INDEX by_a ON t (a) WITH (fillfactor = 70, \"Zeta\" = 'z', fillfactor = 80)");
  reopen();
  auto row = engine->catalog_index("by_a");
  ASSERT_TRUE(row && *row);
  EXPECT_EQ((*row)->index_type, "btree");
  EXPECT_EQ((*row)->table_name, "public.t");
  EXPECT_EQ((*row)->columns, R"(["a"])");
  EXPECT_EQ((*row)->parameters, R"({"Zeta":"z","fillfactor":"80"})");
}

TEST_F(SqlCreateIndex, GinDeclaresFullTextFieldsAndKeepsItsOptions) {
  make_table("docs", {{"title", text()}, {"body", text()}}, {});
  run("CREATE INDEX ft ON docs USING GIN (title, body) WITH (foo = 'bar')");
  auto fields = fts_fields("docs");
  std::sort(fields.begin(), fields.end());
  EXPECT_EQ(fields, (std::vector<std::string>{"body", "title"}));
  reopen();
  auto row = engine->catalog_index("ft");
  ASSERT_TRUE(row && *row);
  EXPECT_EQ((*row)->index_type, "gin");
  EXPECT_EQ((*row)->parameters, R"({"foo":"bar"})");
  fields = fts_fields("docs");
  std::sort(fields.begin(), fields.end());
  EXPECT_EQ(fields, (std::vector<std::string>{"body", "title"}));
}

TEST_F(SqlCreateIndex, GinWithAnUnknownAnalyzerFails) {
  auto error = fail("CREATE INDEX ft ON t USING gin (title) WITH (analyzer = 'no_such_analyzer', analyzer = 'x')");
  EXPECT_TRUE(error.starts_with("XX000 internal error: add_fts_field: ")) << error;
  EXPECT_NE(error.find("no_such_analyzer"), std::string::npos) << error;
}

TEST_F(SqlCreateIndex, VectorOptionErrorsInWrittenOrder) {
  struct Case {
    std::string with;
    std::string error;
  };
  const std::string store = "0A000 unsupported SQL feature: CREATE INDEX USING {}: the vector index store is not available in this build";
  const std::vector<Case> cases = {
      {"hnsw (emb) WITH (M = 8, m = 12)", "0A000 unsupported SQL feature: CREATE INDEX USING hnsw option `m` duplicates `m`"},
      {"hnsw (emb) WITH (ef_search = 8, \"EF-SEARCH\" = 9)",
       "0A000 unsupported SQL feature: CREATE INDEX USING hnsw option `EF-SEARCH` duplicates `ef_search`"},
      {"ivf (emb) WITH (nlist = 4, lists = 8)", "0A000 unsupported SQL feature: CREATE INDEX USING ivf option `lists` duplicates `nlist`"},
      {"ivf (emb) WITH (lists = 0)", "42804 type mismatch: CREATE INDEX USING ivf option `lists` must be a positive integer"},
      {"ivf (emb) WITH (probes = '4 ')", "42804 type mismatch: CREATE INDEX USING ivf option `probes` must be a positive integer"},
      {"ivf (emb) WITH (probes = '-4')", "42804 type mismatch: CREATE INDEX USING ivf option `probes` must be a positive integer"},
      {"ivf (emb) WITH (probes = '+')", "42804 type mismatch: CREATE INDEX USING ivf option `probes` must be a positive integer"},
      {"ivf (emb) WITH (lists = '99999999999999999999999')",
       "42804 type mismatch: CREATE INDEX USING ivf option `lists` must be a positive integer"},
      {"ivf (emb) WITH (\"min-train\" = 4)", "0A000 unsupported SQL feature: CREATE INDEX USING ivf option `min-train` is not supported"},
      {"hnsw (emb) WITH (lists = 4)", "0A000 unsupported SQL feature: CREATE INDEX USING hnsw option `lists` is not supported"},
      {"hnsw (emb) WITH (seed = '-1')", "42804 type mismatch: CREATE INDEX USING hnsw option `seed` must be an unsigned integer"},
      {"hnsw (emb) WITH (m = 1)", "42804 type mismatch: CREATE INDEX USING hnsw: HNSW parameter `m` must be at least 2"},
      {"hnsw (emb) WITH (m = 100)",
       "42804 type mismatch: CREATE INDEX USING hnsw: HNSW parameter `ef_construction` must be at least m (100)"},
      // Options are read before the table: a bad option on a missing table reports the option.
      {"hnsw (emb) WITH (m = 0)", "42804 type mismatch: CREATE INDEX USING hnsw option `m` must be a positive integer"},
      // Accepted options reach the column checks and then the missing index store.
      {"ivf (emb) WITH (min_train = 3, \"train-threshold\" = 4)",
       "0A000 unsupported SQL feature: CREATE INDEX USING ivf option `train-threshold` duplicates `train_threshold`"},
      {"ivf (emb) WITH (lists = '+64', probes = 2, \"train-threshold\" = 4)", "ivf"},
      {"HNSW (emb) WITH (m = 32, seed = 0)", "hnsw"},
  };
  for (const auto& c : cases) {
    const auto sql = "CREATE INDEX v ON t USING " + c.with;
    const auto expected = c.error == "ivf" || c.error == "hnsw" ? fmt::format(fmt::runtime(store), c.error) : c.error;
    EXPECT_EQ(fail(sql), expected) << sql;
  }
  EXPECT_EQ(fail("CREATE INDEX v ON missing USING hnsw (emb) WITH (m = 0)"),
            "42804 type mismatch: CREATE INDEX USING hnsw option `m` must be a positive integer");
  EXPECT_TRUE(index_names().empty());
}

TEST_F(SqlCreateIndex, VectorColumnChecks) {
  EXPECT_EQ(fail("CREATE INDEX v ON missing USING ivf (emb)"),
            "0A000 unsupported SQL feature: CREATE INDEX USING ivf: relation `missing` does not exist");
  EXPECT_EQ(fail("CREATE INDEX v ON t USING hnsw (nope)"),
            "0A000 unsupported SQL feature: CREATE INDEX USING hnsw: column `public.t`.`nope` does not exist");
  EXPECT_EQ(fail("CREATE INDEX v ON t USING hnsw (emb, title)"),
            "0A000 unsupported SQL feature: CREATE INDEX USING hnsw requires VECTOR or TENSOR column `title`, got Text");
  // A catalog row already naming the column (as a registered vector index) blocks a second one.
  ASSERT_TRUE(engine->try_register_catalog_index("old", "hnsw", "t", {"emb"}, {}));
  EXPECT_EQ(fail("CREATE INDEX v ON t USING ivf (emb)"),
            "0A000 unsupported SQL feature: CREATE INDEX USING ivf: `public.t`.`emb` already has physical vector index `old`");
}

TEST(DefaultIndexName, Components) {
  using sql::ddl::create_index::default_index_name_component;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Notes", "notes"}, {"body-text", "body_text"}, {"a--b", "a_b"}, {"a-_b", "a__b"},
      {"x_", "x"},        {"--", ""},                 {"_", ""},       {"-Ärger ß", "ärger_ß"},
      {"İx", "i̇x"},      {"a\xff" "b", "a_b"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(default_index_name_component(in), out) << in;
}

TEST_F(SqlCreateIndex, DefaultNameFromQualifiedTableAndOddColumns) {
  run("CREATE TABLE \"Notes\" (\"Title\" TEXT, \"body-text\" TEXT)");
  run("CREATE INDEX ON public.\"Notes\" (\"Title\", \"body-text\")");
  auto names = index_names();
  EXPECT_NE(std::find(names.begin(), names.end(), "public_notes_title_body_text_idx"), names.end());
}

TEST(PositiveOption, Syntax) {
  using sql::ddl::create_index::parse_positive_usize_option;
  EXPECT_EQ(parse_positive_usize_option("ivf", "lists", "+64").value(), 64u);
  EXPECT_EQ(parse_positive_usize_option("ivf", "lists", "007").value(), 7u);
  for (std::string bad : {"", "+", "-", "0", "+0", " 1", "1 ", "1.5", "-3", "18446744073709551616"}) {
    auto r = parse_positive_usize_option("ivf", "lists", bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().to_string(), "type mismatch: CREATE INDEX USING ivf option `lists` must be a positive integer");
  }
}

}  // namespace
}  // namespace zoq_engine
