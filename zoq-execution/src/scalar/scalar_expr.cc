#include "zoq-execution/scalar/scalar_expr.h"

#include "describe_debug.h"

namespace zoq_execution::scalar {

ScalarExpr::ScalarExpr() = default;
ScalarExpr::ScalarExpr(const ScalarExpr& other) = default;
ScalarExpr::ScalarExpr(ScalarExpr&& other) noexcept = default;
ScalarExpr& ScalarExpr::operator=(const ScalarExpr& other) = default;
ScalarExpr& ScalarExpr::operator=(ScalarExpr&& other) noexcept = default;
ScalarExpr::~ScalarExpr() = default;

bool operator==(const Box<ScalarExpr>& a, const Box<ScalarExpr>& b) {
  if (!a || !b) return !a && !b;
  return *a == *b;
}

ScalarExpr qualified_column(std::string qualifier, std::string column) {
  std::string key;
  key.reserve(qualifier.size() + 1 + column.size());
  key.append(qualifier).append(".").append(column);
  return ScalarExpr::QualifiedColumn{std::move(qualifier), std::move(column), std::move(key)};
}

namespace {

template <class... F>
struct Overload : F... {
  using F::operator()...;
};

// Calls `visit` on each child in the fixed visiting order until it returns false; the result
// is false exactly when a call did. Window specifications and subqueries are not children here;
// an InSubquery's probe is.
template <class Visit>
bool each_child(const ScalarExpr& e, Visit&& visit) {
  auto all = [&](const std::vector<ScalarExpr>& list) {
    for (const auto& c : list) {
      if (!visit(c)) return false;
    }
    return true;
  };
  return std::visit(
      Overload{
          [&](const ScalarExpr::Func& f) {
            if (!all(f.args)) return false;
            for (const auto& o : f.order_by) {
              if (!visit(o.expr)) return false;
            }
            return !f.filter || visit(**f.filter);
          },
          [&](const ScalarExpr::Array& a) { return all(a.elements); },
          [&](const ScalarExpr::Binary& b) { return visit(*b.lhs) && visit(*b.rhs); },
          [&](const ScalarExpr::Not& n) { return visit(*n.expr); },
          [&](const ScalarExpr::And& a) { return all(a.operands); },
          [&](const ScalarExpr::Or& o) { return all(o.operands); },
          [&](const ScalarExpr::IsNull& n) { return visit(*n.expr); },
          [&](const ScalarExpr::Between& b) { return visit(*b.expr) && visit(*b.low) && visit(*b.high); },
          [&](const ScalarExpr::InList& in) { return visit(*in.expr) && all(in.list); },
          [&](const ScalarExpr::Case& c) {
            if (c.base && !visit(**c.base)) return false;
            for (const auto& [first, second] : c.when) {
              if (!visit(first) || !visit(second)) return false;
            }
            return !c.else_branch || visit(**c.else_branch);
          },
          [&](const ScalarExpr::Cast& c) { return visit(*c.expr); },
          [&](const ScalarExpr::InSubquery& in) { return visit(*in.expr); },
          [](const auto&) { return true; },
      },
      e.node);
}

}  // namespace

bool collect_columns(const ScalarExpr& expr, std::set<std::string, std::less<>>& columns) {
  return std::visit(
      Overload{
          [](const ScalarExpr::Star&) { return false; },
          [&](const ScalarExpr::Column& c) {
            columns.insert(c.name);
            return true;
          },
          [&](const ScalarExpr::QualifiedColumn& c) {
            columns.insert(c.column);
            return true;
          },
          [](const ScalarExpr::WindowCall&) { return false; },
          [](const ScalarExpr::ScalarSubquery&) { return false; },
          [](const ScalarExpr::Exists&) { return false; },
          [](const ScalarExpr::InSubquery&) { return false; },
          [&](const auto&) {
            return each_child(expr, [&](const ScalarExpr& child) { return collect_columns(child, columns); });
          },
      },
      expr.node);
}

bool contains_window(const ScalarExpr& expr) {
  if (std::holds_alternative<ScalarExpr::WindowCall>(expr.node)) return true;
  return !each_child(expr, [](const ScalarExpr& child) { return !contains_window(child); });
}

bool contains_aggregate(const ScalarExpr& expr, const std::function<bool(std::string_view)>& is_aggregate) {
  if (std::holds_alternative<ScalarExpr::WindowCall>(expr.node)) return false;
  if (const auto* f = std::get_if<ScalarExpr::Func>(&expr.node); f && is_aggregate(f->name)) return true;
  return !each_child(expr, [&](const ScalarExpr& child) { return !contains_aggregate(child, is_aggregate); });
}

void debug_fmt(Formatter& f, const ScalarExpr& v) { detail::debug_described(f, v); }
void debug_fmt(Formatter& f, const ScalarOrder& v) { detail::debug_described(f, v); }
void debug_fmt(Formatter& f, const ScalarWindowSpec& v) { detail::debug_described(f, v); }
void debug_fmt(Formatter& f, const ScalarWindowFrame& v) { detail::debug_described(f, v); }
void debug_fmt(Formatter& f, const ScalarFrameBound& v) { detail::debug_described(f, v); }

std::string to_json(const ScalarExpr& expr) { return zoq_core::json::to_json(expr); }

json::JsonResult<ScalarExpr> from_json(std::string_view text) { return zoq_core::json::from_json<ScalarExpr>(text); }

json::JsonResult<std::string> to_stored_json(const ScalarExpr& expr) { return zoq_sql::ast::to_stored_json(expr); }

}  // namespace zoq_execution::scalar

namespace zoq_core::json {

void Codec<zoq_execution::scalar::ScalarExpr>::write(Writer& w, const zoq_execution::scalar::ScalarExpr& v) {
  zoq_sql::ast::detail::WriteDepth depth;
  if (!depth.descend()) return w.null();
  detail::write_described(w, v, kDesc);
}

}  // namespace zoq_core::json
