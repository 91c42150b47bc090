// Placeholder of the JSON path match until the path queries land. Delete this file when
// src/expr/json provides jsonpath_match.
#include "zoq-sql/expr/json_path.h"

namespace zoq_sql::expr::json {

SQLResult<Value> jsonpath_match(std::span<const Value>) {
  return std::unexpected(zoq_sql::error::SQLError::unsupported("jsonpath_match"));
}

}  // namespace zoq_sql::expr::json
