// The PL/pgSQL condition names and their SQLSTATE codes: what RAISE and EXCEPTION WHEN accept
// by name. They are PostgreSQL 17's error conditions (classes 03 to XX) in its own order; four
// names belong to two classes and keep both rows.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace zoq_sql::plpgsql::conditions {

struct Condition {
  std::string_view name;      // lower case, as PL/pgSQL writes it
  std::string_view sqlstate;  // five characters
};

// The whole table, in order.
std::span<const Condition> condition_table() noexcept;

// The code of the first row whose name equals `name` exactly (case-sensitive), so a name of
// two classes gives its first code ("null_value_not_allowed" is 22004, not 39004).
std::optional<std::string_view> condition_sqlstate(std::string_view name) noexcept;

}  // namespace zoq_sql::plpgsql::conditions
