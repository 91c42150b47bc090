#include "zoq-planner/optimizer/scalar.h"

#include <map>
#include <string>

namespace zoq_planner::optimizer::scalar {

using zoq_core::types::value::Value;
using S = ScalarExpr;

namespace {

template <class... F>
struct Overload : F... {
  using F::operator()...;
};

std::optional<bool> bool_literal(const S& e) {
  if (const auto* l = std::get_if<S::Literal>(&e.node)) {
    if (l->value.kind() == zoq_core::types::value::ValueKind::Bool) return l->value.as_bool();
  }
  return std::nullopt;
}

S literal(bool b) { return S::Literal{Value::boolean(b)}; }

bool equals_folded(std::string_view name, std::string_view lower) {
  if (name.size() != lower.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

// knn_match('field', query, <float threshold>, ...).
struct Threshold {
  std::string field;
  double value;
};

std::optional<Threshold> threshold_call(const S& e) {
  const auto* f = std::get_if<S::Func>(&e.node);
  if (!f || !equals_folded(f->name, "knn_match") || f->args.size() < 3) return std::nullopt;
  const auto* field = std::get_if<S::Literal>(&f->args[0].node);
  const auto* limit = std::get_if<S::Literal>(&f->args[2].node);
  if (!field || !limit) return std::nullopt;
  using zoq_core::types::value::ValueKind;
  if (field->value.kind() != ValueKind::Str || limit->value.kind() != ValueKind::Float) return std::nullopt;
  return Threshold{field->value.as_str(), limit->value.as_float()};
}

template <class Node>
S simplify_junction(std::vector<S> operands, bool is_and) {
  // AND drops true and stops at false; OR the reverse.
  const bool neutral = is_and;
  std::vector<S> kept;
  for (auto& op : operands) {
    if (auto b = bool_literal(op)) {
      if (*b == neutral) continue;
      return literal(!neutral);
    }
    if (auto* nested = std::get_if<Node>(&op.node)) {
      for (auto& inner : nested->operands) kept.push_back(std::move(inner));
      continue;
    }
    kept.push_back(std::move(op));
  }
  if (kept.size() == 1) return std::move(kept.front());
  if (kept.empty()) return literal(neutral);
  return Node{std::move(kept)};
}

class Optimizer {
 public:
  explicit Optimizer(const OptimizerOptions& options) : options_(options) {}

  S run(S e) {
    return std::visit(
        Overload{
            [&](S::Func& f) -> S {
              for (auto& o : f.order_by) o.expr = run(std::move(o.expr));
              for (auto& a : f.args) a = run(std::move(a));
              if (f.filter) **f.filter = run(std::move(**f.filter));
              return std::move(f);
            },
            [&](S::Array& a) -> S {
              for (auto& x : a.elements) x = run(std::move(x));
              return std::move(a);
            },
            [&](S::Binary& b) -> S {
              *b.lhs = run(std::move(*b.lhs));
              *b.rhs = run(std::move(*b.rhs));
              return std::move(b);
            },
            [&](S::IsNull& n) -> S {
              *n.expr = run(std::move(*n.expr));
              return std::move(n);
            },
            [&](S::Between& b) -> S {
              *b.expr = run(std::move(*b.expr));
              *b.low = run(std::move(*b.low));
              *b.high = run(std::move(*b.high));
              return std::move(b);
            },
            [&](S::InList& in) -> S {
              *in.expr = run(std::move(*in.expr));
              for (auto& x : in.list) x = run(std::move(x));
              return std::move(in);
            },
            [&](S::Cast& c) -> S {
              *c.expr = run(std::move(*c.expr));
              return std::move(c);
            },
            [&](S::InSubquery& in) -> S {
              *in.expr = run(std::move(*in.expr));
              return std::move(in);
            },
            [&](S::Case& c) -> S {
              if (c.base) **c.base = run(std::move(**c.base));
              for (auto& [cond, result] : c.when) {
                cond = run(std::move(cond));
                result = run(std::move(result));
              }
              if (c.else_branch) **c.else_branch = run(std::move(**c.else_branch));
              return std::move(c);
            },
            [&](S::WindowCall& w) -> S {
              for (auto& p : w.spec.partition_by) p = run(std::move(p));
              for (auto& o : w.spec.order_by) o.expr = run(std::move(o.expr));
              for (auto& a : w.args) a = run(std::move(a));
              if (w.spec.frame) {
                bound(w.spec.frame->start);
                bound(w.spec.frame->end);
              }
              return std::move(w);
            },
            [&](S::Not& n) -> S {
              S operand = run(std::move(*n.expr));
              if (options_.simplify_boolean_logic) {
                if (auto b = bool_literal(operand)) return literal(!*b);
                if (auto* inner = std::get_if<S::Not>(&operand.node)) return std::move(*inner->expr);
              }
              return S::Not{std::move(operand)};
            },
            [&](S::And& a) -> S {
              for (auto& x : a.operands) x = run(std::move(x));
              if (!options_.simplify_boolean_logic) return std::move(a);
              return simplify_junction<S::And>(std::move(a.operands), true);
            },
            [&](S::Or& o) -> S {
              for (auto& x : o.operands) x = run(std::move(x));
              if (!options_.simplify_boolean_logic) return std::move(o);
              return simplify_junction<S::Or>(std::move(o.operands), false);
            },
            [&](auto& leaf) -> S { return std::move(leaf); },
        },
        e.node);
  }

 private:
  void bound(zoq_execution::scalar::ScalarFrameBound& b) {
    auto offset = [&](zoq_sql::ast::Box<S>& o) {
      *o = run(std::move(*o));
      if (options_.merge_vector_thresholds) *o = merge_vector_thresholds(std::move(*o));
    };
    if (auto* p = std::get_if<zoq_execution::scalar::ScalarFrameBound::Preceding>(&b.node)) offset(p->offset);
    if (auto* p = std::get_if<zoq_execution::scalar::ScalarFrameBound::Following>(&b.node)) offset(p->offset);
  }

  const OptimizerOptions& options_;
};

}  // namespace

ScalarExpr optimize_scalar(ScalarExpr expr, const OptimizerOptions& options) {
  return Optimizer(options).run(std::move(expr));
}

void optimize_scalar_slot(ScalarExpr& slot, const OptimizerOptions& options) {
  slot = optimize_scalar(std::move(slot), options);
  if (options.merge_vector_thresholds) slot = merge_vector_thresholds(std::move(slot));
}

void optimize_assignments(std::vector<unified_plan::model::AssignmentPlan>& assignments,
                          const OptimizerOptions& options) {
  for (auto& a : assignments) optimize_scalar_slot(a.value, options);
}

ScalarExpr merge_vector_thresholds(ScalarExpr expr) {
  if (auto* n = std::get_if<S::Not>(&expr.node)) {
    *n->expr = merge_vector_thresholds(std::move(*n->expr));
    return expr;
  }
  if (auto* o = std::get_if<S::Or>(&expr.node)) {
    for (auto& x : o->operands) x = merge_vector_thresholds(std::move(x));
    return expr;
  }
  auto* a = std::get_if<S::And>(&expr.node);
  if (!a) return expr;
  std::vector<S> kept;
  // By field name in byte order: the surviving call is the first one met for its field.
  std::map<std::string, std::pair<S, double>> merged;
  for (auto& op : a->operands) {
    if (auto t = threshold_call(op)) {
      auto it = merged.find(t->field);
      if (it == merged.end()) {
        merged.emplace(t->field, std::make_pair(std::move(op), t->value));
      } else if (t->value > it->second.second) {
        it->second.second = t->value;
        std::get<S::Func>(it->second.first.node).args[2] = S::Literal{Value::floating(t->value)};
      }
      continue;
    }
    kept.push_back(merge_vector_thresholds(std::move(op)));
  }
  for (auto& [field, call] : merged) kept.push_back(std::move(call.first));
  if (kept.size() == 1) return std::move(kept.front());
  if (kept.empty()) return literal(true);
  return S::And{std::move(kept)};
}

}  // namespace zoq_planner::optimizer::scalar
