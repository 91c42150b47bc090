// Placeholder of the JSON deletion until the document edits land: it declines, so a List or
// Map minus a value falls through to arithmetic and its conversion error. Delete this file
// when src/expr/json provides json_delete.
#include "zoq-sql/expr/json.h"

namespace zoq_sql::expr::json {

SQLResult<std::optional<Value>> json_delete(std::span<const Value>) { return std::optional<Value>{}; }

}  // namespace zoq_sql::expr::json
