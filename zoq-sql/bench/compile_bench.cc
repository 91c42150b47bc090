// Statements compiled per second: SQL text through the parser and the compilers to the
// engine's statement trees, for the kinds of statements the application runs most.
#include <benchmark/benchmark.h>

#include <string>

#include "zoq-sql/compiler/dispatch.h"

namespace {

const char* const kStatements[] = {
    // A join with grouping, ordering and a limit.
    "SELECT n.id, n.title, count(t.tag) AS tags FROM notes AS n LEFT JOIN note_tags AS t ON t.note_id = n.id "
    "WHERE n.folder_id = $1 AND n.deleted_at IS NULL GROUP BY n.id, n.title ORDER BY n.updated_at DESC LIMIT 50",
    // A sub-query, a window and a CTE.
    "WITH recent AS (SELECT conversation_id, max(created_at) AS last FROM messages GROUP BY 1) "
    "SELECT c.id, r.last, row_number() OVER (PARTITION BY c.folder ORDER BY r.last DESC) AS rank FROM conversations "
    "AS c JOIN recent AS r ON r.conversation_id = c.id WHERE EXISTS (SELECT 1 FROM messages AS m WHERE "
    "m.conversation_id = c.id AND m.body ILIKE $2)",
    // Expressions of many kinds.
    "SELECT CASE WHEN body #>> '{meta,kind}' = 'page' THEN 1 ELSE 0 END, coalesce(title, ''), embedding <@ $1, "
    "created_at::timestamptz, id IN (1, 2, 3), score BETWEEN 0.5 AND 1.0 FROM chunks WHERE tags && ARRAY['a', 'b']",
    // An upsert and DDL (their statement compilers are built beside these).
    "INSERT INTO messages (id, conversation_id, role, body, created_at) VALUES ($1, $2, $3, $4, $5) "
    "ON CONFLICT (id) DO UPDATE SET body = excluded.body RETURNING id",
    "CREATE TABLE IF NOT EXISTS chunks (id bigserial PRIMARY KEY, doc_id int8 NOT NULL REFERENCES docs (id) ON "
    "DELETE CASCADE, embedding vector(384), body text)",
};

void BM_CompileStatement(benchmark::State& state) {
  const char* sql = kStatements[state.range(0)];
  for (auto _ : state) {
    auto compiled = zoq_sql::compiler::dispatch::compile(sql);
    benchmark::DoNotOptimize(compiled);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CompileStatement)->DenseRange(0, 4);

// A script of many statements, long enough to be compiled on a thread of its own.
void BM_CompileScript(benchmark::State& state) {
  std::string script;
  for (int i = 0; i < 20; ++i) {
    for (int k = 0; k < 3; ++k) (script += kStatements[k]) += ";\n";
  }
  for (auto _ : state) {
    auto compiled = zoq_sql::compiler::dispatch::compile(script);
    benchmark::DoNotOptimize(compiled);
  }
  state.SetItemsProcessed(state.iterations() * 60);
}
// The script compiles on a thread of its own, so the calling thread's CPU time says nothing:
// it is timed by the wall clock.
BENCHMARK(BM_CompileScript)->UseRealTime();

}  // namespace
