#include "zoq-execution/relational/project.h"

#include <algorithm>

namespace zoq_execution::relational::project {

namespace {
bool contains(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}
}  // namespace

Project::Project(physical::OperatorPtr child, std::vector<Projection> projections, evaluator::EvaluatorPtr evaluator,
                 bool appending)
    : projections_(std::move(projections)), child_(std::move(child)), evaluator_(std::move(evaluator)),
      appending_(appending) {
  const auto child_cols = child_->schema();
  if (!appending_) {
    for (const auto& [alias, expr] : projections_) {
      if (evaluator::is_star(expr)) {
        for (const auto& c : child_cols)
          if (!contains(schema_, c)) schema_.push_back(c);
      } else {
        schema_.push_back(alias);
      }
    }
    return;
  }
  schema_ = physical::copy_columns(child_cols);
  for (const auto& [alias, expr] : projections_)
    if (!evaluator::is_star(expr) && !contains(schema_, alias)) schema_.push_back(alias);
  for (const auto& order : child_->output_ordering()) {
    const bool overwritten = std::any_of(projections_.begin(), projections_.end(), [&](const Projection& p) {
      if (p.first != order.column || evaluator::is_star(p.second)) return false;
      const auto* name = evaluator::column_name(p.second);
      return !(name && *name == order.column);
    });
    if (overwritten) break;
    ordering_.push_back(order);
  }
}

std::unique_ptr<Project> Project::with_evaluator(physical::OperatorPtr child, std::vector<Projection> projections,
                                                 evaluator::EvaluatorPtr evaluator) {
  return std::unique_ptr<Project>(new Project(std::move(child), std::move(projections), std::move(evaluator), false));
}

std::unique_ptr<Project> Project::appending_with_evaluator(physical::OperatorPtr child,
                                                           std::vector<Projection> projections,
                                                           evaluator::EvaluatorPtr evaluator) {
  return std::unique_ptr<Project>(new Project(std::move(child), std::move(projections), std::move(evaluator), true));
}

ExecResult<batch::Row> Project::project_row(batch::Row row) {
  std::vector<std::pair<std::string, batch::Value>> values;
  values.reserve(projections_.size());
  for (const auto& [alias, expr] : projections_) {
    if (evaluator::is_star(expr)) {
      auto all = evaluator_->project_star(row);
      if (!all) return std::unexpected(all.error());
      for (auto& [k, v] : *all) values.emplace_back(k, std::move(v));
    } else {
      auto v = evaluator_->evaluate(expr, row);
      if (!v) return std::unexpected(v.error());
      values.emplace_back(alias, std::move(*v));
    }
  }
  batch::Row out = appending_ ? std::move(row) : batch::Row{};
  for (auto& [k, v] : values) out.insert_or_assign(std::move(k), std::move(v));
  return out;
}

ExecResult<std::optional<batch::Batch>> Project::next() {
  auto in = child_->next();
  if (!in || !*in) return in;
  std::vector<batch::Row> out;
  out.reserve((*in)->rows.size());
  for (auto& row : (*in)->rows) {
    auto r = project_row(std::move(row));
    if (!r) return std::unexpected(r.error());
    out.push_back(std::move(*r));
  }
  return batch::Batch{{schema_}, std::move(out)};
}

}  // namespace zoq_execution::relational::project
