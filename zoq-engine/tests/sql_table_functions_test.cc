// Table functions through Engine::sql over a real database file: every built-in set-returning
// function with its edge cases and argument errors, column naming under aliases and column
// aliases, LATERAL calls, laziness under LIMIT, host table functions, the argument checks of
// the administrative functions, and set-returning calls in a SELECT without FROM.
#include <gtest/gtest.h>

#include <fmt/ranges.h>

#include "engine_test_support.h"
#include "sql_render.h"
#include "sql/table_function.h"
#include "zoq-engine/sql/driver.h"

namespace zoq_engine {
namespace {

using zoq_sql::params::SQLParam;

// Text quoted so that empty strings show; floats in fmt's shortest form.
constexpr testing::RenderStyle kStyle{.quote_text = true, .shortest_floats = true};

// The row keys of a result (what a FROM source contributes shows through SELECT *).
std::string keys_of_first_row(const zoq_sql::result::SQLResult& r) {
  if (r.rows.empty()) return "<no rows>";
  std::vector<std::string> keys;
  for (const auto& [k, v] : r.rows.front()) keys.push_back(k);
  return fmt::format("{}", fmt::join(keys, ","));
}

// A host table function with the columns x, y and z: rows 1..n (n the argument, else 2), the
// second row short when asked; or a result without columns.
class HostTriples final : public SQLTableFunction {
 public:
  explicit HostTriples(bool short_second_row, bool empty_rows = false)
      : short_(short_second_row), empty_(empty_rows) {}

  SQLResult<TableFunctionRows> call(std::span<const Value> args) const override { return rows(args); }

  SQLResult<TableFunctionStream> stream(std::span<const Value> args) const override {
    class Stream final : public SQLRowStream {
     public:
      explicit Stream(std::vector<std::vector<Value>> rows) : rows_(std::move(rows)) {}
      SQLResult<std::optional<std::vector<Value>>> next() override {
        if (index_ >= rows_.size()) return std::optional<std::vector<Value>>{};
        return std::optional<std::vector<Value>>(rows_[index_++]);
      }

     private:
      std::vector<std::vector<Value>> rows_;
      std::size_t index_ = 0;
    };
    auto all = rows(args);
    return TableFunctionStream{all.columns, std::make_unique<Stream>(std::move(all.rows))};
  }

 private:
  TableFunctionRows rows(std::span<const Value> args) const {
    if (empty_) return {};
    const std::int64_t n = args.empty() ? 2 : args[0].as_int();
    TableFunctionRows out{{"x", "y", "z"}, {}};
    for (std::int64_t i = 1; i <= n; ++i) {
      std::vector<Value> row{Value::integer(i), Value::integer(i * 10)};
      if (!(short_ && i == 2)) row.push_back(Value::integer(i * 100));
      out.rows.push_back(std::move(row));
    }
    return out;
  }

  bool short_;
  bool empty_;
};

struct Case {
  std::string sql;
  std::string expected;
};

class SqlTableFunctions : public testing::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    if (HasFatalFailure()) return;
    using zoq_sql::ast::ColumnType;
    ASSERT_TRUE(testing::make_table(*engine, "nums",
                                    {testing::column_def("id", ColumnType::Integer{}, true),
                                     testing::column_def("n", ColumnType::Integer{})},
                                    {{Value::integer(1), Value::integer(0)},
                                     {Value::integer(2), Value::integer(1)},
                                     {Value::integer(3), Value::integer(2)}}));
  }

  std::string run(const std::string& sql) {
    auto r = engine->sql(sql, {});
    if (!r) return "error: " + r.error().to_string();
    return testing::render_result(*r, kStyle);
  }

  void check(const std::vector<Case>& cases) {
    for (const auto& c : cases) EXPECT_EQ(run(c.sql), c.expected) << c.sql;
  }
};

TEST_F(SqlTableFunctions, GenerateSeries) {
  check({
      {"SELECT * FROM generate_series(1, 5, 2)", "generate_series|1|3|5"},
      {"SELECT * FROM generate_series(5, 1)", "generate_series"},
      {"SELECT * FROM generate_series(5, 1, -2)", "generate_series|5|3|1"},
      {"SELECT * FROM generate_series(3, 3)", "generate_series|3"},
      {"SELECT * FROM generate_series(-2, 0)", "generate_series|-2|-1|0"},
      {"SELECT * FROM generate_series(1.0, 3.0)", "generate_series|1|2|3"},
      {"SELECT * FROM generate_series(9223372036854775806, 9223372036854775807)",
       "generate_series|9223372036854775806|9223372036854775807"},
      {"SELECT * FROM generate_series(9223372036854775806, 9223372036854775807, 2)",
       "generate_series|9223372036854775806"},
      {"SELECT * FROM generate_series(-9223372036854775807, -9223372036854775808, -1)",
       "generate_series|-9223372036854775807|-9223372036854775808"},
      {"SELECT * FROM generate_series(1.5, 3)", "error: type mismatch: generate_series start must be an integer"},
      {"SELECT * FROM generate_series(1, NULL)", "error: type mismatch: generate_series stop must be an integer"},
      {"SELECT * FROM generate_series(1, 3, 'x')", "error: type mismatch: generate_series step must be an integer"},
      {"SELECT * FROM generate_series(1, 2, 0)", "error: type mismatch: generate_series step cannot be 0"},
      {"SELECT * FROM generate_series(1)", "error: type mismatch: generate_series requires 2-3 args"},
      {"SELECT * FROM generate_series(1, 2, 3, 4)", "error: type mismatch: generate_series requires 2-3 args"},
      // The series is over integers only; timestamps with an interval step are refused.
      {"SELECT * FROM generate_series(TIMESTAMP '2024-01-01', TIMESTAMP '2024-01-03', INTERVAL '1 day')",
       "error: type mismatch: generate_series start must be an integer"},
      // Nothing is produced ahead of the consumer: a LIMIT ends an unbounded series.
      {"SELECT * FROM generate_series(1, 9223372036854775807) LIMIT 3", "generate_series|1|2|3"},
      {"SELECT g FROM generate_series(10, 1, -3) g ORDER BY g", "g|1|4|7|10"},
  });
}

TEST_F(SqlTableFunctions, ColumnNamingUnderAliases) {
  struct KeyCase {
    std::string sql;
    std::string keys;
  };
  for (const auto& c : std::vector<KeyCase>{
           {"SELECT * FROM generate_series(1, 3)", "generate_series"},
           {"SELECT * FROM generate_series(1, 3) g", "g"},
           {"SELECT * FROM generate_series(1, 3) AS g(n)", "n"},
           {"SELECT * FROM pg_catalog.generate_series(1, 2)", "generate_series"},
           {"SELECT * FROM GENERATE_SERIES(1, 2)", "generate_series"},
           {"SELECT * FROM json_array_elements('[1, 2]') j", "value"},
           {"SELECT * FROM json_each('{\"a\": 1}') AS e(k, v)", "k,v"},
           {"SELECT * FROM unnest(ARRAY[1]) u", "u"},
       }) {
    auto r = engine->sql(c.sql, {});
    ASSERT_TRUE(r) << c.sql << ": " << r.error().to_string();
    EXPECT_EQ(fmt::format("{}", fmt::join(r->columns, ",")), c.keys) << c.sql;
  }
  check({
      // With an alias and no column alias, the value is also under the function's name.
      {"SELECT g.g, g.generate_series FROM generate_series(1, 2) g", "g,generate_series|1,1|2,2"},
      {"SELECT g.n FROM generate_series(1, 2) AS g(n)", "n|1|2"},
      {"SELECT generate_series FROM generate_series(1, 2)", "generate_series|1|2"},
      {"SELECT j.value FROM json_array_elements('[1, 2]') j", "value|'1'|'2'"},
      {"SELECT g.generate_series AS v FROM generate_series(1, 3) g WHERE g.generate_series > 1", "v|2|3"},
      {"SELECT a.a, b.b FROM generate_series(1, 2) a, generate_series(3, 3) b ORDER BY a.a", "a,b|1,3|2,3"},
  });
}

TEST_F(SqlTableFunctions, ArgumentErrorsOfTheDispatcher) {
  auto named = engine->sql("SELECT * FROM generate_series(start => 1, stop => 3)", {});
  ASSERT_FALSE(named);
  EXPECT_EQ(named.error().to_string(), "function generate_series(start => integer, stop => integer) does not exist");
  EXPECT_EQ(named.error().sqlstate(), "42883");

  auto unknown = engine->sql("SELECT * FROM no_such_function(1)", {});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().to_string(), "unsupported SQL feature: table function `no_such_function` in FROM");
  EXPECT_EQ(unknown.error().sqlstate(), "0A000");

  auto unknown_named = engine->sql("SELECT * FROM no_such_function(a => 1)", {});
  ASSERT_FALSE(unknown_named);
  EXPECT_EQ(unknown_named.error().to_string(), "function no_such_function(a => integer) does not exist");

  auto mismatch = engine->sql("SELECT * FROM generate_series(1, 'x')", {});
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error().sqlstate(), "42804");
}

TEST_F(SqlTableFunctions, StringSplitting) {
  check({
      {"SELECT * FROM string_to_table('a,b,,c', ',')", "string_to_table|'a'|'b'|''|'c'"},
      {"SELECT * FROM string_to_table('', ',')", "string_to_table|''"},
      {"SELECT * FROM string_to_table('abc', '')", "string_to_table|'a'|'b'|'c'"},
      {"SELECT * FROM string_to_table('añb', '')", "string_to_table|'a'|'ñ'|'b'"},
      {"SELECT * FROM string_to_table('', '')", "string_to_table"},
      {"SELECT * FROM string_to_table('aaa', 'aa')", "string_to_table|''|'a'"},
      {"SELECT * FROM string_to_table('a,b', ',', NULL)", "error: type mismatch: string_to_table requires 2 args"},
      {"SELECT * FROM string_to_table(NULL, ',')", "error: type mismatch: string_to_table arg 1"},
      {"SELECT * FROM string_to_table('a', NULL)", "error: type mismatch: string_to_table arg 2"},
      {"SELECT * FROM regexp_split_to_table('a1b22c', '[0-9]+')", "regexp_split_to_table|'a'|'b'|'c'"},
      {"SELECT * FROM regexp_split_to_table('a,b,', ',')", "regexp_split_to_table|'a'|'b'|''"},
      {"SELECT * FROM regexp_split_to_table('ab', '[0-9]*')", "regexp_split_to_table|''|'a'|'b'|''"},
      {"SELECT * FROM regexp_split_to_table('', ',')", "regexp_split_to_table|''"},
      {"SELECT * FROM regexp_split_to_table('x', 1)", "error: type mismatch: regexp_split_to_table arg 2"},
      {"SELECT * FROM regexp_split_to_table('x')", "error: type mismatch: regexp_split_to_table requires 2 args"},
  });
  auto bad = engine->sql("SELECT * FROM regexp_split_to_table('abc', '(')", {});
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().to_string().starts_with("type mismatch: invalid regex: ")) << bad.error().to_string();
}

TEST_F(SqlTableFunctions, JsonExpansion) {
  check({
      {"SELECT * FROM json_each('{\"b\": 1, \"a\": [2]}')", "key,value|'a','[2]'|'b','1'"},
      {"SELECT * FROM jsonb_each_text('{\"k\": null, \"t\": true, \"s\": \"x\"}')",
       "key,value|'k',NULL|'s','x'|'t','true'"},
      {"SELECT e.key FROM json_each('{\"a\": 1}') e", "key|'a'"},
      {"SELECT * FROM json_array_elements('[1, \"x\", null, [2]]')", "value|'1'|'x'|NULL|'[2]'"},
      {"SELECT * FROM json_array_elements_text('[1, \"x\", null, [2]]')", "value|'1'|'x'|NULL|'[2]'"},
      {"SELECT * FROM jsonb_array_elements('[]')", "value"},
      {"SELECT * FROM json_array_elements('[{\"a\": 1.5}]')", "value|'{\"a\":1.5}'"},
      {"SELECT * FROM json_each('[1]')", "error: type mismatch: json_each: argument is not an object"},
      {"SELECT * FROM jsonb_array_elements('{\"a\": 1}')",
       "error: type mismatch: jsonb_array_elements: argument is not an array"},
      {"SELECT * FROM json_array_elements('[1]', '[2]')", "error: type mismatch: json_array_elements takes 1 arg"},
      {"SELECT * FROM json_each(NULL)", "error: type mismatch: json_each: argument is not an object"},
  });
  auto bad = engine->sql("SELECT * FROM json_each('{oops')", {});
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().to_string().starts_with("type mismatch: json_each: invalid JSON: ")) << bad.error().to_string();
}

TEST_F(SqlTableFunctions, Unnest) {
  check({
      {"SELECT * FROM unnest(ARRAY[1, 2])", "unnest|1|2"},
      {"SELECT * FROM unnest(ARRAY[1, 2], 3)", "unnest|1|2|3"},
      {"SELECT * FROM unnest(NULL)", "unnest|NULL"},
      {"SELECT * FROM unnest(ARRAY[]::integer[])", "unnest"},
      {"SELECT * FROM unnest(ARRAY['a', NULL])", "unnest|'a'|NULL"},
  });
}

TEST_F(SqlTableFunctions, LateralCallsReadTheOuterRow) {
  check({
      {"SELECT t.id, g FROM nums t, LATERAL generate_series(1, t.n) g ORDER BY t.id, g", "id,g|2,1|3,1|3,2"},
      {"SELECT t.id, g FROM nums t CROSS JOIN generate_series(t.n, 1) g ORDER BY t.id, g", "id,g|1,0|1,1|2,1"},
      {"SELECT t.id, g FROM nums t LEFT JOIN LATERAL generate_series(1, t.n) g ON true ORDER BY t.id, g",
       "id,g|1,NULL|2,1|3,1|3,2"},
      {"SELECT t.id, p FROM nums t, string_to_table(t.id::text || ',x', ',') p WHERE t.id = 2",
       "id,p|2,'2'|2,'x'"},
  });
}

TEST_F(SqlTableFunctions, HostTableFunctions) {
  ASSERT_TRUE(engine->register_table_function("triples", std::make_shared<HostTriples>(false)));
  ASSERT_TRUE(engine->register_table_function("short_triples", std::make_shared<HostTriples>(true)));
  ASSERT_TRUE(engine->register_table_function("no_columns", std::make_shared<HostTriples>(false, true)));
  // A host function named like a streamed built-in is never reached.
  ASSERT_TRUE(engine->register_table_function("generate_series", std::make_shared<HostTriples>(false)));
  check({
      {"SELECT * FROM triples(2)", "x,y,z|1,10,100|2,20,200"},
      {"SELECT * FROM triples(1) t(a)", "a,y,z|1,10,100"},
      {"SELECT t.a, t.z FROM TRIPLES(2) t(a) ORDER BY t.a DESC", "a,z|2,200|1,100"},
      // Columns learned only from the call: the unrenamed ones keep their names, unqualified too.
      {"SELECT a, y FROM triples(1) t(a)", "a,y|1,10"},
      {"SELECT x, z FROM triples(2) WHERE y > 10", "x,z|2,200"},
      // No rows, and still the function's columns.
      {"SELECT * FROM triples(0)", "x,y,z"},
      {"SELECT * FROM triples(0) t(a)", "a,y,z"},
      {"SELECT * FROM short_triples(3)", "error: type mismatch: table function `short_triples` row has 2 values for 3 columns"},
      {"SELECT * FROM no_columns()", "error: type mismatch: table function `no_columns` returned no columns"},
      {"SELECT * FROM triples(x => 1)", "error: function triples(x => integer) does not exist"},
      {"SELECT * FROM generate_series(1, 2)", "generate_series|1|2"},
  });
  auto keyed = engine->sql("SELECT * FROM triples(1) t(a)", {});
  ASSERT_TRUE(keyed);
  EXPECT_EQ(keys_of_first_row(*keyed), "a,y,z");
}

// A LATERAL host call whose first outer row gets no rows: the call still states its columns,
// which name the output and pad the unmatched outer rows of a LEFT JOIN.
TEST_F(SqlTableFunctions, LateralHostCallsWithoutRowsForTheFirstOuterRow) {
  ASSERT_TRUE(engine->register_table_function("triples", std::make_shared<HostTriples>(false)));
  check({
      {"SELECT * FROM nums t LEFT JOIN LATERAL triples(t.n) f ON true ORDER BY t.id, f.x",
       "id,n,x,y,z|1,0,NULL,NULL,NULL|2,1,1,10,100|3,2,1,10,100|3,2,2,20,200"},
      {"SELECT t.id, f.a, f.z FROM nums t LEFT JOIN LATERAL triples(t.n) f(a) ON f.a > 1 ORDER BY t.id, f.a",
       "id,a,z|1,NULL,NULL|2,NULL,NULL|3,2,200"},
      {"SELECT t.id, f.a FROM nums t, LATERAL triples(t.n) f(a) ORDER BY t.id, f.a", "id,a|2,1|3,1|3,2"},
      {"SELECT * FROM nums t LEFT JOIN LATERAL triples(0) f ON true WHERE t.id = 1", "id,n,x,y,z|1,0,NULL,NULL,NULL"},
      // No left row at all: nothing to call the function for, and nothing joined.
      {"SELECT count(*) AS c FROM nums t LEFT JOIN LATERAL triples(t.n) f ON true WHERE t.id > 10", "c|0"},
      // The same for a LATERAL subquery whose select list is `*`.
      {"SELECT t.id, s.n FROM nums t LEFT JOIN LATERAL (SELECT * FROM nums u WHERE u.id < t.id) s ON true "
       "ORDER BY t.id, s.n",
       "id,n|1,NULL|2,0|3,0|3,1"},
  });
}

// The dispatcher's stream itself: a host row of the wrong width is an item of the stream, after
// the rows before it, and the stream can still be pulled on or dropped.
TEST_F(SqlTableFunctions, StreamedHostRowsKeepTheirOrderAroundAnError) {
  ASSERT_TRUE(engine->register_table_function("short_triples", std::make_shared<HostTriples>(true)));
  sql::select::CteScope scope;
  const std::vector<zoq_execution::scalar::ScalarExpr> args{
      zoq_execution::scalar::ScalarExpr(zoq_execution::scalar::ScalarExpr::Literal{Value::integer(3)})};
  const std::vector<std::string> aliases{"a"};
  sql::select::TableFunctionCall call{"Short_Triples", args, std::string("t"), aliases, {}, nullptr};
  auto out = sql::select::build_table_function_row_stream_with_row({*engine, {}, scope}, call);
  ASSERT_TRUE(out) << out.error().to_string();
  EXPECT_EQ(out->columns, (std::vector<std::string>{"a", "y", "z"}));
  auto first = out->rows.next();
  ASSERT_TRUE(first && *first);
  EXPECT_EQ(keys_of_first_row(zoq_sql::result::SQLResult{{}, {**first}, 0}), "t.a,t.y,t.z");
  auto second = out->rows.next();
  ASSERT_TRUE(second && !*second);
  EXPECT_EQ(second->error().to_string(), "type mismatch: table function `Short_Triples` row has 2 values for 3 columns");
  auto third = out->rows.next();
  ASSERT_TRUE(third && *third);
  EXPECT_EQ((*third)->at("t.a").as_int(), 3);
  EXPECT_FALSE(out->rows.next());
}

TEST_F(SqlTableFunctions, AdministrativeFunctionArgumentChecks) {
  check({
      {"SELECT * FROM rpq('a')", "error: type mismatch: rpq requires 2 or 3 args (expr, start [, graph])"},
      {"SELECT * FROM rpq(1, 2)", "error: type mismatch: rpq.expr must be string"},
      {"SELECT * FROM rpq('a', 2.0)", "error: type mismatch: rpq.start must be integer"},
      {"SELECT * FROM rpq('a', -1)", "error: type mismatch: rpq.start must be a non-negative integer"},
      {"SELECT * FROM graph_hits('g', 'h')", "error: type mismatch: graph_hits accepts at most one graph argument"},
      {"SELECT * FROM create_analyzer('a')", "error: invalid argument count for `create_analyzer`: expected 2, got 1"},
      {"SELECT * FROM create_analyzer('a', 1)", "error: type mismatch: create_analyzer arg 2"},
      {"SELECT * FROM drop_analyzer(1)", "error: type mismatch: drop_analyzer arg 1"},
      {"SELECT * FROM list_analyzers(1)", "error: invalid argument count for `list_analyzers`: expected 0, got 1"},
      {"SELECT * FROM set_table_analyzer('t', 'f')",
       "error: invalid argument count for `set_table_analyzer`: expected 3 or 4, got 2"},
      {"SELECT * FROM set_table_analyzer('t', 2, 'a')", "error: type mismatch: set_table_analyzer arg 2"},
      {"SELECT * FROM set_table_analyzer('t', 'f', 'a', 1)",
       "error: type mismatch: set_table_analyzer phase must be a string"},
      {"SELECT * FROM fts_index_stats('a', 'b')", "error: type mismatch: fts_index_stats accepts optional table name"},
      {"SELECT * FROM fts_index_stats(1)", "error: type mismatch: fts_index_stats arg 1"},
      {"SELECT * FROM hits(1)", "error: type mismatch: hits.graph must be string, got Int(1)"},
      {"SELECT * FROM rpq('a', 1, 2)", "error: type mismatch: rpq.graph must be string, got Int(2)"},
  });
}

// The graph functions choose their graph from the registry; without one they say so, and the
// algorithms themselves are a service this build does not have.
TEST_F(SqlTableFunctions, GraphFunctionsChooseTheirGraph) {
  check({
      {"SELECT * FROM pagerank()",
       "error: unsupported SQL feature: pagerank requires a graph argument because no graph is registered"},
      {"SELECT * FROM graph_betweenness()",
       "error: unsupported SQL feature: graph_betweenness requires a graph argument because no graph is registered"},
      {"SELECT * FROM rpq('a', 1)",
       "error: unsupported SQL feature: rpq requires a graph argument because no graph is registered"},
      {"SELECT * FROM pagerank('g')",
       "error: unsupported SQL feature: pagerank: the graph engine service is not available in this build"},
      {"SELECT * FROM rpq('a', 1, 'g')",
       "error: unsupported SQL feature: rpq: the graph engine service is not available in this build"},
      {"SELECT * FROM ag_catalog.cypher('g', 'MATCH (n) RETURN n')",
       "error: unsupported SQL feature: cypher: the graph engine service is not available in this build"},
  });
  // The registry as the catalog synchronisation leaves it (each statement starts from it).
  engine->durable_catalog.named_graphs.write([](auto& g) { g["social"] = NamedGraphEntry{}; });
  check({{"SELECT * FROM hits()",
          "error: unsupported SQL feature: hits: the graph engine service is not available in this build"}});
  engine->durable_catalog.named_graphs.write([](auto& g) {
    g["social"] = NamedGraphEntry{};
    g["links"] = NamedGraphEntry{};
  });
  check({{"SELECT * FROM hits()",
          "error: unsupported SQL feature: hits requires a graph argument because multiple graphs are registered: "
          "links, social"}});
}

TEST_F(SqlTableFunctions, AnalyzerFunctions) {
  check({
      {"SELECT * FROM list_analyzers()", "analyzer_name|'keyword'|'standard'|'standard_cjk'|'whitespace'"},
      {"SELECT * FROM list_analyzers() AS a(n) WHERE n < 'st'", "n|'keyword'"},
      {"SELECT a.n FROM list_analyzers() AS a(n) ORDER BY a.n DESC LIMIT 1", "n|'whitespace'"},
      {"SELECT * FROM drop_analyzer('nope')", "error: unsupported SQL feature: analyzer `nope` does not exist"},
      {"SELECT * FROM create_analyzer('a', '{}')",
       "error: unsupported SQL feature: create_analyzer: the text analysis service is not available in this build"},
      {"SELECT * FROM set_table_analyzer('t', 'f', 'a', 'index')",
       "error: unsupported SQL feature: set_table_analyzer: the text analysis service is not available in this "
       "build"},
      // Fixed keys, whatever the column aliases; no index has statistics yet.
      {"SELECT * FROM fts_index_stats() AS s(a, b)",
       "table_name,field,analyzer,posting_count,doc_length_count,indexed_doc_count,term_count,total_field_length"},
      {"SELECT * FROM fts_index_stats('nums')",
       "table_name,field,analyzer,posting_count,doc_length_count,indexed_doc_count,term_count,total_field_length"},
  });
  // A registered analyzer is listed once beside the built-ins, also under a built-in's name,
  // and can be dropped.
  engine->durable_catalog.analyzers.write([](auto& m) {
    m["mine"] = "{}";
    m["standard"] = "{}";
  });
  check({{"SELECT * FROM list_analyzers()", "analyzer_name|'keyword'|'mine'|'standard'|'standard_cjk'|'whitespace'"}});
  check({{"SELECT * FROM drop_analyzer('mine') AS d", "drop_analyzer|'analyzer 'mine' dropped'"}});
  check({{"SELECT * FROM list_analyzers()", "analyzer_name|'keyword'|'standard'|'standard_cjk'|'whitespace'"}});
}

TEST_F(SqlTableFunctions, IntegerRangeOfCounters) {
  EXPECT_EQ(*sql::select::checked_integer_value("term count", 5), Value::integer(5));
  auto big = sql::select::checked_integer_value("term count", 9223372036854775808ull);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().to_string(), "type mismatch: term count 9223372036854775808 exceeds the SQL BIGINT range");
}

TEST_F(SqlTableFunctions, SetReturningSelectList) {
  check({
      {"SELECT generate_series(1, 3)", "generate_series|1|2|3"},
      {"SELECT generate_series(1, 3) AS n WHERE false", "n"},
      {"SELECT generate_series(1, 3) AS n ORDER BY n DESC LIMIT 2", "n|3|2"},
      {"SELECT GENERATE_SERIES(1, 2)", "generate_series|1|2"},
      {"SELECT unnest(ARRAY[1, 2])", "unnest|1|2"},
      {"SELECT DISTINCT unnest(ARRAY[2, 1, 2]) AS u ORDER BY u", "u|1|2"},
      {"SELECT json_object_keys('{\"b\": 1, \"a\": 2}') AS k", "k|'a'|'b'"},
      {"SELECT json_object_keys(NULL) AS k", "k"},
      {"SELECT json_array_elements_text('[\"x\", 2]') AS e", "e|'x'|'2'"},
      {"SELECT regexp_split_to_table('a b', ' ')", "regexp_split_to_table|'a'|'b'"},
      {"SELECT string_to_table('a,b', ',') AS p LIMIT 1 OFFSET 1", "p|'b'"},
      {"SELECT generate_series(1, 0)", "generate_series"},
      {"SELECT generate_series(1, 2, 0)", "error: type mismatch: generate_series step cannot be 0"},
      {"SELECT 1 + 1 AS two", "two|2"},
      {"SELECT 1 AS one WHERE false", "one"},
  });
  // Two select-list items take the general road, where the call is no scalar function.
  EXPECT_EQ(run("SELECT generate_series(1, 2), 5"), "error: function generate_series(integer, integer) does not exist");
  // A correlated set-returning subquery reads the outer row.
  EXPECT_EQ(run("SELECT t.id, (SELECT count(*) FROM (SELECT generate_series(1, t.id)) s) AS c FROM nums t ORDER BY t.id"),
            "id,c|1,1|2,2|3,3");
}

}  // namespace
}  // namespace zoq_engine
