// Small readers shared by the PL/pgSQL front end for what libpg_query's PL/pgSQL parser
// writes into its JSON description of a function. Every read of that JSON goes through them,
// so a shape the front end does not expect is refused with one fixed message per fault.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "zoq-core/json/content.h"
#include "zoq-sql/error.h"
#include "zoq-sql/plpgsql/plpgsql_function.h"

namespace zoq_sql::plpgsql::json_validation {

using Json = zoq_core::json::Content;
using JsonArray = zoq_core::json::Content::Array;

// The value written back as compact JSON text, as messages show an offending value.
std::string compact_json(const Json& value);

// The inner value of a one-key object whose key is `tag`; `what` names the node in messages.
error::SQLResult<const Json*> expect_tag(const Json& value, std::string_view tag, std::string_view what);

// The value under `key`, which must be present.
error::SQLResult<const Json*> require(const Json& object, std::string_view key);

error::SQLResult<std::int64_t> require_i64(const Json& object, std::string_view key, std::string_view what);

error::SQLResult<std::string> require_nonempty_str(const Json& object, std::string_view key, std::string_view what);

// The elements of the array under `key`; null when the key is absent.
error::SQLResult<const JsonArray*> optional_array(const Json& object, std::string_view key);

error::SQLResult<std::optional<std::int64_t>> json_optional_i64(const Json& object, std::string_view key);

// An optional string; an empty string is kept, a JSON null is refused.
error::SQLResult<std::optional<std::string>> json_optional_str(const Json& object, std::string_view key);

error::SQLResult<bool> json_bool_or_false(const Json& object, std::string_view key);

error::SQLResult<std::size_t> json_usize_or_zero(const Json& object, std::string_view key);

error::SQLResult<std::optional<std::size_t>> json_optional_usize(const Json& object, std::string_view key);

// The datum exists and holds one value (a variable or a record field).
error::SQLResult<void> validate_scalar_datum(std::span<const PLpgSQLDatum> datums, std::size_t datum,
                                             std::string_view what);

// The datum exists and is not a row container.
error::SQLResult<void> validate_assignable_datum(std::span<const PLpgSQLDatum> datums, std::size_t datum,
                                                 std::string_view what);

// The smallest key of a non-empty object (its tag when it is a tagged node), else "<unknown>".
std::string json_kind(const Json& value);

// A declared type as the routine compares types: trimmed, ASCII lower case, without a
// leading "pg_catalog." and without double quotes. A quoted "pg_catalog"."int4" keeps its
// prefix (the prefix is looked for before the quotes go). The result may be empty.
std::string normalize_plpgsql_type(std::string_view type);

}  // namespace zoq_sql::plpgsql::json_validation
