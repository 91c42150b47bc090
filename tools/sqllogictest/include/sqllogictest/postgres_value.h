// PostgreSQL's text output of one result value, turned into the value our engine would have
// produced, so that both engines' results go through the same formatting rules. Numbers and
// booleans become typed values (PostgreSQL's "t"/"f" prints as "true"/"false", as ours does);
// every other type keeps the text PostgreSQL printed.
#pragma once

#include <cstdint>
#include <string_view>

#include "zoq-core/types/value.h"

namespace zoq_tools::sqllogictest {

// The type OIDs PostgreSQL reports for the columns whose text is converted (pg_type.oid).
namespace pg_type {
inline constexpr std::uint32_t kBool = 16;
inline constexpr std::uint32_t kInt8 = 20;
inline constexpr std::uint32_t kInt2 = 21;
inline constexpr std::uint32_t kInt4 = 23;
inline constexpr std::uint32_t kOid = 26;
inline constexpr std::uint32_t kFloat4 = 700;
inline constexpr std::uint32_t kFloat8 = 701;
inline constexpr std::uint32_t kNumeric = 1700;
}  // namespace pg_type

// The value of a non-NULL result field of type `type_oid` whose text form is `text`. Text that
// does not read as its type's value (which a server does not send) is kept as text, so that a
// surprise shows up in the comparison instead of vanishing.
zoq_core::types::value::Value postgres_value(std::uint32_t type_oid, std::string_view text);

}  // namespace zoq_tools::sqllogictest
