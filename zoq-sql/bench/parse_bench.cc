// Statements parsed per second through the parse layer: the fixed cost every compiled
// statement pays before the compiler proper runs.
#include <benchmark/benchmark.h>

#include <string>

#include "compiler/parse_tree.h"

namespace {

const char* const kStatements[] = {
    "SELECT id, title FROM notes WHERE folder_id = $1 AND deleted_at IS NULL ORDER BY updated_at "
    "DESC LIMIT 50",
    "INSERT INTO messages (id, conversation_id, role, body, created_at) VALUES ($1, $2, $3, $4, "
    "$5) ON CONFLICT (id) DO UPDATE SET body = excluded.body RETURNING id",
    "MERGE INTO pages AS p USING staged AS s ON p.id = s.id WHEN MATCHED THEN UPDATE SET body = "
    "s.body WHEN NOT MATCHED THEN INSERT (id, body) VALUES (s.id, s.body)",
    "CREATE TABLE IF NOT EXISTS chunks (id bigserial PRIMARY KEY, doc_id int8 NOT NULL "
    "REFERENCES docs (id) ON DELETE CASCADE, embedding vector(384), body text)",
};

void BM_ParseStatement(benchmark::State& state) {
  const char* sql = kStatements[state.range(0)];
  for (auto _ : state) {
    auto tree = zoq_sql::compiler::parse::parse_sql(sql);
    benchmark::DoNotOptimize(tree);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseStatement)->DenseRange(0, 3);

void BM_ParseScript(benchmark::State& state) {
  std::string script;
  for (int i = 0; i < 25; ++i) {
    for (const char* s : kStatements) (script += s) += ";\n";
  }
  for (auto _ : state) {
    auto tree = zoq_sql::compiler::parse::parse_sql(script);
    benchmark::DoNotOptimize(tree);
  }
  state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_ParseScript);

void BM_PlpgsqlJson(benchmark::State& state) {
  const char* text =
      "CREATE FUNCTION f(a int4) RETURNS int4 AS $$ DECLARE x int4 := 0; BEGIN FOR i IN 1..a "
      "LOOP x := x + i; END LOOP; RETURN x; END $$ LANGUAGE plpgsql;";
  for (auto _ : state) {
    auto json = zoq_sql::compiler::parse::parse_plpgsql_json(text);
    benchmark::DoNotOptimize(json);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlpgsqlJson);

}  // namespace
