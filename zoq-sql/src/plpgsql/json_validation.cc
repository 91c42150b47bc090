#include "plpgsql/json_validation.h"

#include <fmt/format.h>

#include <limits>

#include "zoq-core/json/codec.h"

namespace zoq_sql::plpgsql::json_validation {

using error::SQLError;
using error::SQLResult;
using Kind = Json::Kind;

namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::unexpected<SQLError> internal(std::string text) {
  return std::unexpected(SQLError::internal(std::move(text)));
}

std::optional<std::int64_t> as_signed(const Json& v) {
  if (v.kind() == Kind::I64) return v.as_i64();
  if (v.kind() == Kind::U64 && v.as_u64() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return static_cast<std::int64_t>(v.as_u64());
  }
  return std::nullopt;
}

SQLResult<std::size_t> read_usize(const Json& v, std::string_view key) {
  if (v.kind() != Kind::U64 || v.as_u64() > std::numeric_limits<std::size_t>::max()) {
    return internal(fmt::format("PL/pgSQL `{}` must be a non-negative integer, got {}", key, compact_json(v)));
  }
  return static_cast<std::size_t>(v.as_u64());
}

}  // namespace

std::string compact_json(const Json& value) { return zoq_core::json::to_json(value); }

SQLResult<const Json*> expect_tag(const Json& value, std::string_view tag, std::string_view what) {
  if (value.kind() != Kind::Object) return internal(fmt::format("PL/pgSQL {} node is not an object", what));
  const auto& members = value.as_object();
  if (members.size() != 1) {
    return internal(fmt::format("PL/pgSQL {} node must contain exactly one tag, found {}", what, members.size()));
  }
  if (members.front().key != tag) {
    return internal(fmt::format("PL/pgSQL {} expected `{}`, got `{}`", what, tag, members.front().key));
  }
  return &members.front().value;
}

SQLResult<const Json*> require(const Json& object, std::string_view key) {
  const Json* v = object.find(key);
  if (v == nullptr) return internal(fmt::format("PL/pgSQL node missing `{}`", key));
  return v;
}

SQLResult<std::int64_t> require_i64(const Json& object, std::string_view key, std::string_view what) {
  const Json* v = object.find(key);
  if (v == nullptr) return internal(fmt::format("PL/pgSQL {} is missing `{}`", what, key));
  auto n = as_signed(*v);
  if (!n) {
    return internal(fmt::format("PL/pgSQL {} `{}` must be a signed integer, got {}", what, key, compact_json(*v)));
  }
  return *n;
}

SQLResult<std::string> require_nonempty_str(const Json& object, std::string_view key, std::string_view what) {
  const Json* v = object.find(key);
  if (v == nullptr) return internal(fmt::format("PL/pgSQL {} is missing `{}`", what, key));
  if (v->kind() != Kind::String) {
    return internal(fmt::format("PL/pgSQL {} `{}` must be a string, got {}", what, key, compact_json(*v)));
  }
  if (v->as_string().empty()) return internal(fmt::format("PL/pgSQL {} has an empty `{}`", what, key));
  return v->as_string();
}

SQLResult<const JsonArray*> optional_array(const Json& object, std::string_view key) {
  const Json* v = object.find(key);
  if (v == nullptr) return static_cast<const JsonArray*>(nullptr);
  if (v->kind() != Kind::Array) {
    return internal(fmt::format("PL/pgSQL `{}` must be an array, got {}", key, compact_json(*v)));
  }
  return &v->as_array();
}

SQLResult<std::optional<std::int64_t>> json_optional_i64(const Json& object, std::string_view key) {
  const Json* v = object.find(key);
  if (v == nullptr) return std::optional<std::int64_t>();
  auto n = as_signed(*v);
  if (!n) return internal(fmt::format("PL/pgSQL `{}` must be a signed integer, got {}", key, compact_json(*v)));
  return n;
}

SQLResult<std::optional<std::string>> json_optional_str(const Json& object, std::string_view key) {
  const Json* v = object.find(key);
  if (v == nullptr) return std::optional<std::string>();
  if (v->kind() != Kind::String) {
    return internal(fmt::format("PL/pgSQL `{}` must be a string, got {}", key, compact_json(*v)));
  }
  return std::optional<std::string>(v->as_string());
}

SQLResult<bool> json_bool_or_false(const Json& object, std::string_view key) {
  const Json* v = object.find(key);
  if (v == nullptr) return false;
  if (v->kind() != Kind::Bool) {
    return internal(fmt::format("PL/pgSQL `{}` must be a boolean, got {}", key, compact_json(*v)));
  }
  return v->as_bool();
}

SQLResult<std::size_t> json_usize_or_zero(const Json& object, std::string_view key) {
  const Json* v = object.find(key);
  if (v == nullptr) return std::size_t{0};
  return read_usize(*v, key);
}

SQLResult<std::optional<std::size_t>> json_optional_usize(const Json& object, std::string_view key) {
  const Json* v = object.find(key);
  if (v == nullptr) return std::optional<std::size_t>();
  auto n = read_usize(*v, key);
  if (!n) return std::unexpected(std::move(n.error()));
  return std::optional<std::size_t>(*n);
}

SQLResult<void> validate_scalar_datum(std::span<const PLpgSQLDatum> datums, std::size_t datum,
                                      std::string_view what) {
  if (datum >= datums.size()) return internal(fmt::format("PL/pgSQL {} references missing datum {}", what, datum));
  if (!datums[datum].is_scalar()) return internal(fmt::format("PL/pgSQL {} datum {} is not scalar", what, datum));
  return {};
}

SQLResult<void> validate_assignable_datum(std::span<const PLpgSQLDatum> datums, std::size_t datum,
                                          std::string_view what) {
  if (datum >= datums.size()) return internal(fmt::format("PL/pgSQL {} references missing datum {}", what, datum));
  if (!datums[datum].is_assignable()) {
    return internal(
        fmt::format("PL/pgSQL {} datum {} is a row container, not an assignable value", what, datum));
  }
  return {};
}

std::string json_kind(const Json& value) {
  if (value.kind() != Kind::Object || value.as_object().empty()) return "<unknown>";
  const std::string* smallest = nullptr;
  for (const auto& m : value.as_object()) {
    if (smallest == nullptr || m.key < *smallest) smallest = &m.key;
  }
  return *smallest;
}

std::string normalize_plpgsql_type(std::string_view type) {
  while (!type.empty() && is_space(type.front())) type.remove_prefix(1);
  while (!type.empty() && is_space(type.back())) type.remove_suffix(1);
  std::string lower(type);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  constexpr std::string_view kPrefix = "pg_catalog.";
  std::string_view rest = lower;
  if (rest.size() > 10 && rest.starts_with(kPrefix)) rest.remove_prefix(kPrefix.size());
  std::string out;
  out.reserve(rest.size());
  for (const char c : rest) {
    if (c != '"') out.push_back(c);
  }
  return out;
}

}  // namespace zoq_sql::plpgsql::json_validation
