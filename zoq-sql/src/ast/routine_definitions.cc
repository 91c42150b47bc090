// Routine definitions: signature selection, overload order, and the user-function snapshot
// with the checks a stored snapshot passes before the registry takes it over.
#include "zoq-sql/ast/routine_definitions.h"

#include <algorithm>

#include <fmt/format.h>

#include "describe_debug.h"
#include "zoq-sql/ast/statement.h"

namespace zoq_sql::ast {

void debug_fmt(Formatter& f, FunctionParamMode v) { detail::debug_described(f, v); }
void debug_fmt(Formatter& f, const FunctionParam& v) { detail::debug_described(f, v); }
void debug_fmt(Formatter& f, const FunctionReturns& v) { detail::debug_described(f, v); }
void debug_fmt(Formatter& f, FunctionVolatility v) { detail::debug_described(f, v); }
void debug_fmt(Formatter& f, const FunctionBody& v) { detail::debug_described(f, v); }
void debug_fmt(Formatter& f, const CreateFunction& v) { detail::debug_described(f, v); }
void debug_fmt(Formatter& f, const DropFunctionItem& v) { detail::debug_described(f, v); }
void debug_fmt(Formatter& f, const DropFunctionStmt& v) { detail::debug_described(f, v); }

FunctionBody::Statements::Statements() = default;
FunctionBody::Statements::Statements(std::vector<Statement> s) : statements(std::move(s)) {}
FunctionBody::Statements::Statements(const Statements&) = default;
FunctionBody::Statements::Statements(Statements&&) noexcept = default;
FunctionBody::Statements& FunctionBody::Statements::operator=(const Statements&) = default;
FunctionBody::Statements& FunctionBody::Statements::operator=(Statements&&) noexcept = default;
FunctionBody::Statements::~Statements() = default;

namespace {

bool is_output(FunctionParamMode mode) { return mode != FunctionParamMode::In; }

bool in_signature(FunctionParamMode mode, bool is_procedure) {
  switch (mode) {
    case FunctionParamMode::In:
    case FunctionParamMode::InOut: return true;
    case FunctionParamMode::Out: return is_procedure;
    case FunctionParamMode::Table: return false;
  }
  return false;
}

}  // namespace

std::vector<const FunctionParam*> CreateFunction::output_params() const {
  std::vector<const FunctionParam*> out;
  for (const auto& p : params) {
    if (is_output(p.mode)) out.push_back(&p);
  }
  return out;
}

std::vector<const FunctionParam*> CreateFunction::signature_params() const {
  std::vector<const FunctionParam*> out;
  for (const auto& p : params) {
    if (in_signature(p.mode, is_procedure)) out.push_back(&p);
  }
  return out;
}

std::size_t CreateFunction::signature_arity() const {
  return static_cast<std::size_t>(
      std::count_if(params.begin(), params.end(), [&](const FunctionParam& p) { return in_signature(p.mode, is_procedure); }));
}

std::vector<std::string> overload_signature(const CreateFunction& def, const CanonicalTypeName& canonical) {
  std::vector<std::string> out;
  for (const FunctionParam* p : def.signature_params()) out.push_back(canonical(p->type_name));
  return out;
}

bool overload_before(const CreateFunction& a, const CreateFunction& b, const CanonicalTypeName& canonical) {
  // std::string compares bytes as unsigned characters, and a vector of them puts a prefix first.
  const auto sa = overload_signature(a, canonical);
  const auto sb = overload_signature(b, canonical);
  if (sa != sb) return sa < sb;
  return !a.is_procedure && b.is_procedure;
}

void sort_overloads(std::vector<CreateFunction>& overloads, const CanonicalTypeName& canonical) {
  std::vector<std::pair<std::vector<std::string>, std::size_t>> keys;
  keys.reserve(overloads.size());
  for (std::size_t i = 0; i < overloads.size(); ++i) keys.emplace_back(overload_signature(overloads[i], canonical), i);
  std::stable_sort(keys.begin(), keys.end(), [&](const auto& x, const auto& y) {
    if (x.first != y.first) return x.first < y.first;
    return !overloads[x.second].is_procedure && overloads[y.second].is_procedure;
  });
  std::vector<CreateFunction> sorted;
  sorted.reserve(overloads.size());
  for (const auto& k : keys) sorted.push_back(std::move(overloads[k.second]));
  overloads = std::move(sorted);
}

zoq_core::json::JsonResult<FunctionSnapshot> read_function_snapshot(std::string_view text) {
  return zoq_core::json::from_json<FunctionSnapshot>(text);
}

zoq_core::json::JsonResult<std::string> write_function_snapshot(const FunctionSnapshot& snapshot) {
  return to_stored_json(snapshot);
}

// ---- Name texts ----

namespace {

bool plain_identifier(std::string_view s) {
  if (s.empty()) return false;
  const auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (!(lower(s[0]) || s[0] == '_')) return false;
  return std::all_of(s.begin() + 1, s.end(), [&](char c) { return lower(c) || digit(c) || c == '_' || c == '$'; });
}

struct RoutineName {
  std::string schema;
  std::string name;
};

// One or two components, each bare or double-quoted (quotes inside doubled); no schema means
// public.
std::optional<RoutineName> parse_routine_name(std::string_view text) {
  std::vector<std::string> parts;
  std::size_t i = 0;
  for (;;) {
    std::string part;
    if (i < text.size() && text[i] == '"') {
      ++i;
      for (;;) {
        if (i >= text.size()) return std::nullopt;
        if (text[i] == '"') {
          if (i + 1 < text.size() && text[i + 1] == '"') {
            part += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        part += text[i++];
      }
    } else {
      const std::size_t end = std::min(text.find('.', i), text.size());
      part.assign(text.substr(i, end - i));
      if (part.empty() || part.find('"') != std::string::npos) return std::nullopt;
      i = end;
    }
    parts.push_back(std::move(part));
    if (i == text.size()) break;
    if (text[i] != '.' || parts.size() == 2) return std::nullopt;
    ++i;
  }
  if (parts.size() == 1) return RoutineName{"public", std::move(parts[0])};
  return RoutineName{std::move(parts[0]), std::move(parts[1])};
}

}  // namespace

std::string render_name_component(std::string_view component) {
  if (plain_identifier(component)) return std::string(component);
  std::string out = "\"";
  for (char c : component) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string qualified_name_text(std::string_view schema, std::string_view name) {
  return render_name_component(schema) + "." + render_name_component(name);
}

zoq_core::error::Result<FunctionSnapshot, SnapshotError> restore_function_snapshot(
    FunctionSnapshot snapshot, const CanonicalTypeName& canonical,
    const std::function<bool(std::string_view)>& schema_exists) {
  using zoq_core::error::fail;
  FunctionSnapshot restored;
  for (auto& [key, overloads] : snapshot) {
    auto name = parse_routine_name(key);
    if (!name) {
      return fail(SnapshotError(SnapshotFault::BadName, fmt::format("stored routine key `{}` is not a routine name", key)));
    }
    if (!schema_exists(name->schema)) {
      return fail(SnapshotError(SnapshotFault::UnknownSchema,
                                fmt::format("stored routine `{}` names the missing schema `{}`", key, name->schema)));
    }
    const std::string qualified = qualified_name_text(name->schema, name->name);
    for (auto& def : overloads) {
      auto own = parse_routine_name(def.name);
      if (!own || own->schema != name->schema || own->name != name->name) {
        return fail(SnapshotError(SnapshotFault::NameMismatch,
                                  fmt::format("stored routine `{}` holds a definition named `{}`", key, def.name)));
      }
      def.name = qualified;
    }
    sort_overloads(overloads, canonical);
    for (std::size_t i = 1; i < overloads.size(); ++i) {
      if (overload_signature(overloads[i - 1], canonical) == overload_signature(overloads[i], canonical)) {
        return fail(SnapshotError(SnapshotFault::DuplicateSignature,
                                  fmt::format("stored routine `{}` has two definitions with one signature", key)));
      }
    }
    // Two keys can name one routine ("f" and "public.f"): the later one wins, as for a key
    // given twice.
    restored.insert_or_assign(qualified, std::move(overloads));
  }
  return restored;
}

}  // namespace zoq_sql::ast
