#include "compiler/type_names.h"

#include <string>
#include <utility>

#include <fmt/format.h>

#include "compiler/tree/string_node.h"
#include "compiler/types.h"

namespace zoq_sql::compiler::types {

namespace {

using ast::ColumnType;
using error::SQLError;

bool one_of(std::string_view t, std::initializer_list<std::string_view> names) {
  for (auto n : names) {
    if (t == n) return true;
  }
  return false;
}

}  // namespace

error::SQLResult<ColumnType> compile_pg_type_name(const PgQuery__TypeName& type, std::string_view column) {
  auto key = type_name_key(type, column);
  if (!key) return std::unexpected(std::move(key.error()));
  const std::string& t = *key;
  auto mods = tree::node_list(type.typmods, type.n_typmods);
  ColumnType result;
  if (one_of(t, {"int", "int2", "int4", "int8", "smallint", "integer", "bigint", "serial", "serial4", "serial8",
                 "bigserial"})) {
    result = ColumnType::Integer{};
  } else if (one_of(t, {"bool", "boolean"})) {
    result = ColumnType::Boolean{};
  } else if (one_of(t, {"text", "char", "bpchar", "varchar", "character", "name", "uuid"})) {
    result = ColumnType::Text{};
  } else if (one_of(t, {"real", "float4", "float8", "double", "double precision"})) {
    result = ColumnType::Real{};
  } else if (one_of(t, {"numeric", "decimal"})) {
    auto m = numeric_modifiers(mods);
    if (!m) return std::unexpected(std::move(m.error()));
    result = ColumnType::Numeric{m->precision, m->scale};
  } else if (t == "json") {
    result = ColumnType::Json{};
  } else if (t == "jsonb") {
    result = ColumnType::JsonB{};
  } else if (t == "bytea") {
    result = ColumnType::Bytea{};
  } else if (t == "date") {
    result = ColumnType::Date{};
  } else if (one_of(t, {"time", "time without time zone"})) {
    result = ColumnType::Time{};
  } else if (one_of(t, {"timetz", "time with time zone"})) {
    result = ColumnType::TimeTz{};
  } else if (one_of(t, {"timestamp", "datetime", "timestamp without time zone"})) {
    result = ColumnType::Timestamp{};
  } else if (one_of(t, {"timestamptz", "timestamp with time zone"})) {
    result = ColumnType::TimestampTz{};
  } else if (t == "vector") {
    auto d = dimension_modifier(mods, "VECTOR");
    if (!d) return std::unexpected(std::move(d.error()));
    result = ColumnType::Vector{*d};
  } else if (t == "tensor") {
    auto d = dimension_modifier(mods, "TENSOR");
    if (!d) return std::unexpected(std::move(d.error()));
    result = ColumnType::Tensor{*d};
  } else {
    return std::unexpected(SQLError::unsupported(fmt::format("column `{}` type `{}` is not supported", column, t)));
  }
  for (std::size_t i = 0; i < type.n_array_bounds; ++i) result = ColumnType::Array{std::move(result)};
  return result;
}

error::SQLResult<ast::ForeignKeyMatch> compile_foreign_key_match(std::string_view match) {
  const char first = match.empty() ? '\0' : match.front();
  switch (first) {
    case '\0':
    case 's':
      return ast::ForeignKeyMatch::Simple;
    case 'f':
      return ast::ForeignKeyMatch::Full;
    case 'p':
      return std::unexpected(SQLError::unsupported("FOREIGN KEY MATCH PARTIAL is not implemented by PostgreSQL"));
    default:
      return std::unexpected(SQLError::unsupported(
          fmt::format("unsupported FOREIGN KEY match byte {}", static_cast<unsigned>(static_cast<unsigned char>(first)))));
  }
}

}  // namespace zoq_sql::compiler::types
