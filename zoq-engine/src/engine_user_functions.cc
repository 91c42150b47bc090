// SQL and PL/pgSQL routines: registration with overload, replacement and conflict rules, DROP
// FUNCTION/PROCEDURE, lookup along the search path, listing, the stored snapshot of the whole
// registry, and notices.
#include "zoq-engine/user_functions.h"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "zoq-engine/engine.h"

namespace zoq_engine {

using zoq_sql::ast::CreateFunction;
using zoq_sql::ast::FunctionReturns;

namespace engine_user_functions {

namespace {

std::string trim_lower_collapse(std::string_view text) {
  std::string out;
  bool space = false;
  for (char c : text) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

}  // namespace

std::string canonical_routine_type_name(std::string_view type_name) {
  std::string t = trim_lower_collapse(type_name);
  if (t.size() >= 2 && t.ends_with("[]")) return canonical_routine_type_name(t.substr(0, t.size() - 2)) + "[]";
  if (t.size() > 10 && t.starts_with("pg_catalog.")) t = t.substr(11);
  if (auto paren = t.find('('); paren != std::string::npos) t = trim_lower_collapse(t.substr(0, paren));
  static const std::vector<std::pair<std::vector<std::string_view>, std::string_view>> kMap = {
      {{"int", "integer", "int4", "serial", "serial4"}, "int4"},
      {{"smallint", "int2"}, "int2"},
      {{"bigint", "int8", "bigserial", "serial8"}, "int8"},
      {{"real", "float4"}, "float4"},
      {{"double", "double precision", "float8"}, "float8"},
      {{"decimal", "numeric"}, "numeric"},
      {{"char", "character", "bpchar"}, "bpchar"},
      {{"varchar", "character varying"}, "varchar"},
      {{"bool", "boolean"}, "bool"},
      {{"time", "time without time zone"}, "time"},
      {{"timetz", "time with time zone"}, "timetz"},
      {{"timestamp", "timestamp without time zone"}, "timestamp"},
      {{"timestamptz", "timestamp with time zone"}, "timestamptz"},
  };
  for (const auto& [written, canonical] : kMap) {
    if (std::find(written.begin(), written.end(), t) != written.end()) return std::string(canonical);
  }
  return t;
}

std::vector<std::string> routine_signature_types(const CreateFunction& def) {
  std::vector<std::string> out;
  for (const auto* p : def.signature_params()) out.push_back(canonical_routine_type_name(p->type_name));
  return out;
}

bool same_return_shape(const CreateFunction& existing, const CreateFunction& replacement) {
  const auto a = existing.output_params();
  const auto b = replacement.output_params();
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i]->name != b[i]->name || a[i]->mode != b[i]->mode ||
        canonical_routine_type_name(a[i]->type_name) != canonical_routine_type_name(b[i]->type_name)) {
      return false;
    }
  }
  return std::visit(
      [&](const auto& x) -> bool {
        using X = std::decay_t<decltype(x)>;
        const auto* y = std::get_if<X>(&replacement.returns.node);
        if (!y) return false;
        if constexpr (std::is_same_v<X, FunctionReturns::Scalar> || std::is_same_v<X, FunctionReturns::SetOf>) {
          return canonical_routine_type_name(x.type_name) == canonical_routine_type_name(y->type_name);
        } else {
          return true;
        }
      },
      existing.returns.node);
}

zoq_sql::error::SQLResult<std::string> routine_local_name(std::string_view name) {
  auto id = RelationIdentity::from_legacy_name(name);
  if (!id) return std::unexpected(SQLError::internal(fmt::format("invalid routine name `{}`: {}", name, id.error())));
  return id->name;
}

std::string routine_signature_label(std::string_view name, const std::vector<std::string>& types) {
  std::string joined;
  for (const auto& t : types) joined += (joined.empty() ? "" : ", ") + t;
  return fmt::format("{}({})", name, joined);
}

SQLError wrong_routine_kind_error(std::string_view name, const std::vector<std::string>& types, bool is_procedure,
                                  std::string_view expected_kind) {
  return SQLError::routine("42809", fmt::format("{} is a {}, not a {}", routine_signature_label(name, types),
                                                is_procedure ? "procedure" : "function", expected_kind));
}

zoq_sql::error::SQLResult<void> check_function_language(const CreateFunction& def) {
  if (def.language == "sql") return {};
  if (def.language == "plpgsql") {
    if (std::holds_alternative<zoq_sql::ast::FunctionBody::Statements>(def.body.node)) {
      return std::unexpected(SQLError::unsupported("LANGUAGE plpgsql with a SQL-standard body"));
    }
    return {};
  }
  return std::unexpected(SQLError::routine("42704", fmt::format("language \"{}\" does not exist", def.language)));
}

}  // namespace engine_user_functions

using namespace engine_user_functions;

namespace {

const char* kind_word(bool is_procedure) { return is_procedure ? "procedure" : "function"; }

bool overload_less(const std::shared_ptr<const SQLUserFunction>& a, const std::shared_ptr<const SQLUserFunction>& b) {
  const auto sa = routine_signature_types(a->definition);
  const auto sb = routine_signature_types(b->definition);
  if (sa != sb) return std::lexicographical_compare(sa.begin(), sa.end(), sb.begin(), sb.end());
  return !a->definition.is_procedure && b->definition.is_procedure;
}

SQLResult<std::shared_ptr<const PlanHandle>> compile_body(Engine& e, const CreateFunction& def) {
  if (auto r = check_function_language(def); !r) return std::unexpected(std::move(r.error()));
  if (!e.hooks.compile_function_body) return std::shared_ptr<const PlanHandle>{};
  return e.hooks.compile_function_body(e, def);
}

}  // namespace

void Engine::push_sql_notice(std::string level, std::string message) { push_notice(std::move(level), std::move(message)); }

SQLResult<std::vector<std::string>> Engine::routine_lookup_keys(std::string_view name) const {
  auto parsed = RelationIdentity::parse_reference(name);
  if (!parsed) return std::unexpected(SQLError::routine("42602", fmt::format("invalid routine name `{}`: {}", name, parsed.error())));
  if (parsed->schema) return std::vector<std::string>{RelationIdentity{*parsed->schema, parsed->name}.qualified_name()};
  return session.state.read([&](const SessionStateSnapshot& s) {
    std::vector<std::string> out;
    for (const auto& schema : s.search_path) out.push_back(RelationIdentity{schema, parsed->name}.qualified_name());
    return out;
  });
}

SQLResult<void> Engine::persist_sql_functions_snapshot(const RoutineRegistry& registry) {
  zoq_sql::ast::FunctionSnapshot snapshot;
  for (const auto& [key, overloads] : registry) {
    auto& defs = snapshot[key];
    for (const auto& f : overloads) defs.push_back(f->definition);
  }
  auto text = zoq_sql::ast::write_function_snapshot(snapshot);
  if (!text) return std::unexpected(SQLError::internal(fmt::format("serialize function catalog: {}", text.error().display())));
  if (auto r = storage.catalog->set_metadata(zoq_sql::ast::kFunctionSnapshotKey, *text); !r) {
    return std::unexpected(SQLError::internal(fmt::format("persist function catalog: {}", r.error().display())));
  }
  return {};
}

SQLResult<void> Engine::register_sql_function(CreateFunction definition) {
  ExecutionGuard guard(query_runtime.execution_lock);
  const std::string written = definition.name;
  auto key = try_relation_name_for_create(written);
  if (!key) return std::unexpected(SQLError::routine("3F000", key.error()));
  definition.name = *key;
  auto compiled = compile_body(*this, definition);
  if (!compiled) return std::unexpected(std::move(compiled.error()));
  const auto signature = routine_signature_types(definition);
  auto fresh = std::make_shared<const SQLUserFunction>(SQLUserFunction{definition, std::move(*compiled)});
  auto changed = durable_catalog.user_functions.write([&](RoutineRegistry& registry) -> SQLResult<void> {
    RoutineRegistry copy = registry;
    auto& list = copy[*key];
    auto same = std::find_if(list.begin(), list.end(),
                             [&](const auto& f) { return routine_signature_types(f->definition) == signature; });
    if (same != list.end()) {
      if (!definition.or_replace) {
        return std::unexpected(SQLError::routine(
            "42723", fmt::format("{} \"{}\" already exists with same argument types", kind_word(definition.is_procedure), written)));
      }
      if ((*same)->definition.is_procedure != definition.is_procedure) {
        return std::unexpected(SQLError::routine("42809", "cannot change routine kind"));
      }
      if (!same_return_shape((*same)->definition, definition)) {
        return std::unexpected(SQLError::routine("42P13", "cannot change return type of existing function"));
      }
      *same = fresh;
    } else {
      list.push_back(fresh);
    }
    std::stable_sort(list.begin(), list.end(), overload_less);
    if (auto r = persist_sql_functions_snapshot(copy); !r) return r;
    registry = std::move(copy);
    return {};
  });
  if (!changed) return changed;
  note_catalog_registry_changed();
  return {};
}

SQLResult<void> Engine::drop_sql_functions(const zoq_sql::ast::DropFunctionStmt& stmt) {
  ExecutionGuard guard(query_runtime.execution_lock);
  if (stmt.cascade) return std::unexpected(SQLError::unsupported("DROP FUNCTION/PROCEDURE CASCADE is not supported"));
  const char* kind = kind_word(stmt.is_procedure);
  std::vector<std::pair<std::string, std::string>> notices;
  bool dropped = false;
  auto result = durable_catalog.user_functions.write([&](RoutineRegistry& registry) -> SQLResult<void> {
    RoutineRegistry copy = registry;
    for (const auto& item : stmt.items) {
      std::optional<std::vector<std::string>> types;
      if (item.arg_types) {
        types.emplace();
        for (const auto& t : *item.arg_types) types->push_back(canonical_routine_type_name(t));
      }
      auto keys = routine_lookup_keys(item.name);
      if (!keys) return std::unexpected(std::move(keys.error()));
      std::optional<std::pair<std::string, std::size_t>> target;
      for (const auto& k : *keys) {
        auto it = copy.find(k);
        if (it == copy.end() || it->second.empty()) continue;
        const auto& list = it->second;
        if (types) {
          auto same = std::find_if(list.begin(), list.end(),
                                   [&](const auto& f) { return routine_signature_types(f->definition) == *types; });
          if (same == list.end()) continue;
          if ((*same)->definition.is_procedure != stmt.is_procedure) {
            return std::unexpected(wrong_routine_kind_error((*same)->definition.name, *types,
                                                            (*same)->definition.is_procedure, kind));
          }
          target.emplace(k, static_cast<std::size_t>(same - list.begin()));
          break;
        }
        std::vector<std::size_t> of_kind;
        for (std::size_t i = 0; i < list.size(); ++i) {
          if (list[i]->definition.is_procedure == stmt.is_procedure) of_kind.push_back(i);
        }
        if (of_kind.size() > 1) {
          return std::unexpected(SQLError::routine("42725", fmt::format("{} name \"{}\" is not unique", kind, item.name)));
        }
        if (of_kind.empty()) {
          const auto& first = list.front()->definition;
          return std::unexpected(
              wrong_routine_kind_error(first.name, routine_signature_types(first), first.is_procedure, kind));
        }
        target.emplace(k, of_kind.front());
        break;
      }
      if (target) {
        auto it = copy.find(target->first);
        if (it == copy.end()) {
          return std::unexpected(SQLError::internal(
              fmt::format("resolved {} registry entry `{}` disappeared before DROP", kind, target->first)));
        }
        it->second.erase(it->second.begin() + static_cast<std::ptrdiff_t>(target->second));
        if (it->second.empty()) copy.erase(it);
        dropped = true;
        continue;
      }
      std::string label;
      if (item.arg_types) {
        std::string joined;
        for (const auto& t : *item.arg_types) joined += (joined.empty() ? "" : ", ") + t;
        label = fmt::format("{}({})", item.name, joined);
      } else {
        label = fmt::format("{}()", item.name);
      }
      if (stmt.if_exists) {
        notices.emplace_back("NOTICE", fmt::format("{} {} does not exist, skipping", kind, label));
        continue;
      }
      if (item.arg_types) return std::unexpected(SQLError::routine("42883", fmt::format("{} {} does not exist", kind, label)));
      return std::unexpected(SQLError::routine("42883", fmt::format("could not find a {} named \"{}\"", kind, item.name)));
    }
    if (!dropped) return {};
    if (auto r = persist_sql_functions_snapshot(copy); !r) return r;
    registry = std::move(copy);
    return {};
  });
  if (!result) return result;
  if (dropped) note_catalog_registry_changed();
  for (auto& [level, message] : notices) push_sql_notice(std::move(level), std::move(message));
  return {};
}

std::optional<std::vector<std::shared_ptr<const SQLUserFunction>>> Engine::lookup_sql_functions(std::string_view name) const {
  auto keys = routine_lookup_keys(name);
  if (!keys) return std::nullopt;
  std::vector<std::shared_ptr<const SQLUserFunction>> kept;
  durable_catalog.user_functions.read([&](const RoutineRegistry& registry) {
    for (const auto& k : *keys) {
      auto it = registry.find(k);
      if (it == registry.end()) continue;
      for (const auto& f : it->second) {
        const auto sig = routine_signature_types(f->definition);
        const bool hidden = std::any_of(kept.begin(), kept.end(), [&](const auto& g) {
          return g->definition.is_procedure == f->definition.is_procedure && routine_signature_types(g->definition) == sig;
        });
        if (!hidden) kept.push_back(f);
      }
    }
  });
  if (kept.empty()) return std::nullopt;
  return kept;
}

std::vector<std::shared_ptr<const SQLUserFunction>> Engine::list_sql_functions() const {
  return durable_catalog.user_functions.read([](const RoutineRegistry& registry) {
    std::vector<std::shared_ptr<const SQLUserFunction>> out;
    for (const auto& [key, list] : registry) {
      auto sorted = list;
      std::stable_sort(sorted.begin(), sorted.end(), overload_less);
      out.insert(out.end(), sorted.begin(), sorted.end());
    }
    return out;
  });
}

StorageResult<void> Engine::restore_sql_functions_from_metadata(const zoq_storage::catalog::CatalogFacade& catalog) {
  auto text = catalog.get_metadata(zoq_sql::ast::kFunctionSnapshotKey);
  if (!text) return std::unexpected(std::move(text.error()));
  if (!*text) return {};
  auto snapshot = zoq_sql::ast::read_function_snapshot(**text);
  if (!snapshot) return std::unexpected(StorageBackendError::serialization(snapshot.error().display(), snapshot.error().cause));
  auto other = [](std::string m) { return std::unexpected(StorageBackendError::other(std::move(m))); };
  RoutineRegistry fresh;
  for (auto& [key, defs] : *snapshot) {
    auto id = RelationIdentity::from_legacy_name(key);
    if (!id) return other(fmt::format("invalid persisted routine registry key `{}`: {}", key, id.error()));
    if (!durable_catalog.schemas.read([&](const auto& s) { return s.contains(id->schema); })) {
      return other(fmt::format("persisted routine `{}` references missing schema `{}`", key, id->schema));
    }
    const std::string canonical = id->qualified_name();
    auto& list = fresh[canonical];
    for (auto& def : defs) {
      auto def_id = RelationIdentity::from_legacy_name(def.name);
      if (!def_id) return other(fmt::format("invalid persisted routine definition name `{}`: {}", def.name, def_id.error()));
      if (*def_id != *id) return other(fmt::format("persisted routine registry key `{}` does not match definition `{}`", key, def.name));
      def.name = canonical;
      const auto sig = routine_signature_types(def);
      if (std::any_of(list.begin(), list.end(), [&](const auto& f) { return routine_signature_types(f->definition) == sig; })) {
        return other(fmt::format("duplicate persisted routine identity `{}`", routine_signature_label(canonical, sig)));
      }
      auto compiled = compile_body(*this, def);
      if (!compiled) return other(compiled.error().to_string());
      list.push_back(std::make_shared<const SQLUserFunction>(SQLUserFunction{std::move(def), std::move(*compiled)}));
    }
  }
  for (auto& [key, list] : fresh) std::stable_sort(list.begin(), list.end(), overload_less);
  durable_catalog.user_functions.replace(std::move(fresh));
  return {};
}

}  // namespace zoq_engine
