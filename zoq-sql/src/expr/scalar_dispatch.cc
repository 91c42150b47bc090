#include "zoq-sql/expr/scalar_dispatch.h"

#include <string>

#include "zoq-sql/expr/families.h"

namespace zoq_sql::expr::scalar_dispatch {

namespace {

constexpr std::string_view kCatalogPrefix = "pg_catalog.";

}  // namespace

SQLResult<Value> eval_scalar_function(std::string_view name, std::span<const Value> args) {
  // A second strip: it catches a prefix that was written in capitals and lower-cased since.
  if (name.size() >= kCatalogPrefix.size() && name.starts_with(kCatalogPrefix)) name.remove_prefix(kCatalogPrefix.size());

  using Family = CallOutcome (*)(std::string_view, std::span<const Value>);
  struct Step {
    Family family;
    bool (*owns)(std::string_view);
  };
  static constexpr Step kOrder[] = {
      {&scalar_core::eval_core_functions, [](std::string_view n) { return in_table(kCoreFunctionNames, n); }},
      {&scalar_math::eval_math_functions, [](std::string_view n) { return in_table(kMathFunctionNames, n); }},
      {&scalar_temporal::eval_temporal_functions, nullptr},
      {&scalar_json::eval_json_functions, nullptr},
      {&scalar_array::eval_array_functions, nullptr},
      {&scalar_postgres::eval_postgres_functions, [](std::string_view n) { return in_table(kPostgresFunctionNames, n); }},
      {&scalar_geospatial::eval_geospatial_functions, nullptr},
  };
  for (const Step& step : kOrder) {
    if (step.owns && !step.owns(name)) continue;
    auto outcome = step.family(name, args);
    if (!outcome) return std::unexpected(std::move(outcome.error()));
    if (*outcome) return std::move(**outcome);
  }
  return std::unexpected(SQLError::unknown_function(std::string(name)));
}

}  // namespace zoq_sql::expr::scalar_dispatch
