// The registry of host functions: registration under normalised names with the prepared
// plans re-optimised (and the registration undone when they no longer optimise), and the
// lookups that call a function without holding the registry lock.
#include <cctype>

#include <fmt/format.h>

#include "zoq-engine/engine.h"

namespace zoq_engine {

namespace {

std::string lower_ascii(std::string_view name) {
  std::string out(name);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

template <class F>
using Registry = Guarded<std::map<std::string, RegisteredSQLFunction<F>>>;

template <class F>
SQLResult<void> register_in(Engine& e, Registry<F>& registry, std::string_view name, std::shared_ptr<const F> function,
                            SQLFunctionOptions options, std::string_view kind) {
  if (auto r = Engine::validate_sql_function_options(options.may_mutate_engine, options.volatility); !r) return r;
  auto key = Engine::normalize_sql_function_name(name);
  if (!key) return std::unexpected(std::move(key.error()));
  auto previous = registry.write([&](auto& m) {
    std::optional<RegisteredSQLFunction<F>> prev;
    if (auto it = m.find(*key); it != m.end()) prev = it->second;
    m[*key] = RegisteredSQLFunction<F>{std::move(function), options};
    return prev;
  });
  e.clear_sql_statement_cache();
  auto rebound = e.rebind_prepared_plans();
  if (rebound) return {};
  registry.write([&](auto& m) {
    if (previous) {
      m[*key] = std::move(*previous);
    } else {
      m.erase(*key);
    }
  });
  e.clear_sql_statement_cache();
  if (auto again = e.rebind_prepared_plans(); !again) {
    return std::unexpected(SQLError::internal(
        fmt::format("{}; restoring prepared plans after {} registration failure also failed: {}",
                    rebound.error().to_string(), kind, again.error().to_string())));
  }
  return std::unexpected(std::move(rebound.error()));
}

template <class F>
std::shared_ptr<const F> lookup(const Registry<F>& registry, std::string_view name) {
  const std::string key = lower_ascii(name);
  return registry.read([&](const auto& m) -> std::shared_ptr<const F> {
    auto it = m.find(key);
    return it == m.end() ? nullptr : it->second.function;
  });
}

template <class F>
std::optional<SQLFunctionOptions> options_of(const std::map<std::string, RegisteredSQLFunction<F>>& m,
                                             const std::string& key) {
  auto it = m.find(key);
  if (it == m.end()) return std::nullopt;
  return it->second.options;
}

}  // namespace

SQLResult<std::string> Engine::normalize_sql_function_name(std::string_view name) {
  std::size_t b = 0, e = name.size();
  while (b < e && std::isspace(static_cast<unsigned char>(name[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(name[e - 1]))) --e;
  if (b == e) return std::unexpected(SQLError::type_mismatch("SQL function name cannot be empty"));
  return lower_ascii(name.substr(b, e - b));
}

SQLResult<void> Engine::validate_sql_function_options(bool may_mutate_engine, zoq_sql::ast::FunctionVolatility volatility) {
  if (may_mutate_engine && volatility != zoq_sql::ast::FunctionVolatility::Volatile) {
    return std::unexpected(SQLError::type_mismatch("a callback that may mutate engine state must be VOLATILE"));
  }
  return {};
}

SQLResult<void> Engine::register_scalar_function(std::string_view name, std::shared_ptr<const SQLScalarFunction> function) {
  return register_in(*this, *extensions.scalar_functions, name, std::move(function), SQLFunctionOptions{}, "scalar");
}

SQLResult<void> Engine::register_aggregate_function(std::string_view name,
                                                    std::shared_ptr<const SQLAggregateFunction> function) {
  return register_in(*this, *extensions.aggregate_functions, name, std::move(function), SQLFunctionOptions{},
                     "aggregate");
}

SQLResult<void> Engine::register_table_function(std::string_view name, std::shared_ptr<const SQLTableFunction> function,
                                                SQLFunctionOptions options) {
  return register_in(*this, *extensions.table_functions, name, std::move(function), options, "table");
}

std::optional<SQLResult<Value>> Engine::call_registered_scalar_function(std::string_view name,
                                                                        std::span<const Value> args) {
  auto f = lookup(*extensions.scalar_functions, name);
  if (!f) return std::nullopt;
  return f->call(args);
}

std::optional<SQLResult<TableFunctionRows>> Engine::call_registered_table_function(std::string_view name,
                                                                                  std::span<const Value> args) {
  auto f = lookup(*extensions.table_functions, name);
  if (!f) return std::nullopt;
  return f->call(args);
}

std::optional<SQLResult<TableFunctionStream>> Engine::call_registered_table_function_stream(
    std::string_view name, std::span<const Value> args) {
  auto f = lookup(*extensions.table_functions, name);
  if (!f) return std::nullopt;
  return f->stream(args);
}

bool Engine::has_registered_table_function(std::string_view name) const {
  return lookup(*extensions.table_functions, name) != nullptr;
}

bool Engine::has_registered_aggregate_function(std::string_view name) const {
  return lookup(*extensions.aggregate_functions, name) != nullptr;
}

std::shared_ptr<const SQLAggregateFunction> Engine::registered_aggregate_function(std::string_view name) const {
  return lookup(*extensions.aggregate_functions, name);
}

Engine::RuntimeFunctionOptions Engine::registered_runtime_function_options(std::string_view name) const {
  const std::string key = lower_ascii(name);
  std::shared_lock s(extensions.scalar_functions->mutex());
  std::shared_lock t(extensions.table_functions->mutex());
  std::shared_lock a(extensions.aggregate_functions->mutex());
  return RuntimeFunctionOptions{options_of(extensions.scalar_functions->unsafe_value(), key),
                                options_of(extensions.table_functions->unsafe_value(), key),
                                options_of(extensions.aggregate_functions->unsafe_value(), key)};
}

}  // namespace zoq_engine
