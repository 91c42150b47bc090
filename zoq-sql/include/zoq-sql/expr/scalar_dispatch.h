// The dispatcher of the built-in function families: tries them in their fixed order and
// reports a name none of them owns.
#pragma once

#include <span>
#include <string_view>

#include "zoq-core/types/value.h"
#include "zoq-sql/error.h"

namespace zoq_sql::expr::scalar_dispatch {

// The first family's value or error; UnknownFunction holding the name when no family handled
// it. A leading "pg_catalog." is dropped first.
zoq_sql::error::SQLResult<zoq_core::types::value::Value> eval_scalar_function(
    std::string_view name, std::span<const zoq_core::types::value::Value> args);

}  // namespace zoq_sql::expr::scalar_dispatch
