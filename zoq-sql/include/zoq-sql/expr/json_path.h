// The SQL/JSON path queries of the function library (the subset the engine understands).
#pragma once

#include <span>

#include "zoq-core/types/value.h"
#include "zoq-sql/error.h"

namespace zoq_sql::expr::json {

using zoq_core::types::value::Value;
using zoq_sql::error::SQLResult;

// The predicate check of a document against a path with a comparison ("$.a == 1"), over the
// positional arguments (document, path text, ...).
SQLResult<Value> jsonpath_match(std::span<const Value> args);

}  // namespace zoq_sql::expr::json
