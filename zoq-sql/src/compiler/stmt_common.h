// Small readers shared by the data-change and DDL statement compilers: optional texts and
// nodes of the parse tree, libpg_query enumeration values spelled as the error texts name them,
// and the one-character foreign-key action codes.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "pg_query.pb-c.h"
#include "zoq-sql/ast/table_constraints.h"
#include "zoq-sql/error.h"

namespace zoq_sql::compiler::stmt {

using error::SQLError;
using error::SQLResult;

inline std::string_view text_of(const char* s) { return s ? std::string_view(s) : std::string_view(); }

// A child that is missing or holds no node kind.
inline bool is_empty_node(const PgQuery__Node* node) {
  return node == nullptr || node->node_case == PG_QUERY__NODE__NODE__NOT_SET;
}

inline std::span<PgQuery__Node* const> nodes(PgQuery__Node* const* items, std::size_t n) {
  return n == 0 ? std::span<PgQuery__Node* const>() : std::span<PgQuery__Node* const>(items, n);
}

inline std::unexpected<SQLError> internal(std::string text) {
  return std::unexpected(SQLError::internal(std::move(text)));
}
inline std::unexpected<SQLError> unsupported(std::string text) {
  return std::unexpected(SQLError::unsupported(std::move(text)));
}
inline std::unexpected<SQLError> mismatch(std::string text) {
  return std::unexpected(SQLError::type_mismatch(std::move(text)));
}

std::string ascii_lower(std::string_view text);

// An enumeration value in upper camel case with the enumeration's own prefix dropped:
// CONSTR_GENERATED of ConstrType reads ConstrGenerated, AT_DropConstraint of AlterTableType
// AtDropConstraint, CMD_TYPE_UNDEFINED of CmdType Undefined. A number the enumeration does not
// know reads as its first value (Undefined).
std::string enum_variant_name(const ProtobufCEnumDescriptor& descriptor, int value);

// The debug text of a child that may be absent: None, or Some(<node>).
std::string optional_node_debug(const PgQuery__Node* node);

// NO ACTION ("a", empty or NUL), RESTRICT "r", CASCADE "c", SET NULL "n", SET DEFAULT "d".
SQLResult<ast::ForeignKeyAction> foreign_key_action(std::string_view code);

// A decimal integer with at most one leading sign and nothing else, within 64 bits.
std::optional<std::int64_t> parse_strict_i64(std::string_view text);

}  // namespace zoq_sql::compiler::stmt
