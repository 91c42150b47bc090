// Overload resolution of user routine calls: placing positional and named arguments on each
// visible overload, costing the survivors by how well the values fit the declared types, and
// converting the winner's arguments (defaults included) to those types.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "routine.h"
#include "zoq-engine/user_functions.h"
#include "zoq-sql/expr/casting.h"
#include "zoq-sql/expr/function_call.h"

namespace zoq_engine::sql::plpgsql_exec {

using zoq_engine::engine_user_functions::canonical_routine_type_name;

namespace {

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

bool numeric_family(std::string_view t) {
  return t == "int2" || t == "int4" || t == "int8" || t == "float4" || t == "float8" || t == "numeric";
}

// One signature position after placement: the call's value, or the parameter's default.
struct ArgSlot {
  std::optional<Value> supplied;
};

struct Candidate {
  std::shared_ptr<const SQLUserFunction> routine;
  std::vector<ArgSlot> slots;
  std::uint32_t cost = 0;
};

std::optional<std::vector<ArgSlot>> place_arguments(const std::vector<const zoq_sql::ast::FunctionParam*>& params,
                                                    std::span<const CallArg> args) {
  const std::size_t n = params.size();
  if (args.size() > n) return std::nullopt;
  std::vector<std::optional<ArgSlot>> placed(n);
  std::size_t positional = 0;
  bool seen_named = false;
  for (const auto& a : args) {
    if (a.name) {
      seen_named = true;
      auto it = std::find_if(params.begin(), params.end(), [&](const auto* p) { return ascii_iequal(p->name, *a.name); });
      if (it == params.end()) return std::nullopt;
      auto& slot = placed[static_cast<std::size_t>(it - params.begin())];
      if (slot) return std::nullopt;
      slot = ArgSlot{a.value};
      continue;
    }
    if (seen_named || positional >= n) return std::nullopt;
    // A positional argument may not land on a slot a named one already took; named ones
    // follow every positional one, so the slot is always free here.
    placed[positional++] = ArgSlot{a.value};
  }
  std::vector<ArgSlot> out;
  for (std::size_t i = 0; i < n; ++i) {
    if (placed[i]) {
      out.push_back(std::move(*placed[i]));
    } else if (params[i]->default_value) {
      out.push_back(ArgSlot{std::nullopt});
    } else {
      return std::nullopt;
    }
  }
  return out;
}

std::optional<std::uint32_t> cost_of(const std::vector<const zoq_sql::ast::FunctionParam*>& params,
                                     const std::vector<ArgSlot>& slots) {
  std::uint32_t cost = 0;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    if (!slots[i].supplied) continue;
    const Value& v = *slots[i].supplied;
    if (v.is_null()) {
      cost += 1;
      continue;
    }
    const auto vt = canonical_routine_type_name(zoq_sql::expr::sql_type_name(v));
    const auto pt = canonical_routine_type_name(params[i]->type_name);
    if (vt == pt) continue;
    if (!best_effort_cast(v, params[i]->type_name)) return std::nullopt;
    cost += numeric_family(vt) && numeric_family(pt) ? 1 : 2;
  }
  return cost;
}

}  // namespace

SQLResult<Value> best_effort_cast(const Value& value, std::string_view type_name) {
  auto r = zoq_sql::expr::casting::cast_value(value, type_name);
  if (r) return std::move(*r);
  if (r.error().kind() == zoq_sql::error::SQLErrorKind::Unsupported) return value;
  return std::unexpected(std::move(r.error()));
}

std::string call_signature(std::string_view name, std::span<const CallArg> args) {
  std::string out(name);
  out += '(';
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) out += ", ";
    if (args[i].name) out += *args[i].name + " => ";
    out += zoq_sql::expr::sql_type_name(args[i].value);
  }
  out += ')';
  return out;
}

SQLError routine_resolution_error(std::string_view kind, std::string_view name, std::span<const CallArg> args,
                                  std::string_view suffix) {
  return SQLError::routine(suffix == "is not unique" ? "42725" : "42883",
                           fmt::format("{} {} {}", kind, call_signature(name, args), suffix));
}

std::vector<std::string> output_column_names(const CreateFunction& def) {
  std::vector<std::string> out;
  std::size_t number = 0;
  for (const auto* p : def.output_params()) {
    ++number;
    out.push_back(p->name.empty() ? fmt::format("column{}", number) : p->name);
  }
  return out;
}

SQLResult<std::optional<ResolvedRoutine>> resolve_routine(Engine& engine, std::string_view name,
                                                          std::span<const CallArg> args, std::string_view kind) {
  auto overloads = engine.lookup_sql_functions(name);
  if (!overloads || overloads->empty()) return std::optional<ResolvedRoutine>{};
  const bool want_procedure = kind == "procedure";

  std::vector<Candidate> survivors;
  for (const auto& routine : *overloads) {
    const auto params = routine->definition.signature_params();
    auto slots = place_arguments(params, args);
    if (!slots) continue;
    auto cost = cost_of(params, *slots);
    if (!cost) continue;
    survivors.push_back(Candidate{routine, std::move(*slots), *cost});
  }
  if (survivors.empty()) return std::unexpected(routine_resolution_error(kind, name, args, "does not exist"));

  if (std::any_of(survivors.begin(), survivors.end(),
                  [&](const Candidate& c) { return c.routine->definition.is_procedure == want_procedure; })) {
    std::erase_if(survivors, [&](const Candidate& c) { return c.routine->definition.is_procedure != want_procedure; });
  }
  std::uint32_t lowest = std::numeric_limits<std::uint32_t>::max();
  for (const auto& c : survivors) lowest = std::min(lowest, c.cost);
  std::erase_if(survivors, [&](const Candidate& c) { return c.cost != lowest; });
  if (survivors.empty()) return std::unexpected(SQLError::internal("routine candidate set lost its score"));
  if (survivors.size() > 1) return std::unexpected(routine_resolution_error(kind, name, args, "is not unique"));

  Candidate& chosen = survivors.front();
  const auto params = chosen.routine->definition.signature_params();
  std::vector<Value> final_args;
  final_args.reserve(params.size());
  for (std::size_t i = 0; i < params.size(); ++i) {
    Value v;
    if (chosen.slots[i].supplied) {
      v = std::move(*chosen.slots[i].supplied);
    } else {
      if (!params[i]->default_value) {
        return std::unexpected(SQLError::internal("argument default vanished during resolution"));
      }
      auto d = eval_lowered_expression(engine, *params[i]->default_value);
      if (!d) return std::unexpected(std::move(d.error()));
      v = std::move(*d);
    }
    auto converted = best_effort_cast(v, params[i]->type_name);
    if (!converted) return std::unexpected(std::move(converted.error()));
    final_args.push_back(std::move(*converted));
  }
  return std::optional<ResolvedRoutine>(ResolvedRoutine{chosen.routine, std::move(final_args)});
}

}  // namespace zoq_engine::sql::plpgsql_exec
