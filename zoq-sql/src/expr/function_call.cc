#include "zoq-sql/expr/function_call.h"

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "zoq-core/types/temporal.h"
#include "zoq-sql/expr/binary.h"
#include "zoq-sql/expr/conversion.h"
#include "zoq-sql/expr/json_path.h"
#include "zoq-sql/expr/scalar_dispatch.h"
#include "zoq-sql/registry/function_registry.h"

namespace zoq_sql::expr {

namespace {

using zoq_core::types::temporal::TemporalKind;
using zoq_core::types::value::ValueKind;

constexpr std::string_view kCatalogPrefix = "pg_catalog.";

bool has_ascii_upper(std::string_view s) {
  for (char c : s) {
    if (c >= 'A' && c <= 'Z') return true;
  }
  return false;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

SQLResult<Value> session_random(std::span<const Value> args, const EvalContext& ctx, bool& answered) {
  answered = false;
  if (!args.empty()) return std::unexpected(SQLError::type_mismatch("random takes no arguments"));
  if (!ctx.engine_hook) return Value::null();
  auto r = ctx.engine_hook->random_value();
  if (!r) return std::unexpected(SQLError::internal(std::move(r.error())));
  if (!*r) return Value::null();
  answered = true;
  return Value::floating(**r);
}

SQLResult<Value> session_setseed(std::span<const Value> args, const EvalContext& ctx) {
  if (args.size() != 1) return std::unexpected(SQLError::type_mismatch("setseed takes 1 arg"));
  auto x = conversion::to_f64(args[0]);
  if (!x) return std::unexpected(std::move(x.error()));
  if (!std::isfinite(*x) || std::fabs(*x) > 1.0) {
    return std::unexpected(SQLError::routine(
        "22023", fmt::format("setseed parameter {} is out of allowed range [-1,1]", conversion::float_to_text(*x))));
  }
  if (!ctx.engine_hook) return std::unexpected(SQLError::unsupported("setseed requires a logical engine session"));
  auto seeded = ctx.engine_hook->set_random_seed(*x);
  if (!seeded) return std::unexpected(SQLError::internal(std::move(seeded.error())));
  if (!*seeded) return std::unexpected(SQLError::unsupported("engine hook does not provide a session random stream"));
  return Value::str("");
}

SQLResult<Value> session_current_schema(std::span<const Value> args, const EvalContext& ctx) {
  if (!args.empty()) return std::unexpected(SQLError::type_mismatch("current_schema takes no arguments"));
  if (ctx.engine_hook) {
    auto schema = ctx.engine_hook->current_schema();
    if (!schema) return std::unexpected(SQLError::internal(std::move(schema.error())));
    if (*schema) return Value::str(std::move(**schema));
  }
  return Value::str("public");
}

SQLResult<Value> session_current_schemas(std::span<const Value> args, const EvalContext& ctx) {
  if (args.size() != 1 || args[0].kind() != ValueKind::Bool) {
    return std::unexpected(SQLError::type_mismatch("current_schemas takes one boolean argument"));
  }
  const bool include_implicit = args[0].as_bool();
  auto as_list = [](const std::vector<std::string>& names) {
    Value::List out;
    for (const auto& n : names) out.push_back(Value::str(n));
    return Value::list(std::move(out));
  };
  if (ctx.engine_hook) {
    auto schemas = ctx.engine_hook->current_schemas(include_implicit);
    if (!schemas) return std::unexpected(SQLError::internal(std::move(schemas.error())));
    if (*schemas) return as_list(**schemas);
  }
  return include_implicit ? as_list({"pg_catalog", "public"}) : as_list({"public"});
}

// fts_match over a JSON document and a "$" path is the path match, not the search function.
bool is_json_path_match(std::string_view name, std::span<const Value> args) {
  if (name != "fts_match" || args.size() < 2) return false;
  if (args[1].kind() != ValueKind::Str) return false;
  const std::string_view path = conversion::trim_whitespace(args[1].as_str());
  // Only leading white space is skipped; trimming the end as well does not change the test.
  if (!path.starts_with('$')) return false;
  return args[0].kind() == ValueKind::List || args[0].kind() == ValueKind::Map;
}

// make_interval(years, months, weeks, days, hours, mins, secs) with named arguments; none when
// an argument names no slot (or lies beyond the seven), which makes it an ordinary named call.
std::optional<std::array<Value, 7>> make_interval_slots(std::span<const CallArg> args) {
  static constexpr std::array<std::string_view, 7> kSlots = {"years", "months", "weeks", "days",
                                                             "hours", "mins",   "secs"};
  std::array<Value, 7> slots;
  slots.fill(Value::integer(0));
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::size_t slot = kSlots.size();
    if (args[i].name) {
      for (std::size_t k = 0; k < kSlots.size(); ++k) {
        if (kSlots[k] == *args[i].name) slot = k;
      }
    } else {
      slot = i;
    }
    if (slot >= kSlots.size()) return std::nullopt;
    slots[slot] = args[i].value;
  }
  return slots;
}

SQLResult<Value> user_function_or_unknown(std::string_view name, std::span<const CallArg> args,
                                          const EvalContext& ctx) {
  if (ctx.engine_hook) {
    auto outcome = ctx.engine_hook->call_user_function(name, args);
    if (!outcome) return std::unexpected(std::move(outcome.error()));
    if (*outcome) return std::move(**outcome);
  }
  return std::unexpected(unknown_function_error(name, args));
}

}  // namespace

std::string_view sql_type_name(const Value& v) {
  switch (v.kind()) {
    case ValueKind::Null: return "unknown";
    case ValueKind::Bool: return "boolean";
    case ValueKind::Int: return "integer";
    case ValueKind::Float: return "double precision";
    case ValueKind::Str: return "text";
    case ValueKind::Bytes: return "bytea";
    case ValueKind::Temporal: return v.as_temporal().kind() == TemporalKind::Interval ? "interval" : "timestamp";
    case ValueKind::Decimal: return "numeric";
    case ValueKind::List: return "anyarray";
    case ValueKind::Map: return "record";
  }
  return "unknown";
}

SQLError unknown_function_error(std::string_view name, std::span<const CallArg> args) {
  std::string list;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) list += ", ";
    if (args[i].name) {
      list += *args[i].name;
      list += " => ";
    }
    list += sql_type_name(args[i].value);
  }
  return SQLError::routine("42883", fmt::format("function {}({}) does not exist", name, list));
}

SQLResult<Value> eval_sequence_function(std::string_view name, std::span<const Value> args, const EvalContext& ctx) {
  if (!ctx.engine_hook) {
    return std::unexpected(
        SQLError::unsupported(fmt::format("sequence function `{}` requires an engine hook on the EvalContext", name)));
  }
  const bool is_setval = name == "setval";
  if (name != "nextval" && name != "currval" && !is_setval) {
    return std::unexpected(SQLError::unsupported(fmt::format("unknown sequence function `{}`", name)));
  }
  const std::size_t expected = is_setval ? 2 : 1;
  if (args.size() != expected) {
    return std::unexpected(SQLError::bad_arity(std::string(name), std::to_string(expected), args.size()));
  }
  const std::string sequence = conversion::value_to_string(args[0]);
  std::expected<std::int64_t, std::string> result;
  if (is_setval) {
    auto value = conversion::to_i64(args[1]);
    if (!value) return std::unexpected(std::move(value.error()));
    result = ctx.engine_hook->setval(sequence, *value);
  } else if (name == "nextval") {
    result = ctx.engine_hook->nextval(sequence);
  } else {
    result = ctx.engine_hook->currval(sequence);
  }
  if (!result) return std::unexpected(SQLError::unsupported(std::move(result.error())));
  return Value::integer(*result);
}

SQLResult<Value> eval_function_call(std::string_view written, std::span<const CallArg> args, const EvalContext& ctx) {
  // 1. Normalise the name; the written form is kept for the registry refusal.
  std::string_view stripped = written;
  if (stripped.size() >= kCatalogPrefix.size() && stripped.starts_with(kCatalogPrefix)) {
    stripped.remove_prefix(kCatalogPrefix.size());
  }
  std::string lowered;
  if (has_ascii_upper(stripped)) lowered = ascii_lower(stripped);
  const std::string_view name = lowered.empty() ? stripped : std::string_view(lowered);
  std::vector<Value> values;
  values.reserve(args.size());
  for (const auto& a : args) values.push_back(a.value);

  // 2. Session functions.
  if (name == "random") {
    bool answered = false;
    auto r = session_random(values, ctx, answered);
    if (!r || answered) return r;
    // No session stream: the math family's random answers below.
  } else if (name == "setseed") {
    return session_setseed(values, ctx);
  } else if (name == "current_schema") {
    return session_current_schema(values, ctx);
  } else if (name == "current_schemas") {
    return session_current_schemas(values, ctx);
  }

  // 3. The registry's special functions run as retrieval operators, never row by row.
  if (registry::lookup(name)) {
    if (is_json_path_match(name, values)) return json::jsonpath_match(values);
    return std::unexpected(SQLError::unsupported(
        fmt::format("scalar evaluation of `{}` is not supported (use the function registry)", written)));
  }

  // 4. Named arguments: make_interval, or a user function; never a built-in.
  bool any_named = false;
  for (const auto& a : args) any_named = any_named || a.name.has_value();
  if (any_named) {
    if (name == "make_interval") {
      if (auto slots = make_interval_slots(args)) return scalar_dispatch::eval_scalar_function(name, *slots);
    }
    return user_function_or_unknown(name, args, ctx);
  }

  // 5. Sequences.
  if (name == "nextval" || name == "currval" || name == "setval") return eval_sequence_function(name, values, ctx);

  // 6. Host functions shadow the built-ins, which shadow user functions.
  if (ctx.engine_hook && ctx.engine_hook->has_scalar_functions()) {
    auto outcome = ctx.engine_hook->call_scalar_function(name, values);
    if (!outcome) return std::unexpected(std::move(outcome.error()));
    if (*outcome) return std::move(**outcome);
  }
  auto builtin = scalar_dispatch::eval_scalar_function(name, values);
  if (builtin || builtin.error().kind() != zoq_sql::error::SQLErrorKind::UnknownFunction) return builtin;

  // 7 and 8. User functions, then the unknown-function error.
  return user_function_or_unknown(name, args, ctx);
}

SQLResult<Value> eval_between(const Value& value, const Value& low, const Value& high) {
  auto c1 = binary::compare_nullable(value, low);
  if (!c1) return std::unexpected(std::move(c1.error()));
  auto c2 = binary::compare_nullable(value, high);
  if (!c2) return std::unexpected(std::move(c2.error()));
  if (!*c2) {
    if (*c1 && **c1 < 0) return Value::boolean(false);
    return Value::null();
  }
  if (!*c1) {
    if (**c2 > 0) return Value::boolean(false);
    return Value::null();
  }
  return Value::boolean(!(**c1 < 0) && !(**c2 > 0));
}

}  // namespace zoq_sql::expr
