// The parts of column-type compilation that read the parse tree: a type name's key, its
// NUMERIC and VECTOR/TENSOR modifiers with their limits, integer modifier constants, and the
// column list of ON DELETE SET NULL / SET DEFAULT.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "pg_query.pb-c.h"
#include "zoq-sql/error.h"

namespace zoq_sql::compiler::types {

// The last component of a column's type name in ASCII lower case; absent when the
// definition has no type name or the name no components.
error::SQLResult<std::optional<std::string>> raw_type_name(const PgQuery__ColumnDef& column);

// The last component of a type name in ASCII lower case, any schema qualifier dropped.
// `column` names the column in the error text.
error::SQLResult<std::string> type_name_key(const PgQuery__TypeName& type, std::string_view column);

// One type modifier as a signed 64-bit integer (integers beyond 32 bits arrive as float
// constants holding decimal text).
error::SQLResult<std::int64_t> expect_integer_const(const PgQuery__Node* node);

struct NumericModifiers {
  std::optional<std::uint32_t> precision;  // both absent: unconstrained NUMERIC
  std::optional<std::int32_t> scale;
  bool operator==(const NumericModifiers&) const = default;
};

// NUMERIC, NUMERIC(P) (scale 0) and NUMERIC(P, S); P in 1..1000, S in -1000..1000.
error::SQLResult<NumericModifiers> numeric_modifiers(std::span<PgQuery__Node* const> typmods);

// The one dimension of VECTOR(D) or TENSOR(D); `type` is "VECTOR" or "TENSOR".
error::SQLResult<std::uint32_t> dimension_modifier(std::span<PgQuery__Node* const> typmods,
                                                   std::string_view type);

// A column list given with a foreign key's delete action is valid only for SET NULL ("n")
// and SET DEFAULT ("d"), and only with columns of the local key.
error::SQLResult<void> validate_foreign_key_set_columns(std::span<const std::string> local_columns,
                                                        std::span<const std::string> set_columns,
                                                        std::string_view delete_action);

}  // namespace zoq_sql::compiler::types
