#include "zoq-execution/relational/filter.h"

#include "zoq-sql/expr/binary.h"

namespace zoq_execution::relational::filter {

std::unique_ptr<Filter> Filter::with_evaluator(physical::OperatorPtr child, scalar::ScalarExpr predicate,
                                               evaluator::EvaluatorPtr evaluator) {
  auto f = std::unique_ptr<Filter>(new Filter());
  f->schema_ = physical::copy_columns(child->schema());
  f->child_ = std::move(child);
  f->predicate_ = std::move(predicate);
  f->evaluator_ = std::move(evaluator);
  return f;
}

ExecResult<std::optional<batch::Batch>> Filter::next() {
  for (;;) {
    auto in = child_->next();
    if (!in || !*in) return in;
    std::vector<batch::Row> kept;
    kept.reserve((*in)->rows.size());
    for (auto& row : (*in)->rows) {
      auto v = evaluator_->evaluate(predicate_, row);
      if (!v) return std::unexpected(v.error());
      if (zoq_sql::expr::binary::truthy(*v)) kept.push_back(std::move(row));
    }
    if (!kept.empty()) return batch::Batch{{schema_}, std::move(kept)};
  }
}

}  // namespace zoq_execution::relational::filter
