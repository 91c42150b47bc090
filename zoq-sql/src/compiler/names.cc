#include "compiler/names.h"

#include <fmt/format.h>

#include "compiler/tree/string_node.h"

namespace zoq_sql::compiler::names {

using error::SQLError;

namespace {

bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_plain_identifier(std::string_view s) {
  if (s.empty() || !(s[0] == '_' || is_lower(s[0]))) return false;
  for (std::size_t i = 1; i < s.size(); ++i) {
    const char c = s[i];
    if (!(is_lower(c) || is_digit(c) || c == '_' || c == '$')) return false;
  }
  return true;
}

std::string_view text_of(const char* s) { return s ? std::string_view(s) : std::string_view(); }

std::unexpected<SQLError> unsupported(std::string text) {
  return std::unexpected(SQLError::unsupported(std::move(text)));
}

}  // namespace

std::string render_relation_component(std::string_view component) {
  if (is_plain_identifier(component)) return std::string(component);
  std::string out;
  out.reserve(component.size() + 2);
  out.push_back('"');
  for (const char c : component) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

std::string range_var_name(const PgQuery__RangeVar& range_var) {
  const std::string_view schema = text_of(range_var.schemaname);
  std::string name = render_relation_component(text_of(range_var.relname));
  if (schema.empty()) return name;
  return render_relation_component(schema) + "." + name;
}

error::SQLResult<std::string> compile_qualified_name(std::span<PgQuery__Node* const> names,
                                                     std::string_view label) {
  auto parts = tree::extract_strings(names);
  if (!parts) return std::unexpected(std::move(parts.error()));
  if (parts->empty()) {
    return std::unexpected(SQLError::internal(fmt::format("{} without a routine name", label)));
  }
  if (parts->size() > 2) {
    return unsupported(fmt::format("{}: cross-database routine names are not supported", label));
  }
  std::string out = render_relation_component((*parts)[0]);
  if (parts->size() == 2) {
    out += '.';
    out += render_relation_component((*parts)[1]);
  }
  return out;
}

error::SQLResult<void> validate_durable_create_relation(const PgQuery__RangeVar& range_var,
                                                        std::string_view label) {
  if (!text_of(range_var.catalogname).empty()) {
    return unsupported(fmt::format("{}: cross-database relation names are not supported", label));
  }
  const std::string_view persistence = text_of(range_var.relpersistence);
  if (persistence.empty() || persistence == "p") return {};
  if (persistence == "u") {
    return unsupported(fmt::format("{}: UNLOGGED relations are not supported", label));
  }
  if (persistence == "t") {
    return unsupported(fmt::format("{}: TEMPORARY relations are not supported", label));
  }
  return unsupported(
      fmt::format("{}: relation persistence `{}` is not supported", label, persistence));
}

error::SQLResult<void> validate_create_table_envelope(const PgQuery__CreateStmt& stmt,
                                                      std::string_view label) {
  if (stmt.relation == nullptr) {
    return std::unexpected(SQLError::internal(fmt::format("{} without relation", label)));
  }
  if (auto ok = validate_durable_create_relation(*stmt.relation, label); !ok) return ok;
  if (stmt.n_inh_relations != 0) {
    return unsupported(fmt::format("{}: INHERITS is not supported", label));
  }
  if (stmt.partbound != nullptr || stmt.partspec != nullptr) {
    return unsupported(fmt::format("{}: partitioning is not supported", label));
  }
  if (stmt.of_typename != nullptr) {
    return unsupported(fmt::format("{}: typed tables are not supported", label));
  }
  if (stmt.n_constraints != 0) {
    return unsupported(fmt::format("{}: out-of-line constraint payloads are not supported", label));
  }
  if (stmt.n_options != 0) {
    return unsupported(fmt::format("{}: table storage options are not supported", label));
  }
  switch (stmt.oncommit) {
    case PG_QUERY__ON_COMMIT_ACTION__ONCOMMIT_PRESERVE_ROWS:
    case PG_QUERY__ON_COMMIT_ACTION__ONCOMMIT_DELETE_ROWS:
    case PG_QUERY__ON_COMMIT_ACTION__ONCOMMIT_DROP:
      return unsupported(fmt::format("{}: ON COMMIT is not supported", label));
    default: break;
  }
  if (!text_of(stmt.tablespacename).empty()) {
    return unsupported(fmt::format("{}: TABLESPACE is not supported", label));
  }
  if (!text_of(stmt.access_method).empty()) {
    return unsupported(fmt::format("{}: USING access methods are not supported", label));
  }
  return {};
}

}  // namespace zoq_sql::compiler::names
