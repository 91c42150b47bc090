// Time arithmetic shared by the operators and the temporal functions: calendar-aware addition
// and subtraction of dates, times, timestamps and intervals.
#pragma once

#include "zoq-core/types/value.h"
#include "zoq-sql/ast/syntax_tree.h"
#include "zoq-sql/error.h"

namespace zoq_sql::expr::time {

// An arithmetic operator with at least one Temporal operand (neither is Null).
zoq_sql::error::SQLResult<zoq_core::types::value::Value> temporal_arith(const zoq_core::types::value::Value& lhs,
                                                                       const zoq_core::types::value::Value& rhs,
                                                                       zoq_sql::ast::expressions::BinaryOp op);

}  // namespace zoq_sql::expr::time
