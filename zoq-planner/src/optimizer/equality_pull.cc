#include "zoq-planner/optimizer/equality_pull.h"

#include <set>
#include <string>
#include <vector>

#include "zoq-planner/optimizer/join_reorder.h"

namespace zoq_planner::optimizer::equality_pull {

using namespace unified_plan::model;  // NOLINT(google-build-using-namespace)
using zoq_sql::ast::JoinKind;
using S = ScalarExpr;

namespace {

// The names under which the items of a FROM tree can be referred to; false when an item has
// none or a name repeats.
bool collect_names(const SourcePlan& source, std::set<std::string>& out) {
  std::optional<std::string> name;
  if (const auto* t = std::get_if<SourcePlan::Table>(&source.node)) {
    name = join_reorder::relation_alias(*t);
  } else if (const auto* j = std::get_if<SourcePlan::Join>(&source.node)) {
    return collect_names(*j->left, out) && collect_names(*j->right, out);
  } else if (const auto* v = std::get_if<SourcePlan::Values>(&source.node)) {
    name = v->alias;
  } else if (const auto* f = std::get_if<SourcePlan::Function>(&source.node)) {
    name = f->alias;
  } else if (const auto* s = std::get_if<SourcePlan::Subquery>(&source.node)) {
    name = s->alias;
  }
  return name && !name->empty() && out.insert(*name).second;
}

std::set<std::string> names_of(const SourcePlan& source) {
  std::set<std::string> out;
  collect_names(source, out);
  return out;
}

SourcePlan::Join* inner_join(SourcePlan& source) {
  auto* j = std::get_if<SourcePlan::Join>(&source.node);
  if (!j || j->lateral) return nullptr;
  if (j->kind == JoinKind::Inner || j->kind == JoinKind::Cross) return j;
  return nullptr;
}

// The lowest inner join below `join` (itself included) whose two inputs together hold both names.
SourcePlan::Join& lowest_join(SourcePlan::Join& join, const std::string& a, const std::string& b) {
  for (SourcePlan* side : {&*join.left, &*join.right}) {
    SourcePlan::Join* child = inner_join(*side);
    if (!child) continue;
    const auto names = names_of(*side);
    if (names.contains(a) && names.contains(b)) return lowest_join(*child, a, b);
  }
  return join;
}

void add_condition(SourcePlan::Join& join, S conjunct) {
  if (!join.on) {
    join.on = std::move(conjunct);
  } else if (auto* a = std::get_if<S::And>(&join.on->node)) {
    a->operands.push_back(std::move(conjunct));
  } else {
    join.on = S::And{{std::move(*join.on), std::move(conjunct)}};
  }
  join.kind = JoinKind::Inner;
}

}  // namespace

void pull_join_equalities(QueryBlockPlan& block) {
  if (!block.where || !block.from) return;
  SourcePlan::Join* top = inner_join(*block.from);
  if (!top) return;
  std::set<std::string> names;
  if (!collect_names(*block.from, names)) return;

  std::vector<S> conjuncts;
  if (auto* a = std::get_if<S::And>(&block.where->node)) {
    conjuncts = std::move(a->operands);
  } else {
    conjuncts.push_back(std::move(*block.where));
  }
  std::vector<S> kept;
  for (auto& c : conjuncts) {
    auto eq = join_reorder::equi_join(c);
    if (eq && names.contains(eq->left->qualifier) && names.contains(eq->right->qualifier)) {
      SourcePlan::Join& target = lowest_join(*top, eq->left->qualifier, eq->right->qualifier);
      add_condition(target, std::move(c));
    } else {
      kept.push_back(std::move(c));
    }
  }
  if (kept.empty()) {
    block.where.reset();
  } else if (kept.size() == 1) {
    block.where = std::move(kept.front());
  } else {
    block.where = S::And{std::move(kept)};
  }
}

}  // namespace zoq_planner::optimizer::equality_pull
