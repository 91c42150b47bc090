// pg_proc and information_schema.routines: the engine's built-in SQL functions (by registry
// name, in the pg_catalog schema), then the user routines in registry order. A user routine's
// OIDs come from its stored name, kind and canonical signature, so overloads differ and a
// routine keeps its OIDs across sessions.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "zoq-engine/sql/catalog/system_catalog.h"
#include "zoq-engine/user_functions.h"
#include "zoq-sql/registry/function_registry.h"

namespace zoq_engine::sql::catalog {

namespace {

using zoq_sql::ast::CreateFunction;
using zoq_sql::ast::FunctionBody;
using zoq_sql::ast::FunctionParamMode;
using zoq_sql::ast::FunctionReturns;
using zoq_sql::ast::FunctionVolatility;
using engine_user_functions::canonical_routine_type_name;

// The language word of the built-in function rows.
constexpr std::string_view kBuiltinLanguage = "c++";

Value text(std::string_view s) { return Value::str(std::string(s)); }

struct UserRoutine {
  const CreateFunction* def;
  std::string schema;
  std::string name;
  std::string key;
};

SQLResult<std::vector<UserRoutine>> user_routines(const std::vector<std::shared_ptr<const SQLUserFunction>>& listed) {
  std::vector<UserRoutine> out;
  for (const auto& f : listed) {
    const auto& def = f->definition;
    auto split = split_schema_name(def.name);
    if (!split) return std::unexpected(std::move(split.error()));
    std::vector<std::string> types;
    for (const auto* p : def.signature_params()) types.push_back(canonical_routine_type_name(p->type_name));
    std::string key =
        fmt::format("{}:{}:{}", def.name, def.is_procedure ? "procedure" : "function", fmt::join(types, ","));
    out.push_back({&def, std::move(split->first), std::move(split->second), std::move(key)});
  }
  return out;
}

bool returns_set(const CreateFunction& def) {
  return std::holds_alternative<FunctionReturns::SetOf>(def.returns.node) ||
         std::holds_alternative<FunctionReturns::Table>(def.returns.node);
}

const std::string* source_text(const CreateFunction& def) {
  const auto* s = std::get_if<FunctionBody::Source>(&def.body.node);
  return s ? &s->text : nullptr;
}

Value result_type_name(const CreateFunction& def) {
  return std::visit(
      [](const auto& r) -> Value {
        using T = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<T, FunctionReturns::Scalar> || std::is_same_v<T, FunctionReturns::SetOf>) {
          return Value::str(r.type_name);
        } else if constexpr (std::is_same_v<T, FunctionReturns::Table>) {
          return Value::str("record");
        } else {
          return Value::null();
        }
      },
      def.returns.node);
}

std::string_view mode_letter(FunctionParamMode m) {
  switch (m) {
    case FunctionParamMode::In: return "i";
    case FunctionParamMode::Out: return "o";
    case FunctionParamMode::InOut: return "b";
    case FunctionParamMode::Table: return "t";
  }
  return "i";
}

std::string_view volatility_letter(FunctionVolatility v) {
  switch (v) {
    case FunctionVolatility::Immutable: return "i";
    case FunctionVolatility::Stable: return "s";
    case FunctionVolatility::Volatile: return "v";
  }
  return "v";
}

std::string upper_ascii(std::string_view s) {
  std::string out(s);
  for (auto& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

CatalogRow pg_proc_row(std::int64_t oid, std::string_view name, std::int64_t namespace_id, double cost,
                       double rows, std::string_view kind, bool strict, bool retset, std::string_view volatility,
                       std::string_view parallel, std::int64_t nargs, std::int64_t nargdefaults, Value argtypes,
                       Value argmodes, Value argnames, std::string prosrc) {
  return row({
      {"oid", Value::integer(oid)},
      {"proname", text(name)},
      {"pronamespace", Value::integer(namespace_id)},
      {"proowner", Value::integer(kOwnerOid)},
      {"prolang", Value::integer(0)},
      {"procost", Value::floating(cost)},
      {"prorows", Value::floating(rows)},
      {"provariadic", Value::integer(0)},
      {"prosupport", text("-")},
      {"prokind", text(kind)},
      {"prosecdef", Value::boolean(false)},
      {"proleakproof", Value::boolean(false)},
      {"proisstrict", Value::boolean(strict)},
      {"proretset", Value::boolean(retset)},
      {"provolatile", text(volatility)},
      {"proparallel", text(parallel)},
      {"pronargs", Value::integer(nargs)},
      {"pronargdefaults", Value::integer(nargdefaults)},
      {"prorettype", Value::integer(25)},
      {"proargtypes", std::move(argtypes)},
      {"proallargtypes", Value::null()},
      {"proargmodes", std::move(argmodes)},
      {"proargnames", std::move(argnames)},
      {"proargdefaults", Value::null()},
      {"protrftypes", Value::null()},
      {"prosrc", Value::str(std::move(prosrc))},
      {"probin", Value::null()},
      {"prosqlbody", Value::null()},
      {"proconfig", Value::null()},
      {"proacl", Value::null()},
  });
}

}  // namespace

std::int64_t routine_type_oid(std::string_view type_name) {
  static const std::map<std::string, std::int64_t, std::less<>> kFixed{
      {"bool", 16},      {"bytea", 17},     {"int8", 20},   {"int2", 21},     {"int4", 23},
      {"text", 25},      {"json", 114},     {"float4", 700}, {"float8", 701}, {"varchar", 1043},
      {"date", 1082},    {"time", 1083},    {"timestamp", 1114}, {"timestamptz", 1184}, {"timetz", 1266},
      {"numeric", 1700}, {"record", 2249},  {"void", 2278}, {"jsonb", 3802},  {"vector", 380000},
  };
  const std::string canonical = canonical_routine_type_name(type_name);
  if (auto it = kFixed.find(canonical); it != kFixed.end()) return it->second;
  return catalog_oid("type", canonical);
}

SQLResult<CatalogRows> build_pg_proc(Engine& engine) {
  CatalogRows rows;
  for (const auto& name : zoq_sql::registry::registered_names()) {
    rows.push_back(pg_proc_row(catalog_oid("proc", name), name, kPgCatalogNamespaceOid, 1.0, 0.0, "f", false, false,
                               "s", "s", 0, 0, Value::list({}), Value::null(), Value::null(), name));
  }
  const auto listed = engine.list_sql_functions();
  auto routines = user_routines(listed);
  if (!routines) return std::unexpected(std::move(routines.error()));
  for (const auto& r : *routines) {
    const auto& def = *r.def;
    zoq_core::types::value::ValueList argtypes, modes, names;
    for (const auto* p : def.signature_params()) argtypes.push_back(Value::integer(routine_type_oid(p->type_name)));
    std::int64_t defaults = 0;
    for (const auto& p : def.params) {
      modes.push_back(text(mode_letter(p.mode)));
      names.push_back(Value::str(p.name));
      if (p.default_value) ++defaults;
    }
    const std::size_t arity = def.signature_arity();
    if (arity > static_cast<std::size_t>(INT64_MAX)) {
      return std::unexpected(SQLError::internal(
          fmt::format("{} exceeds the SQL catalog BIGINT representation", "pg_proc argument count")));
    }
    const std::string* src = source_text(def);
    rows.push_back(pg_proc_row(catalog_oid("proc", r.key), r.name, namespace_oid(r.schema), 100.0,
                               returns_set(def) ? 1000.0 : 0.0, def.is_procedure ? "p" : "f", def.strict,
                               returns_set(def), volatility_letter(def.volatility), "u",
                               static_cast<std::int64_t>(arity), defaults, Value::list(std::move(argtypes)),
                               Value::list(std::move(modes)), Value::list(std::move(names)), src ? *src : ""));
  }
  return rows;
}

SQLResult<CatalogRows> build_info_routines(Engine& engine) {
  CatalogRows rows;
  for (const auto& name : zoq_sql::registry::registered_names()) {
    rows.push_back(row({
        {"specific_catalog", text(kCatalogName)},
        {"specific_schema", text("pg_catalog")},
        {"specific_name", Value::str(name + "_0")},
        {"routine_catalog", text(kCatalogName)},
        {"routine_schema", text("pg_catalog")},
        {"routine_name", Value::str(name)},
        {"routine_type", text("FUNCTION")},
        {"module_catalog", Value::null()},
        {"module_schema", Value::null()},
        {"module_name", Value::null()},
        {"udt_catalog", text(kCatalogName)},
        {"udt_schema", text("pg_catalog")},
        {"udt_name", text("text")},
        {"data_type", text("text")},
        {"routine_body", text("EXTERNAL")},
        {"routine_definition", Value::null()},
        {"external_name", Value::null()},
        {"external_language", text(kBuiltinLanguage)},
        {"is_deterministic", text("NO")},
        {"sql_data_access", text("READS SQL DATA")},
        {"is_null_call", text("YES")},
        {"schema_level_routine", text("YES")},
        {"max_dynamic_result_sets", Value::integer(0)},
        {"is_udt_dependent", text("NO")},
        {"result_cast_from_null", text("NO")},
    }));
  }
  const auto listed = engine.list_sql_functions();
  auto routines = user_routines(listed);
  if (!routines) return std::unexpected(std::move(routines.error()));
  for (const auto& r : *routines) {
    const auto& def = *r.def;
    const bool sql = def.language == "sql";
    const std::string* src = source_text(def);
    rows.push_back(row({
        {"specific_catalog", text(kCatalogName)},
        {"specific_schema", Value::str(r.schema)},
        {"specific_name", Value::str(fmt::format("{}_{}", r.name, catalog_oid("routine", r.key)))},
        {"routine_catalog", text(kCatalogName)},
        {"routine_schema", Value::str(r.schema)},
        {"routine_name", Value::str(r.name)},
        {"routine_type", text(def.is_procedure ? "PROCEDURE" : "FUNCTION")},
        {"module_catalog", Value::null()},
        {"module_schema", Value::null()},
        {"module_name", Value::null()},
        {"udt_catalog", text(kCatalogName)},
        {"udt_schema", text("pg_catalog")},
        {"udt_name", result_type_name(def)},
        {"data_type", result_type_name(def)},
        {"routine_body", text(sql ? "SQL" : "EXTERNAL")},
        {"routine_definition", src ? Value::str(*src) : Value::null()},
        {"external_name", Value::null()},
        {"external_language", Value::str(sql ? std::string("SQL") : upper_ascii(def.language))},
        {"is_deterministic", text(def.volatility == FunctionVolatility::Immutable ? "YES" : "NO")},
        {"sql_data_access", text("MODIFIES SQL DATA")},
        {"is_null_call", text(def.strict ? "YES" : "NO")},
        {"schema_level_routine", text("YES")},
        {"max_dynamic_result_sets", Value::integer(0)},
        {"is_udt_dependent", text("NO")},
        {"result_cast_from_null", Value::null()},
    }));
  }
  return rows;
}

}  // namespace zoq_engine::sql::catalog
