// Document store and ordered index speed, each beside the same work done with raw SQLite
// statements on the same database file; the counter `vs_raw` is store time / raw time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <random>
#include <string>

#include "storage_bench_db.h"
#include "zoq-core/temp_dir.h"
#include "zoq-core/types/value_json.h"
#include "zoq-storage/btree_index.h"
#include "zoq-storage/catalog.h"
#include "zoq-storage/sqlite_document_store.h"

namespace {

using zoq_core::types::value::Value;
using zoq_core::types::value::ValueMap;
using zoq_storage::sqlite::connection::Connection;
using zoq_storage::sqlite::connection::ManagedConnection;
using zoq_storage::sqlite::connection::SQLiteResult;
using zoq_storage::sqlite::document_store::SQLiteDocumentStore;
using Clock = std::chrono::steady_clock;

using pelk_bench::BenchDb;

ValueMap row(std::int64_t i) {
  ValueMap m;
  m.emplace("id", Value::integer(i));
  m.emplace("name", Value::str("user-" + std::to_string(i)));
  m.emplace("score", Value::floating(static_cast<double>(i) * 0.25));
  return m;
}

std::string row_json(std::int64_t i) { return *zoq_core::types::value::value_map_to_json(row(i)); }

template <class F>
double seconds(F&& f) {
  const auto start = Clock::now();
  f();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void report(benchmark::State& state, double store_seconds, double raw_seconds, std::int64_t items) {
  state.SetItemsProcessed(items);
  state.counters["vs_raw"] = raw_seconds > 0 ? store_seconds / raw_seconds : 0;
}

void raw_put(const ManagedConnection& db, std::int64_t id) {
  (void)db.with([&](Connection& c) -> SQLiteResult<void> {
    auto n = c.execute(
        "INSERT INTO _documents (table_name, doc_id, body) VALUES ('raw', ?1, ?2) "
        "ON CONFLICT (table_name, doc_id) DO UPDATE SET body = excluded.body",
        id, row_json(id));
    if (!n) return std::unexpected(n.error());
    return {};
  });
}

void BM_PutSingle(benchmark::State& state) {
  BenchDb b("put_single");
  SQLiteDocumentStore store("public.t", *b.db);
  std::int64_t id = 0;
  double store_s = 0;
  for (auto _ : state) store_s += seconds([&] { { ++id; (void)store.put(static_cast<std::uint64_t>(id), row(id)); } });
  std::int64_t raw_id = 0;
  const double raw_s = seconds([&] {
    while (raw_id < id) raw_put(*b.db, ++raw_id);
  });
  report(state, store_s, raw_s, id);
}
BENCHMARK(BM_PutSingle)->Iterations(2000);

void BM_PutInTransaction(benchmark::State& state) {
  BenchDb b("put_txn");
  SQLiteDocumentStore store("public.t", *b.db);
  constexpr std::int64_t kBatch = 1000;
  std::int64_t id = 0;
  double store_s = 0, raw_s = 0;
  for (auto _ : state) {
    store_s += seconds([&] {
      (void)b.db->begin_transaction_with("BEGIN IMMEDIATE");
      for (std::int64_t i = 0; i < kBatch; ++i) { ++id; (void)store.put(static_cast<std::uint64_t>(id), row(id)); }
      (void)b.db->finish_transaction("COMMIT");
    });
    state.PauseTiming();
    raw_s += seconds([&] {
      (void)b.db->begin_transaction_with("BEGIN IMMEDIATE");
      for (std::int64_t i = id - kBatch + 1; i <= id; ++i) raw_put(*b.db, i);
      (void)b.db->finish_transaction("COMMIT");
    });
    state.ResumeTiming();
  }
  report(state, store_s, raw_s, id);
}
BENCHMARK(BM_PutInTransaction)->Iterations(20);

struct Filled {
  BenchDb b;
  SQLiteDocumentStore store;
  explicit Filled(const std::string& name, std::int64_t n) : b(name), store("public.t", *b.db) {
    (void)b.db->begin_transaction_with("BEGIN IMMEDIATE");
    for (std::int64_t i = 1; i <= n; ++i) {
      (void)store.put(static_cast<std::uint64_t>(i), row(i));
      raw_put(*b.db, i);
    }
    (void)b.db->finish_transaction("COMMIT");
  }
};

void BM_PointRead(benchmark::State& state) {
  constexpr std::int64_t kRows = 20000;
  Filled f("point_read", kRows);
  std::mt19937_64 rng(7);
  std::int64_t reads = 0;
  double store_s = 0;
  for (auto _ : state) {
    const auto id = static_cast<std::uint64_t>(rng() % kRows + 1);
    store_s += seconds([&] { benchmark::DoNotOptimize(f.store.get(id)); });
    ++reads;
  }
  std::mt19937_64 raw_rng(7);
  const double raw_s = seconds([&] {
    for (std::int64_t i = 0; i < reads; ++i) {
      const auto id = static_cast<std::int64_t>(raw_rng() % kRows + 1);
      (void)f.b.db->with([&](Connection& c) -> SQLiteResult<void> {
        auto stmt = c.prepare("SELECT body FROM _documents WHERE table_name = 'raw' AND doc_id = ?1");
        if (!stmt) return std::unexpected(stmt.error());
        (void)stmt->bind(1, id);
        (void)stmt->step();
        auto body = stmt->read_text(0);
        if (body) benchmark::DoNotOptimize(zoq_core::types::value::value_map_from_json(*body));
        return {};
      });
    }
  });
  report(state, store_s, raw_s, reads);
}
BENCHMARK(BM_PointRead)->Iterations(20000);

void BM_BulkScan(benchmark::State& state) {
  constexpr std::int64_t kRows = 20000;
  Filled f("bulk_scan", kRows);
  std::vector<std::uint64_t> ids;
  for (std::int64_t i = 1; i <= kRows; ++i) ids.push_back(static_cast<std::uint64_t>(i));
  double store_s = 0;
  std::int64_t rows = 0;
  for (auto _ : state) {
    store_s += seconds([&] { benchmark::DoNotOptimize(f.store.get_many(ids)); });
    rows += kRows;
  }
  const double raw_s = seconds([&] {
    for (std::int64_t done = 0; done < rows; done += kRows) {
      (void)f.b.db->with([&](Connection& c) -> SQLiteResult<void> {
        auto stmt = c.prepare("SELECT doc_id, body FROM _documents WHERE table_name = 'raw' ORDER BY doc_id");
        if (!stmt) return std::unexpected(stmt.error());
        while (*stmt->step()) {
          auto body = stmt->read_text(1);
          if (body) benchmark::DoNotOptimize(zoq_core::types::value::value_map_from_json(*body));
        }
        return {};
      });
    }
  });
  report(state, store_s, raw_s, rows);
}
BENCHMARK(BM_BulkScan)->Iterations(10);

// Two fields of wide rows (a dozen fields, long text among them) read by the selective scan,
// page by page, against whole bodies read and decoded by raw statements.
void BM_SelectiveScan(benchmark::State& state) {
  constexpr std::int64_t kRows = 20000;
  BenchDb b("selective_scan");
  SQLiteDocumentStore store("public.t", *b.db);
  (void)b.db->begin_transaction_with("BEGIN IMMEDIATE");
  for (std::int64_t i = 1; i <= kRows; ++i) {
    ValueMap m = row(i);
    for (int k = 0; k < 8; ++k) m.emplace("extra" + std::to_string(k), Value::floating(static_cast<double>(i + k) / 7));
    m.emplace("text", Value::str(std::string(200, static_cast<char>('a' + i % 26))));
    (void)store.put(static_cast<std::uint64_t>(i), m);
    (void)b.db->with([&](Connection& c) -> SQLiteResult<void> {
      auto n = c.execute("INSERT INTO _documents (table_name, doc_id, body) VALUES ('raw', ?1, ?2)", i,
                         *zoq_core::types::value::value_map_to_json(m));
      if (!n) return std::unexpected(n.error());
      return {};
    });
  }
  (void)b.db->finish_transaction("COMMIT");
  const std::vector<std::string> fields = {"id", "score"};
  double store_s = 0;
  std::int64_t rows = 0;
  for (auto _ : state) {
    store_s += seconds([&] {
      std::optional<std::uint64_t> after;
      for (;;) {
        auto page = store.scan_fields(after, 1000, fields);
        if (!page || page->empty()) break;
        after = page->back().first;
        benchmark::DoNotOptimize(page->size());
      }
    });
    rows += kRows;
  }
  const double raw_s = seconds([&] {
    for (std::int64_t done = 0; done < rows; done += kRows) {
      (void)b.db->with([&](Connection& c) -> SQLiteResult<void> {
        auto stmt = c.prepare("SELECT doc_id, body FROM _documents WHERE table_name = 'raw' ORDER BY doc_id");
        if (!stmt) return std::unexpected(stmt.error());
        while (*stmt->step()) {
          auto body = stmt->read_text(1);
          if (body) benchmark::DoNotOptimize(zoq_core::types::value::value_map_from_json(*body));
        }
        return {};
      });
    }
  });
  report(state, store_s, raw_s, rows);
}
BENCHMARK(BM_SelectiveScan)->Iterations(10);

// A range of about 1% of 100,000 indexed values: the in-memory ordered index against an
// indexed SQLite column holding the same values.
void BM_BTreeRangeScan(benchmark::State& state) {
  constexpr std::int64_t kRows = 100000;
  BenchDb b("btree_range");
  zoq_storage::btree_index::BTreeIndex index("v");
  (void)b.db->with([&](Connection& c) -> SQLiteResult<void> {
    (void)c.execute_batch("CREATE TABLE raw_index (doc_id INTEGER PRIMARY KEY, v INTEGER); BEGIN");
    for (std::int64_t i = 1; i <= kRows; ++i) {
      const std::int64_t v = (i * 7919) % kRows;
      (void)c.execute("INSERT INTO raw_index (doc_id, v) VALUES (?1, ?2)", i, v);
      index.insert(static_cast<std::uint64_t>(i), Value::integer(v));
    }
    return c.execute_batch("COMMIT; CREATE INDEX raw_index_v ON raw_index (v, doc_id)");
  });
  std::mt19937_64 rng(3);
  double store_s = 0;
  std::int64_t scans = 0;
  for (auto _ : state) {
    const auto lo = static_cast<std::int64_t>(rng() % (kRows - 1000));
    zoq_core::predicate::Predicate p{zoq_core::predicate::Predicate::Between{Value::integer(lo), Value::integer(lo + 999)}};
    store_s += seconds([&] { benchmark::DoNotOptimize(index.scan(p)); });
    ++scans;
  }
  std::mt19937_64 raw_rng(3);
  const double raw_s = seconds([&] {
    for (std::int64_t i = 0; i < scans; ++i) {
      const auto lo = static_cast<std::int64_t>(raw_rng() % (kRows - 1000));
      (void)b.db->with([&](Connection& c) -> SQLiteResult<void> {
        auto stmt = c.prepare("SELECT doc_id FROM raw_index WHERE v BETWEEN ?1 AND ?2 ORDER BY doc_id");
        if (!stmt) return std::unexpected(stmt.error());
        (void)stmt->bind_all(lo, lo + 999);
        std::vector<std::int64_t> ids;
        while (*stmt->step()) ids.push_back(*stmt->read_int64(0));
        benchmark::DoNotOptimize(ids);
        return {};
      });
    }
  });
  report(state, store_s, raw_s, scans);
}
BENCHMARK(BM_BTreeRangeScan)->Iterations(2000);

}  // namespace
