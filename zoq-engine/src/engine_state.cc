// Records of the engine handle: the re-entrant execution lock, the statement cache, the
// session random generator and the process-wide open seed.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>

#include <fmt/format.h>

#include "zoq-engine/engine.h"
#include "zoq-engine/schema_expr.h"
#include "value_index_support.h"

namespace zoq_engine {

// ---- ExecutionLock ----

void ExecutionLock::lock() {
  const auto me = std::this_thread::get_id();
  std::unique_lock l(mu_);
  if (count_ > 0 && owner_ == me) {
    ++count_;
    return;
  }
  // A transaction belongs to the thread that opened it: others wait until it ends.
  cv_.wait(l, [&] { return count_ == 0 && (!transaction_owner_ || *transaction_owner_ == me); });
  owner_ = me;
  count_ = 1;
}

void ExecutionLock::unlock() {
  std::unique_lock l(mu_);
  if (count_ == 0) return;
  if (--count_ == 0) {
    owner_ = std::thread::id{};
    l.unlock();
    cv_.notify_all();
  }
}

bool ExecutionLock::held_by_me() const {
  std::lock_guard l(mu_);
  return count_ > 0 && owner_ == std::this_thread::get_id();
}

void ExecutionLock::set_transaction_owner(std::optional<std::thread::id> owner) {
  {
    std::lock_guard l(mu_);
    transaction_owner_ = owner;
  }
  cv_.notify_all();
}

std::optional<std::thread::id> ExecutionLock::transaction_owner() const {
  std::lock_guard l(mu_);
  return transaction_owner_;
}

// ---- SQLStatementCache ----

const CachedSQLStatement* SQLStatementCache::get(const std::string& sql) const {
  auto it = entries_.find(sql);
  return it == entries_.end() ? nullptr : &it->second;
}

// First in, first out by the time a text was first stored: neither a hit nor a replacement
// renews an entry.
void SQLStatementCache::put(const std::string& sql, CachedSQLStatement entry) {
  if (auto it = entries_.find(sql); it != entries_.end()) {
    it->second = std::move(entry);
    return;
  }
  while (entries_.size() >= kCapacity) {
    if (order_.empty()) {
      entries_.clear();
      break;
    }
    auto oldest = std::move(order_.front());
    order_.pop_front();
    if (entries_.erase(oldest) != 0) break;
  }
  order_.push_back(sql);
  entries_.emplace(sql, std::move(entry));
}

CachedSQLStatement* SQLStatementCache::find(const std::string& sql) {
  auto it = entries_.find(sql);
  return it == entries_.end() ? nullptr : &it->second;
}

void SQLStatementCache::clear() {
  entries_.clear();
  order_.clear();
}

// ---- Engine records ----

namespace {
constexpr std::uint64_t kFirstOpenSeed = 0x4D595DF4D0F33173ULL;
constexpr std::uint64_t kGolden = 0x9E3779B97F4A7C15ULL;
std::atomic<std::uint64_t> g_open_seed{kFirstOpenSeed};
}  // namespace

std::uint64_t Engine::take_open_seed() { return g_open_seed.fetch_add(kGolden, std::memory_order_relaxed); }

Engine::Engine(std::shared_ptr<zoq_storage::catalog::CatalogFacade> catalog,
               std::shared_ptr<zoq_storage::backend::PersistentStorageBackend> backend, std::uint64_t seed)
    : session(seed) {
  storage.catalog = std::move(catalog);
  storage.backend = std::move(backend);
  engine_table_storage::install_schema_expr_hooks(hooks);
  value_index::install_value_index_hooks(hooks);
}

zoq_core::cancel::CancellationToken Engine::begin_statement() {
  zoq_core::cancel::CancellationToken fresh;
  query_runtime.cancel_token.replace(fresh);
  return fresh;
}

void Engine::cancel_running_statement() { query_runtime.cancel_token.copy().cancel(); }

zoq_core::cancel::CancellationToken Engine::cancel_token() const { return query_runtime.cancel_token.copy(); }

void Engine::push_notice(std::string level, std::string message) {
  std::lock_guard l(query_runtime.notices_mu);
  query_runtime.notices.emplace_back(std::move(level), std::move(message));
}

std::vector<std::pair<std::string, std::string>> Engine::take_notices() {
  std::lock_guard l(query_runtime.notices_mu);
  return std::exchange(query_runtime.notices, {});
}

bool Engine::has_scalar_functions() const {
  return extensions.scalar_functions->read([](const auto& m) { return !m.empty(); });
}

// xorshift64* over the session's state.
double Engine::random_value() {
  std::uint64_t x = session.state.write([](SessionStateSnapshot& s) {
    std::uint64_t v = s.random_state;
    v ^= v >> 12;
    v ^= v << 25;
    v ^= v >> 27;
    s.random_state = v;
    return v;
  });
  const std::uint64_t r = (x * 0x2545F4914F6CDD1DULL) >> 11;
  return static_cast<double>(r) / 9007199254740992.0;  // 2^53
}

MessageResult<void> Engine::set_random_seed(double seed) {
  if (!std::isfinite(seed) || std::fabs(seed) > 1.0) {
    const std::string shown = std::isnan(seed) ? std::string("NaN") : fmt::format("{}", seed);
    return std::unexpected(fmt::format("setseed parameter {} is out of allowed range [-1,1]", shown));
  }
  if (seed == 0.0) seed = 0.0;  // -0.0 seeds as +0.0
  const std::uint64_t b = std::bit_cast<std::uint64_t>(seed) ^ kGolden;
  std::uint64_t z = b;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  z = z ^ (z >> 31);
  const std::uint64_t state = b == 0 ? 0x2545F4914F6CDD1DULL : z;
  session.state.write([&](SessionStateSnapshot& s) { s.random_state = state; });
  return {};
}

SessionStateSnapshot Engine::snapshot_session_state() const { return session.state.copy(); }

void Engine::restore_session_state(const SessionStateSnapshot& snapshot) {
  SessionStateSnapshot copy = snapshot;
  session.state.write([&](SessionStateSnapshot& s) { s = std::move(copy); });
}

}  // namespace zoq_engine
