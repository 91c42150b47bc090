// Query roads of the statement driver beside the same statement on plain SQLite over the same
// rows: a point SELECT by primary key, a key range and a full scan over 10^5 rows, ORDER BY ...
// LIMIT 10, a two-table equality join of 10^5 rows each, and a recursive CTE walking a
// 10^4-node tree.
// The point SELECT also runs on the general road alone, to show what the key lookup saves.
// The same statements also run on a private PostgreSQL 17 server over the same rows; the
// SQLite and PostgreSQL cases report the engine's time over theirs ("zoq_over_sqlite",
// "zoq_over_pg").
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "zoq-core/temp_dir.h"
#include "zoq-engine/engine.h"
#include "zoq-engine/sql/general_road.h"
#include "pg_bench_server.h"

namespace {

using zoq_core::types::value::Value;
using zoq_engine::Engine;
using zoq_sql::params::SQLParam;

constexpr int kRows = 100'000;
constexpr int kTreeNodes = 10'000;

std::filesystem::path fresh_dir(const std::string& name) {
  auto root = zoq_core::temp_dir::process_temp_dir();
  if (!root) return {};
  auto dir = (*root)->dir() / ("engine-query-bench-" + name);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

zoq_sql::ast::ColumnDef column(const std::string& name, zoq_sql::ast::ColumnType type, bool key = false) {
  zoq_sql::ast::ColumnDef d;
  d.name = name;
  d.ty = std::move(type);
  d.primary_key = key;
  return d;
}

// The rows of both databases: big(id, grp, val, name), other(id, big_id, tag), tree(id, parent).
double val_of(int i) { return static_cast<double>((i * 7919) % 100'003) / 10.0; }
int big_id_of(int i) { return (i * 31) % kRows + 1; }
int parent_of(int i) { return i / 2; }  // 0 for the root: no such node

struct Fixture {
  std::shared_ptr<Engine> zoq;
  sqlite3* lite = nullptr;
  bool ok = false;

  Fixture() {
    const auto dir = fresh_dir("data");
    auto opened = Engine::open(dir / "zoq.sqlite");
    if (!opened) return;
    zoq = *opened;
    if (!fill_zoq()) return;
    if (sqlite3_open((dir / "plain.sqlite").c_str(), &lite) != SQLITE_OK) return;
    ok = fill_sqlite();
  }
  ~Fixture() {
    if (lite) sqlite3_close(lite);
  }

  bool make_table(const std::string& name, std::vector<zoq_sql::ast::ColumnDef> defs) {
    if (!zoq->create_table(name, "", {})) return false;
    zoq->try_table(name).value()->columns.replace(std::move(defs));
    return zoq->try_persist_table_schema(name).has_value();
  }

  bool add(const std::string& table, std::uint64_t id, Engine::Document doc) {
    return zoq->add_document_with_vector_values(table, id, std::move(doc), {}).has_value();
  }

  bool fill_zoq() {
    using CT = zoq_sql::ast::ColumnType;
    if (!make_table("big", {column("id", CT::Integer{}, true), column("grp", CT::Integer{}), column("val", CT::Real{}),
                            column("name", CT::Text{})}) ||
        !make_table("other", {column("id", CT::Integer{}, true), column("big_id", CT::Integer{}),
                              column("tag", CT::Text{})}) ||
        !make_table("tree", {column("id", CT::Integer{}, true), column("parent", CT::Integer{})})) {
      return false;
    }
    zoq->begin();
    for (int i = 1; i <= kRows; ++i) {
      Engine::Document b{{"id", Value::integer(i)},
                         {"grp", Value::integer(i % 1000)},
                         {"val", Value::floating(val_of(i))},
                         {"name", Value::str(fmt::format("name{}", i))}};
      Engine::Document o{{"id", Value::integer(i)}, {"big_id", Value::integer(big_id_of(i))},
                         {"tag", Value::str(fmt::format("t{}", i % 10))}};
      if (!add("big", static_cast<std::uint64_t>(i), std::move(b)) ||
          !add("other", static_cast<std::uint64_t>(i), std::move(o))) {
        return false;
      }
    }
    for (int i = 1; i <= kTreeNodes; ++i) {
      Engine::Document t{{"id", Value::integer(i)}};
      if (parent_of(i) > 0) t.emplace("parent", Value::integer(parent_of(i)));
      if (!add("tree", static_cast<std::uint64_t>(i), std::move(t))) return false;
    }
    zoq->commit();
    return zoq->sql("CREATE INDEX tree_parent ON tree (parent)", {}).has_value();
  }

  bool exec(const std::string& sql) { return sqlite3_exec(lite, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK; }

  bool fill_sqlite() {
    if (!exec("CREATE TABLE big (id INTEGER PRIMARY KEY, grp INTEGER, val REAL, name TEXT);"
              "CREATE TABLE other (id INTEGER PRIMARY KEY, big_id INTEGER, tag TEXT);"
              "CREATE TABLE tree (id INTEGER PRIMARY KEY, parent INTEGER);"
              "CREATE INDEX tree_parent ON tree (parent);"
              "BEGIN")) {
      return false;
    }
    sqlite3_stmt* b = nullptr;
    sqlite3_stmt* o = nullptr;
    sqlite3_stmt* t = nullptr;
    sqlite3_prepare_v2(lite, "INSERT INTO big VALUES (?, ?, ?, ?)", -1, &b, nullptr);
    sqlite3_prepare_v2(lite, "INSERT INTO other VALUES (?, ?, ?)", -1, &o, nullptr);
    sqlite3_prepare_v2(lite, "INSERT INTO tree VALUES (?, ?)", -1, &t, nullptr);
    bool good = b && o && t;
    for (int i = 1; good && i <= kRows; ++i) {
      const auto name = fmt::format("name{}", i);
      const auto tag = fmt::format("t{}", i % 10);
      sqlite3_bind_int(b, 1, i);
      sqlite3_bind_int(b, 2, i % 1000);
      sqlite3_bind_double(b, 3, val_of(i));
      sqlite3_bind_text(b, 4, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(o, 1, i);
      sqlite3_bind_int(o, 2, big_id_of(i));
      sqlite3_bind_text(o, 3, tag.c_str(), -1, SQLITE_TRANSIENT);
      good = sqlite3_step(b) == SQLITE_DONE && sqlite3_step(o) == SQLITE_DONE;
      sqlite3_reset(b);
      sqlite3_reset(o);
    }
    for (int i = 1; good && i <= kTreeNodes; ++i) {
      sqlite3_bind_int(t, 1, i);
      if (parent_of(i) > 0) {
        sqlite3_bind_int(t, 2, parent_of(i));
      } else {
        sqlite3_bind_null(t, 2);
      }
      good = sqlite3_step(t) == SQLITE_DONE;
      sqlite3_reset(t);
    }
    sqlite3_finalize(b);
    sqlite3_finalize(o);
    sqlite3_finalize(t);
    return good && exec("COMMIT");
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// The same rows on PostgreSQL, computed there by the same formulas.
std::optional<std::string> load_postgres(pelk_bench::pg::PgBenchServer& pg) {
  return pg.exec(fmt::format(
      "CREATE TABLE big (id integer PRIMARY KEY, grp integer, val double precision, name text);"
      "CREATE TABLE other (id integer PRIMARY KEY, big_id integer, tag text);"
      "CREATE TABLE tree (id integer PRIMARY KEY, parent integer);"
      "INSERT INTO big SELECT i, i % 1000, ((i * 7919) % 100003)::float8 / 10, 'name' || i "
      "  FROM generate_series(1, {0}) i;"
      "INSERT INTO other SELECT i, (i * 31) % {0} + 1, 't' || (i % 10) FROM generate_series(1, {0}) i;"
      "INSERT INTO tree SELECT i, nullif(i / 2, 0) FROM generate_series(1, {1}) i;"
      "CREATE INDEX tree_parent ON tree (parent);"
      "ANALYZE",
      kRows, kTreeNodes));
}

pelk_bench::pg::PgBenchServer* postgres() { return pelk_bench::pg::PgBenchServer::shared(load_postgres); }

// Runs a statement with up to one integer parameter; counts the rows. `record`: the time is
// the one the other databases' cases of this statement compare with.
void run_zoq(benchmark::State& state, const std::string& sql, bool with_param, bool record = true) {
  auto& f = fixture();
  if (!f.ok) {
    state.SkipWithError("fixture failed");
    return;
  }
  // The first run builds the value indexes the statement probes; it is not measured.
  if (auto warm = f.zoq->sql(sql, with_param ? std::vector<SQLParam>{SQLParam::scalar(Value::integer(1))}
                                             : std::vector<SQLParam>{});
      !warm) {
    state.SkipWithError(warm.error().to_string().c_str());
    return;
  }
  int next = 1;
  pelk_bench::pg::LoopClock clock;
  for (auto _ : state) {
    std::vector<SQLParam> params;
    if (with_param) params.push_back(SQLParam::scalar(Value::integer(next)));
    next = next % kRows + 7;
    auto r = f.zoq->sql(sql, params);
    if (!r) {
      state.SkipWithError(r.error().to_string().c_str());
      return;
    }
    benchmark::DoNotOptimize(r->rows.size());
  }
  if (record) pelk_bench::pg::record_engine_time(sql, clock.seconds_per_iteration(state));
}

std::string lite(std::string sql) {
  if (auto p = sql.find("$1"); p != std::string::npos) sql.replace(p, 2, "?1");
  return sql;
}

void run_sqlite(benchmark::State& state, const std::string& query, bool with_param) {
  const auto sql = lite(query);
  auto& f = fixture();
  if (!f.ok) {
    state.SkipWithError("fixture failed");
    return;
  }
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(f.lite, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    state.SkipWithError(sqlite3_errmsg(f.lite));
    return;
  }
  int next = 1;
  pelk_bench::pg::LoopClock clock;
  for (auto _ : state) {
    if (with_param) sqlite3_bind_int(stmt, 1, next);
    next = next % kRows + 7;
    std::size_t rows = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) ++rows;
    sqlite3_reset(stmt);
    benchmark::DoNotOptimize(rows);
  }
  sqlite3_finalize(stmt);
  pelk_bench::pg::report_ratio(state, query, "zoq_over_sqlite", clock.seconds_per_iteration(state));
}

void run_postgres(benchmark::State& state, const std::string& sql, bool with_param) {
  int next = 1;
  std::function<std::vector<std::string>()> params;
  if (with_param) {
    params = [&next] {
      std::vector<std::string> p{std::to_string(next)};
      next = next % kRows + 7;
      return p;
    };
  }
  pelk_bench::pg::run_case(state, postgres(), sql, sql, params);
}

const std::string kPoint = "SELECT name, val FROM big WHERE id = $1";
const std::string kRange = "SELECT sum(val) AS s FROM big WHERE id >= 5000 AND id < 6000";
const std::string kFullScan = "SELECT sum(val) AS s FROM big";
const std::string kOrderLimit = "SELECT id, val FROM big ORDER BY val DESC, id LIMIT 10";
const std::string kJoin = "SELECT count(*) AS n FROM big b JOIN other o ON o.big_id = b.id WHERE o.tag <> 'x'";
const std::string kTree =
    "WITH RECURSIVE sub(id) AS (SELECT id FROM tree WHERE id = 1 UNION ALL "
    "SELECT t.id FROM tree t JOIN sub s ON t.parent = s.id) SELECT count(*) AS n FROM sub";

void BM_Zoq_PointSelectByKey(benchmark::State& s) { run_zoq(s, kPoint, true); }
void BM_Zoq_PointSelectByKey_GeneralRoad(benchmark::State& s) {
  zoq_engine::sql::GeneralRoadOnly general;
  run_zoq(s, kPoint, true, false);
}
void BM_Sqlite_PointSelectByKey(benchmark::State& s) { run_sqlite(s, kPoint, true); }
void BM_Postgres_PointSelectByKey(benchmark::State& s) { run_postgres(s, kPoint, true); }
void BM_Zoq_KeyRange(benchmark::State& s) { run_zoq(s, kRange, false); }
void BM_Sqlite_KeyRange(benchmark::State& s) { run_sqlite(s, kRange, false); }
void BM_Postgres_KeyRange(benchmark::State& s) { run_postgres(s, kRange, false); }
void BM_Zoq_FullScan(benchmark::State& s) { run_zoq(s, kFullScan, false); }
void BM_Sqlite_FullScan(benchmark::State& s) { run_sqlite(s, kFullScan, false); }
void BM_Postgres_FullScan(benchmark::State& s) { run_postgres(s, kFullScan, false); }
void BM_Zoq_OrderByLimit10(benchmark::State& s) { run_zoq(s, kOrderLimit, false); }
void BM_Sqlite_OrderByLimit10(benchmark::State& s) { run_sqlite(s, kOrderLimit, false); }
void BM_Postgres_OrderByLimit10(benchmark::State& s) { run_postgres(s, kOrderLimit, false); }
void BM_Zoq_EqualityJoin(benchmark::State& s) { run_zoq(s, kJoin, false); }
void BM_Sqlite_EqualityJoin(benchmark::State& s) { run_sqlite(s, kJoin, false); }
void BM_Postgres_EqualityJoin(benchmark::State& s) { run_postgres(s, kJoin, false); }
void BM_Zoq_RecursiveTree(benchmark::State& s) { run_zoq(s, kTree, false); }
void BM_Sqlite_RecursiveTree(benchmark::State& s) { run_sqlite(s, kTree, false); }
void BM_Postgres_RecursiveTree(benchmark::State& s) { run_postgres(s, kTree, false); }

BENCHMARK(BM_Zoq_PointSelectByKey)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Zoq_PointSelectByKey_GeneralRoad)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Sqlite_PointSelectByKey)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Postgres_PointSelectByKey)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Zoq_KeyRange)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Sqlite_KeyRange)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Postgres_KeyRange)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Zoq_FullScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sqlite_FullScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Postgres_FullScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Zoq_OrderByLimit10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sqlite_OrderByLimit10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Postgres_OrderByLimit10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Zoq_EqualityJoin)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sqlite_EqualityJoin)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Postgres_EqualityJoin)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Zoq_RecursiveTree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sqlite_RecursiveTree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Postgres_RecursiveTree)->Unit(benchmark::kMillisecond);

}  // namespace
