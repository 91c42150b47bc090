// Placeholder of the time arithmetic until it lands. Delete this file when src/expr/time
// provides temporal_arith.
#include <fmt/format.h>

#include "zoq-core/debug_text.h"
#include "zoq-sql/expr/time.h"

namespace zoq_sql::expr::time {

zoq_sql::error::SQLResult<zoq_core::types::value::Value> temporal_arith(const zoq_core::types::value::Value&,
                                                                       const zoq_core::types::value::Value&,
                                                                       zoq_sql::ast::expressions::BinaryOp op) {
  return std::unexpected(zoq_sql::error::SQLError::unsupported(
      fmt::format("temporal arithmetic ({})", zoq_core::debug_text::to_debug_string(op))));
}

}  // namespace zoq_sql::expr::time
