// The core family's entry: its name table routed to the handlers of each kind of function.
#include <algorithm>
#include <array>
#include <utility>

#include "expr/scalar_core/core_internal.h"
#include "zoq-sql/expr/families.h"

namespace zoq_sql::expr::scalar_core {

namespace {

struct Route {
  std::string_view name;
  Handler handler;
};

constexpr auto kRoutes = [] {
  std::array<Route, 46> routes = {{
      {"coalesce", &eval_null_selection},  {"nullif", &eval_null_selection},
      {"greatest", &eval_null_selection},  {"least", &eval_null_selection},
      {"upper", &eval_text},               {"lower", &eval_text},
      {"length", &eval_text},              {"char_length", &eval_text},
      {"character_length", &eval_text},    {"octet_length", &eval_text},
      {"trim", &eval_text},                {"btrim", &eval_text},
      {"ltrim", &eval_text},               {"rtrim", &eval_text},
      {"initcap", &eval_text},             {"reverse", &eval_text},
      {"concat", &eval_text},              {"concat_op", &eval_text},
      {"concat_ws", &eval_text},           {"replace", &eval_text},
      {"substring", &eval_text},           {"substr", &eval_text},
      {"left", &eval_text},                {"right", &eval_text},
      {"abs", &eval_numeric},              {"round", &eval_numeric},
      {"ceil", &eval_numeric},             {"ceiling", &eval_numeric},
      {"floor", &eval_numeric},            {"power", &eval_numeric},
      {"pow", &eval_numeric},              {"sqrt", &eval_numeric},
      {"mod", &eval_numeric},              {"div", &eval_numeric},
      {"gcd", &eval_numeric},              {"lcm", &eval_numeric},
      {"starts_with", &eval_text},         {"position", &eval_text},
      {"strpos", &eval_text},              {"ascii", &eval_text},
      {"like", &eval_pattern},             {"ilike", &eval_pattern},
      {"chr", &eval_text},                 {"regexp_match", &eval_pattern},
      {"regexp_matches", &eval_pattern},   {"regexp_replace", &eval_pattern},
  }};
  std::sort(routes.begin(), routes.end(), [](const Route& a, const Route& b) { return a.name < b.name; });
  return routes;
}();

static_assert(kRoutes.size() == kCoreFunctionNames.size());

}  // namespace

CallOutcome eval_core_functions(std::string_view name, std::span<const Value> args) {
  auto it = std::lower_bound(kRoutes.begin(), kRoutes.end(), name,
                             [](const Route& r, std::string_view n) { return r.name < n; });
  if (it == kRoutes.end() || it->name != name) {
    return std::unexpected(
        SQLError::internal("entered unreachable code: function family membership was checked before dispatch"));
  }
  auto result = it->handler(name, args);
  if (!result) return std::unexpected(std::move(result.error()));
  return handled(std::move(*result));
}

}  // namespace zoq_sql::expr::scalar_core
