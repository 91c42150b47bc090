#include "zoq-execution/relational/evaluator.h"

namespace zoq_execution::relational::evaluator {

using zoq_core::types::value::ValueKind;

Expr star() { return std::make_shared<StarExpr>(); }
Expr column(std::string name) { return std::make_shared<ColumnExpr>(std::move(name)); }
Expr computed(ComputedExpr::Fn fn) { return std::make_shared<ComputedExpr>(std::move(fn)); }

ExecResult<Value> DefaultExpressionEvaluator::evaluate(const OperatorExpr& expr, const Row& row) {
  if (const auto* name = expr.column_name()) return batch::row_value(row, *name);
  if (const auto* c = dynamic_cast<const ComputedExpr*>(&expr)) {
    auto v = (*c)(row);
    if (!v) return std::unexpected(physical::ExecError::sql(std::move(v.error())));
    return std::move(*v);
  }
  return std::unexpected(physical::ExecError::sql(
      zoq_sql::error::SQLError::internal("expression cannot be evaluated on a row")));
}

bool truthy(const Value& v) {
  switch (v.kind()) {
    case ValueKind::Null: return false;
    case ValueKind::Bool: return v.as_bool();
    case ValueKind::Int: return v.as_int() != 0;
    case ValueKind::Float: return v.as_float() != 0.0;  // NaN compares unequal: true
    case ValueKind::Str: return !v.as_str().empty();
    case ValueKind::Decimal: return !v.as_decimal().is_zero();
    default: return true;
  }
}

}  // namespace zoq_execution::relational::evaluator
