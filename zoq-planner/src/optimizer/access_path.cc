#include "zoq-planner/optimizer/access_path.h"

#include <algorithm>
#include <array>

namespace zoq_planner::optimizer::access_path {

using S = ScalarExpr;
using zoq_sql::ast::expressions::BinaryOp;

namespace {

bool equals_folded(std::string_view name, std::string_view lower) {
  if (name.size() != lower.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

bool text_scoring_function(std::string_view name) {
  for (std::string_view n : {"fts_match", "text_match", "bayesian_match", "bayesian_match_with_prior"}) {
    if (equals_folded(name, n)) return true;
  }
  return false;
}

bool simple_operand(const S& e) {
  return std::holds_alternative<S::Column>(e.node) || std::holds_alternative<S::QualifiedColumn>(e.node) ||
         std::holds_alternative<S::Literal>(e.node) || std::holds_alternative<S::Param>(e.node);
}

bool comparison(BinaryOp op) {
  switch (op) {
    case BinaryOp::Equal:
    case BinaryOp::NotEqual:
    case BinaryOp::Less:
    case BinaryOp::LessEqual:
    case BinaryOp::Greater:
    case BinaryOp::GreaterEqual: return true;
    default: return false;
  }
}

bool score_column(const S& e) {
  if (const auto* c = std::get_if<S::Column>(&e.node)) return c->name == "_score";
  if (const auto* q = std::get_if<S::QualifiedColumn>(&e.node)) return q->column == "_score";
  return false;
}

bool any_contains(const std::vector<S>& list) {
  return std::any_of(list.begin(), list.end(), [](const S& x) { return contains_retrieval(x); });
}

}  // namespace

bool retrieval_function(std::string_view name) {
  static constexpr std::array<std::string_view, 28> kNames = {
      "attention",       "bayesian_match",   "bayesian_match_with_prior", "betweenness",   "calibrated_vector_match",
      "deep_predict",    "fts_match",        "fuse_attention",            "fuse_learned",  "fuse_log_odds",
      "fuse_multihead",  "graph_betweenness", "graph_edges",              "graph_hits",    "graph_neighbors",
      "graph_pagerank",  "graph_traverse",   "hits",                      "knn_match",     "learned_fusion",
      "multi_field_match", "pagerank",       "rpq",                       "sparse_threshold", "staged_retrieval",
      "temporal_traverse", "text_match",     "traverse_match"};
  return std::any_of(kNames.begin(), kNames.end(), [&](std::string_view n) { return equals_folded(name, n); });
}

bool operator_compatible(const S& expr) {
  const S* e = &expr;
  while (const auto* n = std::get_if<S::Not>(&e->node)) e = &*n->expr;
  if (const auto* f = std::get_if<S::Func>(&e->node)) return retrieval_function(f->name);
  if (const auto* b = std::get_if<S::Binary>(&e->node)) {
    return comparison(b->op) && simple_operand(*b->lhs) && simple_operand(*b->rhs);
  }
  auto all_compatible = [](const std::vector<S>& ops) {
    return !ops.empty() && std::all_of(ops.begin(), ops.end(), [](const S& x) { return operator_compatible(x); });
  };
  if (const auto* a = std::get_if<S::And>(&e->node)) return all_compatible(a->operands);
  if (const auto* o = std::get_if<S::Or>(&e->node)) return all_compatible(o->operands);
  if (const auto* n = std::get_if<S::IsNull>(&e->node)) return simple_operand(*n->expr);
  if (const auto* b = std::get_if<S::Between>(&e->node)) {
    return simple_operand(*b->expr) && simple_operand(*b->low) && simple_operand(*b->high);
  }
  if (const auto* in = std::get_if<S::InList>(&e->node)) {
    return simple_operand(*in->expr) && std::all_of(in->list.begin(), in->list.end(), simple_operand);
  }
  return false;
}

bool contains_retrieval(const S& e) {
  if (const auto* f = std::get_if<S::Func>(&e.node)) {
    if (retrieval_function(f->name) || any_contains(f->args)) return true;
    for (const auto& o : f->order_by) {
      if (contains_retrieval(o.expr)) return true;
    }
    return f->filter && contains_retrieval(**f->filter);
  }
  if (const auto* a = std::get_if<S::Array>(&e.node)) return any_contains(a->elements);
  if (const auto* a = std::get_if<S::And>(&e.node)) return any_contains(a->operands);
  if (const auto* o = std::get_if<S::Or>(&e.node)) return any_contains(o->operands);
  if (const auto* b = std::get_if<S::Binary>(&e.node)) return contains_retrieval(*b->lhs) || contains_retrieval(*b->rhs);
  if (const auto* n = std::get_if<S::Not>(&e.node)) return contains_retrieval(*n->expr);
  if (const auto* n = std::get_if<S::IsNull>(&e.node)) return contains_retrieval(*n->expr);
  if (const auto* c = std::get_if<S::Cast>(&e.node)) return contains_retrieval(*c->expr);
  if (const auto* b = std::get_if<S::Between>(&e.node)) {
    return contains_retrieval(*b->expr) || contains_retrieval(*b->low) || contains_retrieval(*b->high);
  }
  if (const auto* in = std::get_if<S::InList>(&e.node)) return contains_retrieval(*in->expr) || any_contains(in->list);
  if (const auto* w = std::get_if<S::WindowCall>(&e.node)) {
    if (any_contains(w->args) || any_contains(w->spec.partition_by)) return true;
    for (const auto& o : w->spec.order_by) {
      if (contains_retrieval(o.expr)) return true;
    }
    return false;
  }
  if (const auto* c = std::get_if<S::Case>(&e.node)) {
    if (c->base && contains_retrieval(**c->base)) return true;
    for (const auto& [cond, result] : c->when) {
      if (contains_retrieval(cond) || contains_retrieval(result)) return true;
    }
    return c->else_branch && contains_retrieval(**c->else_branch);
  }
  if (const auto* in = std::get_if<S::InSubquery>(&e.node)) return contains_retrieval(*in->expr);
  return false;
}

AccessPathPlan choose_access_path(const QueryBlockPlan& block) {
  using Table = unified_plan::model::SourcePlan::Table;
  if (!block.from || !std::holds_alternative<Table>(block.from->node) || !block.where) return AccessPathPlan::Row{};
  const S& where = *block.where;
  if (!operator_compatible(where)) {
    if (contains_retrieval(where)) return AccessPathPlan::Hybrid{};
    return AccessPathPlan::Row{};
  }
  bool pushdown = false;
  if (block.limit && !block.order_by.empty()) {
    const auto* f = std::get_if<S::Func>(&where.node);
    pushdown = f && text_scoring_function(f->name) &&
               std::all_of(block.order_by.begin(), block.order_by.end(),
                           [](const auto& o) { return o.descending && score_column(o.expr); });
  }
  return AccessPathPlan::OperatorTree{pushdown};
}

void prioritize_access_predicates(S& expr) {
  auto* a = std::get_if<S::And>(&expr.node);
  if (!a) return;
  for (auto& op : a->operands) prioritize_access_predicates(op);
  std::stable_partition(a->operands.begin(), a->operands.end(), [](const S& x) { return operator_compatible(x); });
}

}  // namespace zoq_planner::optimizer::access_path
