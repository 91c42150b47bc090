// A private PostgreSQL 17 server for the bench programs, so that a query measured on the engine
// can be measured on PostgreSQL over the same rows and reported beside it as a ratio. The
// server is started on first use from the installed binaries, in a fresh 0700 folder, listens
// only on a Unix socket inside it, and is stopped and removed again when the program exits.
// Without the binaries (or when the server cannot start) the PostgreSQL cases skip with a
// message saying why.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelk_bench::pg {

class PgBenchServer {
 public:
  // The program's server, started (and `load` run once on it) on the first call; nullptr when
  // it could not be had, with the reason in unavailable_reason(). `load` fills the database
  // with the bench's rows and returns an error text on failure.
  static PgBenchServer* shared(const std::function<std::optional<std::string>(PgBenchServer&)>& load);
  static const std::string& unavailable_reason();

  ~PgBenchServer();
  PgBenchServer(const PgBenchServer&) = delete;
  PgBenchServer& operator=(const PgBenchServer&) = delete;

  // Runs statements that return no rows; the error text on failure.
  std::optional<std::string> exec(const std::string& sql);
  // Runs one statement with text parameters and returns its row count. The statement is
  // prepared on its first run and reused after, as the other databases' cases do.
  std::expected<std::size_t, std::string> query(const std::string& sql, const std::vector<std::string>& params = {});

  // The server's folder, process and connection; opaque outside the implementation.
  struct State;

 private:
  explicit PgBenchServer(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The engine's measured time per iteration for a named query, kept so that the cases of the
// other databases that run the same query after it can report how they compare.
void record_engine_time(const std::string& query, double seconds_per_iteration);
// Sets the counter `name` (engine time / this case's time: above 1 means the engine is slower)
// when the engine's time for `query` was recorded in this run.
void report_ratio(benchmark::State& state, const std::string& query, const std::string& name,
                  double seconds_per_iteration);

// Runs `sql` on `server` as one benchmark case (after `setup`, unmeasured), with the parameters
// `params` gives for each run, and reports "zoq_over_pg" for `query`. Skips with the reason
// when there is no server.
void run_case(benchmark::State& state, PgBenchServer* server, const std::string& query, const std::string& sql,
              const std::function<std::vector<std::string>()>& params = {}, const std::string& setup = {});

// Times the loop of one benchmark case: construct before the loop, read after it.
class LoopClock {
 public:
  LoopClock();
  double seconds_per_iteration(const benchmark::State& state) const;

 private:
  double start_;
};

}  // namespace pelk_bench::pg
