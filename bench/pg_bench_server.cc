#include "pg_bench_server.h"

#include <fcntl.h>
#include <grp.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include <fmt/format.h>

#include "zoq-core/temp_dir.h"

#ifndef PELK_PG17_BIN
#define PELK_PG17_BIN ""
#endif

namespace pelk_bench::pg {

namespace fs = std::filesystem;

struct PgBenchServer::State {
  fs::path dir;
  fs::path bin;
  // The account the server runs as when this program runs as root (PostgreSQL refuses root).
  std::optional<passwd> server_user;
  bool started = false;
  PGconn* conn = nullptr;
  std::map<std::string, std::string> prepared;  // statement text -> prepared name

  // Runs `tool` (a file of `bin`) with `args` as the server's account, its output going to
  // `log`; whether it exited with 0.
  bool run(const std::string& tool, const std::vector<std::string>& args, const fs::path& log) const {
    const auto path = (bin / tool).string();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
      const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
      if (fd >= 0) {
        dup2(fd, STDOUT_FILENO);
        dup2(fd, STDERR_FILENO);
      }
      if (server_user &&
          (setgroups(0, nullptr) != 0 || setgid(server_user->pw_gid) != 0 || setuid(server_user->pw_uid) != 0)) {
        _exit(126);
      }
      execv(path.c_str(), argv.data());
      _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
      if (errno != EINTR) return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  bool give_to_server(const fs::path& p) const {
    return !server_user || chown(p.c_str(), server_user->pw_uid, server_user->pw_gid) == 0;
  }

  std::string log_text(const fs::path& log) const {
    std::ifstream in(log);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text;
  }

  ~State() {
    if (conn) PQfinish(conn);
    // Immediate: the data goes away anyway, so there is nothing to write out first.
    if (started) run("pg_ctl", {"-D", (dir / "data").string(), "-m", "immediate", "-w", "-s", "stop"}, dir / "stop.log");
    if (!dir.empty()) {
      std::error_code ec;
      fs::remove_all(dir, ec);
    }
  }
};

namespace {

std::string& reason() {
  static std::string text;
  return text;
}

// A new 0700 folder for the server. Started by root, the server runs as `nobody`, which can
// reach neither root's private temporary folder nor anything inside it; then the folder is made
// under $TMPDIR (else /tmp) with a random name and handed to that account, as the SQL test
// fixture does.
std::expected<fs::path, std::string> make_folder(bool as_root) {
  fs::path parent;
  if (as_root) {
    const char* tmp = std::getenv("TMPDIR");
    parent = tmp && *tmp ? fs::path(tmp) : fs::path("/tmp");
  } else {
    auto temp = zoq_core::temp_dir::process_temp_dir();
    if (!temp) return std::unexpected(temp.error().display());
    parent = (*temp)->dir();
  }
  std::string pattern = (parent / "pg-bench.XXXXXXXXXX").string();
  if (!mkdtemp(pattern.data())) return std::unexpected(fmt::format("cannot create a folder under {}", parent.string()));
  return fs::path(pattern);
}

std::unique_ptr<PgBenchServer::State> start(std::string& why) {
  auto state = std::make_unique<PgBenchServer::State>();
  const char* env_bin = std::getenv("PG_BENCH_BIN");
  state->bin = env_bin && *env_bin ? fs::path(env_bin) : fs::path(PELK_PG17_BIN);
  for (const char* tool : {"initdb", "pg_ctl", "postgres"}) {
    if (access((state->bin / tool).c_str(), X_OK) != 0) {
      why = fmt::format("PostgreSQL 17 not found: no {} in '{}' (run scripts/install-deps.sh or set PG_BENCH_BIN)",
                        tool, state->bin.string());
      return nullptr;
    }
  }
  const bool as_root = geteuid() == 0;
  if (as_root) {
    passwd* pw = getpwnam("nobody");
    if (!pw) {
      why = "running as root and there is no account 'nobody' for the PostgreSQL server";
      return nullptr;
    }
    state->server_user = *pw;
  }
  auto dir = make_folder(as_root);
  if (!dir) {
    why = dir.error();
    return nullptr;
  }
  state->dir = *dir;
  if (!state->give_to_server(state->dir)) {
    why = "cannot hand the server folder to 'nobody'";
    return nullptr;
  }
  const auto data = state->dir / "data";
  const auto socket = state->dir / "socket";
  const auto log = state->dir / "setup.log";
  if (!state->run("initdb", {"-D", data.string(), "-U", "postgres", "--auth=trust", "-E", "UTF8", "--no-locale",
                             "--no-sync"},
                  log)) {
    why = "initdb failed: " + state->log_text(log);
    return nullptr;
  }
  std::error_code ec;
  fs::create_directory(socket, ec);
  if (ec || chmod(socket.c_str(), 0700) != 0 || !state->give_to_server(socket)) {
    why = "cannot create the server's socket folder";
    return nullptr;
  }
  {
    // Settings go into the configuration file rather than on a command line, so that no
    // folder name is parsed as options; inside a quoted setting a quote doubles.
    std::string quoted;
    for (char c : socket.string()) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    std::ofstream conf(data / "postgresql.conf", std::ios::app);
    conf << "listen_addresses = ''\n"
         << "unix_socket_directories = '" << quoted << "'\n"
         << "unix_socket_permissions = 0700\n"
         << "fsync = off\nfull_page_writes = off\nsynchronous_commit = off\n";
    if (!conf) {
      why = "cannot write the server configuration";
      return nullptr;
    }
  }
  state->started = true;
  const auto server_log = state->dir / "server.log";
  // The log file is opened by pg_ctl as the server's account: it must be able to create it.
  if (!state->run("pg_ctl", {"-D", data.string(), "-l", server_log.string(), "-w", "-t", "60", "-s", "start"}, log)) {
    why = "the PostgreSQL server did not start: " + state->log_text(log) + state->log_text(server_log);
    return nullptr;
  }
  const std::string host = socket.string();
  const char* keys[] = {"host", "port", "user", "dbname", nullptr};
  const char* values[] = {host.c_str(), "5432", "postgres", "postgres", nullptr};
  state->conn = PQconnectdbParams(keys, values, 0);
  if (!state->conn || PQstatus(state->conn) != CONNECTION_OK) {
    why = fmt::format("cannot connect to the PostgreSQL server: {}",
                      state->conn ? PQerrorMessage(state->conn) : "out of memory");
    return nullptr;
  }
  return state;
}

std::string result_error(PGconn* conn, PGresult* r) {
  std::string text = r ? PQresultErrorMessage(r) : PQerrorMessage(conn);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text.empty() ? "unknown PostgreSQL error" : text;
}

using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;

double now_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::map<std::string, double>& engine_times() {
  static std::map<std::string, double> times;
  return times;
}

}  // namespace

PgBenchServer::PgBenchServer(std::unique_ptr<State> state) : state_(std::move(state)) {}
PgBenchServer::~PgBenchServer() = default;

PgBenchServer* PgBenchServer::shared(const std::function<std::optional<std::string>(PgBenchServer&)>& load) {
  static std::once_flag once;
  static std::unique_ptr<PgBenchServer> server;
  std::call_once(once, [&] {
    auto state = start(reason());
    if (!state) return;
    server.reset(new PgBenchServer(std::move(state)));
    if (auto failed = load(*server)) {
      reason() = "loading the PostgreSQL rows failed: " + *failed;
      server.reset();
    }
  });
  return server.get();
}

const std::string& PgBenchServer::unavailable_reason() { return reason(); }

std::optional<std::string> PgBenchServer::exec(const std::string& sql) {
  Result r(PQexec(state_->conn, sql.c_str()), &PQclear);
  const auto status = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) return result_error(state_->conn, r.get());
  return std::nullopt;
}

std::expected<std::size_t, std::string> PgBenchServer::query(const std::string& sql,
                                                             const std::vector<std::string>& params) {
  auto found = state_->prepared.find(sql);
  if (found == state_->prepared.end()) {
    const auto name = fmt::format("bench_{}", state_->prepared.size());
    Result r(PQprepare(state_->conn, name.c_str(), sql.c_str(), 0, nullptr), &PQclear);
    if (!r || PQresultStatus(r.get()) != PGRES_COMMAND_OK) return std::unexpected(result_error(state_->conn, r.get()));
    found = state_->prepared.emplace(sql, name).first;
  }
  std::vector<const char*> values;
  for (const auto& p : params) values.push_back(p.c_str());
  Result r(PQexecPrepared(state_->conn, found->second.c_str(), static_cast<int>(values.size()), values.data(), nullptr,
                          nullptr, 0),
           &PQclear);
  if (!r || PQresultStatus(r.get()) != PGRES_TUPLES_OK) return std::unexpected(result_error(state_->conn, r.get()));
  return static_cast<std::size_t>(PQntuples(r.get()));
}

void record_engine_time(const std::string& query, double seconds_per_iteration) {
  engine_times()[query] = seconds_per_iteration;
}

void report_ratio(benchmark::State& state, const std::string& query, const std::string& name,
                  double seconds_per_iteration) {
  auto it = engine_times().find(query);
  if (it == engine_times().end() || seconds_per_iteration <= 0) return;
  state.counters[name] = benchmark::Counter(it->second / seconds_per_iteration);
}

void run_case(benchmark::State& state, PgBenchServer* server, const std::string& query, const std::string& sql,
              const std::function<std::vector<std::string>()>& params, const std::string& setup) {
  if (!server) {
    state.SkipWithError(("PostgreSQL case skipped: " + PgBenchServer::unavailable_reason()).c_str());
    return;
  }
  if (!setup.empty()) {
    if (auto failed = server->exec(setup)) {
      state.SkipWithError(failed->c_str());
      return;
    }
  }
  // The first run prepares the statement; it is not measured.
  if (auto warm = server->query(sql, params ? params() : std::vector<std::string>{}); !warm) {
    state.SkipWithError(warm.error().c_str());
    return;
  }
  LoopClock clock;
  for (auto _ : state) {
    auto r = server->query(sql, params ? params() : std::vector<std::string>{});
    if (!r) {
      state.SkipWithError(r.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(*r);
  }
  report_ratio(state, query, "zoq_over_pg", clock.seconds_per_iteration(state));
}

LoopClock::LoopClock() : start_(now_seconds()) {}

double LoopClock::seconds_per_iteration(const benchmark::State& state) const {
  const auto n = state.iterations();
  return n > 0 ? (now_seconds() - start_) / static_cast<double>(n) : 0.0;
}

}  // namespace pelk_bench::pg
