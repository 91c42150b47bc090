#include "zoq-execution/projected_predicate.h"

#include <algorithm>
#include <expected>

#include "zoq-sql/expr/binary.h"
#include "zoq-sql/expr/casting.h"

namespace zoq_execution::projected_predicate {

using scalar::ScalarExpr;
using zoq_core::types::value::ValueKind;
using zoq_sql::error::SQLErrorKind;
using zoq_sql::expr::binary::eval_binary_values;
using zoq_sql::expr::binary::truthy;

namespace {

constexpr std::string_view kNotPositional = "expression cannot use positional predicate evaluation";
constexpr std::string_view kVectorParam = "vector parameters require canonical predicate evaluation";

template <class... F>
struct Overload : F... {
  using F::operator()...;
};

bool is_comparison(BinaryOp op) {
  switch (op) {
    case BinaryOp::Equal:
    case BinaryOp::NotEqual:
    case BinaryOp::Less:
    case BinaryOp::LessEqual:
    case BinaryOp::Greater:
    case BinaryOp::GreaterEqual:
      return true;
    default:
      return false;
  }
}

bool is_true(const Value& v) { return v.kind() == ValueKind::Bool && v.as_bool(); }
bool is_false(const Value& v) { return v.kind() == ValueKind::Bool && !v.as_bool(); }
bool is_bool(const Value& v) { return v.kind() == ValueKind::Bool; }

std::optional<std::int64_t> int_literal(const ProjectedExpr& e) {
  const auto* lit = std::get_if<ProjectedExpr::Literal>(&e.node);
  if (!lit || lit->value.kind() != ValueKind::Int) return std::nullopt;
  return lit->value.as_int();
}

}  // namespace

// ---- Compilation ----
namespace compile {

// A node; none when the expression cannot be evaluated positionally.
using Compiled = SQLResult<std::optional<ProjectedExpr>>;

struct Compiler {
  std::span<const std::string> columns;
  std::span<const SQLParam> params;

  Compiled compile(const ScalarExpr& expr) const;

  SQLResult<ProjectedExpr> require(const ScalarExpr& expr) const {
    auto c = compile(expr);
    if (!c) return std::unexpected(std::move(c.error()));
    if (!*c) return std::unexpected(SQLError::unsupported(std::string(kNotPositional)));
    return std::move(**c);
  }

  SQLResult<std::vector<ProjectedExpr>> require_all(const std::vector<ScalarExpr>& exprs) const {
    std::vector<ProjectedExpr> out;
    out.reserve(exprs.size());
    for (const auto& e : exprs) {
      auto n = require(e);
      if (!n) return std::unexpected(std::move(n.error()));
      out.push_back(std::move(*n));
    }
    return out;
  }

  std::optional<ProjectedExpr> column(std::string_view name) const {
    auto it = std::find(columns.begin(), columns.end(), name);
    if (it == columns.end()) return std::nullopt;
    return ProjectedExpr::Column{static_cast<std::size_t>(it - columns.begin())};
  }

  Compiled param(std::uint64_t number) const {
    if (number == 0 || number > params.size()) return std::unexpected(SQLError::missing_param(number));
    const auto* scalar = std::get_if<SQLParam::Scalar>(&params[number - 1].payload());
    if (!scalar) return std::unexpected(SQLError::unsupported(std::string(kVectorParam)));
    return ProjectedExpr::Literal{scalar->value};
  }
};

ProjectedExpr compiled_binary(BinaryOp op, ProjectedExpr lhs, ProjectedExpr rhs) {
  if (is_comparison(op)) {
    const auto* lcol = std::get_if<ProjectedExpr::Column>(&lhs.node);
    const auto* rcol = std::get_if<ProjectedExpr::Column>(&rhs.node);
    if (lcol) {
      if (const auto v = int_literal(rhs)) return ProjectedExpr::IntCompare{lcol->index, *v, op, true};
    }
    if (rcol) {
      if (const auto v = int_literal(lhs)) return ProjectedExpr::IntCompare{rcol->index, *v, op, false};
    }
  }
  return ProjectedExpr::Binary{op, std::move(lhs), std::move(rhs)};
}

ProjectedExpr compiled_between(ProjectedExpr expr, ProjectedExpr low, ProjectedExpr high) {
  if (const auto* col = std::get_if<ProjectedExpr::Column>(&expr.node)) {
    const auto lo = int_literal(low);
    const auto hi = int_literal(high);
    if (lo && hi) return ProjectedExpr::IntBetween{col->index, *lo, *hi};
  }
  return ProjectedExpr::Between{std::move(expr), std::move(low), std::move(high)};
}

ProjectedExpr compiled_in_list(ProjectedExpr expr, std::vector<ProjectedExpr> list, bool negated) {
  if (const auto* col = std::get_if<ProjectedExpr::Column>(&expr.node); col && !list.empty()) {
    std::vector<std::int64_t> values;
    values.reserve(list.size());
    for (const auto& item : list) {
      const auto v = int_literal(item);
      if (!v) return ProjectedExpr::InList{std::move(list), std::move(expr), negated};
      values.push_back(*v);
    }
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    return ProjectedExpr::IntInSet{col->index, std::move(values), negated};
  }
  return ProjectedExpr::InList{std::move(list), std::move(expr), negated};
}

Compiled Compiler::compile(const ScalarExpr& expr) const {
  using E = ScalarExpr;
  return std::visit(
      Overload{
          [&](const E::Column& c) -> Compiled { return column(c.name); },
          [&](const E::QualifiedColumn& c) -> Compiled { return column(c.column); },
          [&](const E::Literal& l) -> Compiled { return ProjectedExpr::Literal{l.value}; },
          [&](const E::Param& p) -> Compiled { return param(p.number); },
          [&](const E::Binary& b) -> Compiled {
            auto lhs = require(*b.lhs);
            if (!lhs) return std::unexpected(std::move(lhs.error()));
            auto rhs = require(*b.rhs);
            if (!rhs) return std::unexpected(std::move(rhs.error()));
            return compiled_binary(b.op, std::move(*lhs), std::move(*rhs));
          },
          [&](const E::Not& n) -> Compiled {
            auto inner = require(*n.expr);
            if (!inner) return std::unexpected(std::move(inner.error()));
            return ProjectedExpr::Not{std::move(*inner)};
          },
          [&](const E::IsNull& n) -> Compiled {
            auto inner = require(*n.expr);
            if (!inner) return std::unexpected(std::move(inner.error()));
            return ProjectedExpr::IsNull{std::move(*inner), n.negated};
          },
          [&](const E::Cast& c) -> Compiled {
            auto inner = require(*c.expr);
            if (!inner) return std::unexpected(std::move(inner.error()));
            return ProjectedExpr::Cast{c.ty, std::move(*inner)};
          },
          [&](const E::And& a) -> Compiled {
            auto ops = require_all(a.operands);
            if (!ops) return std::unexpected(std::move(ops.error()));
            return ProjectedExpr::And{std::move(*ops)};
          },
          [&](const E::Or& o) -> Compiled {
            auto ops = require_all(o.operands);
            if (!ops) return std::unexpected(std::move(ops.error()));
            return ProjectedExpr::Or{std::move(*ops)};
          },
          [&](const E::Between& b) -> Compiled {
            auto e = require(*b.expr);
            if (!e) return std::unexpected(std::move(e.error()));
            auto low = require(*b.low);
            if (!low) return std::unexpected(std::move(low.error()));
            auto high = require(*b.high);
            if (!high) return std::unexpected(std::move(high.error()));
            return compiled_between(std::move(*e), std::move(*low), std::move(*high));
          },
          [&](const E::InList& in) -> Compiled {
            auto e = require(*in.expr);
            if (!e) return std::unexpected(std::move(e.error()));
            auto list = require_all(in.list);
            if (!list) return std::unexpected(std::move(list.error()));
            return compiled_in_list(std::move(*e), std::move(*list), in.negated);
          },
          // Stars, calls, arrays, window calls, CASE and subqueries need the full evaluator.
          [&](const auto&) -> Compiled { return std::nullopt; },
      },
      expr.node);
}

}  // namespace compile

// ---- Evaluation ----
namespace evaluate {

// A node's result: a candidate's or literal's value in place, or a computed one.
class Result {
 public:
  static Result ref(const Value& v) { return Result(&v); }
  static Result own(Value v) { return Result(std::move(v)); }
  const Value& get() const { return borrowed_ ? *borrowed_ : owned_; }

 private:
  explicit Result(const Value* v) : borrowed_(v) {}
  explicit Result(Value v) : owned_(std::move(v)) {}
  const Value* borrowed_ = nullptr;
  Value owned_;
};

using Eval = SQLResult<Result>;

const Value& column_value(CandidateValues values, std::size_t index) {
  static const Value kNull;
  if (index >= values.size() || values[index] == nullptr) return kNull;
  return *values[index];
}

Eval evaluate(const ProjectedExpr& node, CandidateValues values);

Eval own(SQLResult<Value> v) {
  if (!v) return std::unexpected(std::move(v.error()));
  return Result::own(std::move(*v));
}

bool int_comparison(BinaryOp op, std::int64_t l, std::int64_t r) {
  switch (op) {
    case BinaryOp::Equal: return l == r;
    case BinaryOp::NotEqual: return l != r;
    case BinaryOp::Less: return l < r;
    case BinaryOp::LessEqual: return l <= r;
    case BinaryOp::Greater: return l > r;
    default: return l >= r;  // GreaterEqual: compilation admits comparisons only
  }
}

// The three-valued combination of `x >= low` and `x <= high`.
Value between_of(const Value& ge, const Value& le) {
  if (is_false(ge)) return Value::boolean(false);
  if (!is_bool(le)) return Value::null();
  if (is_false(le)) return Value::boolean(false);
  if (is_true(ge)) return Value::boolean(true);
  return Value::null();
}

Eval junction(const std::vector<ProjectedExpr>& operands, bool conjunction, CandidateValues values) {
  bool saw_null = false;
  for (const auto& operand : operands) {
    auto v = evaluate(operand, values);
    if (!v) return v;
    const Value& value = v->get();
    if (value.is_null()) {
      saw_null = true;
    } else if (truthy(value) != conjunction) {
      return Result::own(Value::boolean(!conjunction));
    }
  }
  return Result::own(saw_null ? Value::null() : Value::boolean(conjunction));
}

Eval evaluate(const ProjectedExpr& node, CandidateValues values) {
  using P = ProjectedExpr;
  return std::visit(
      Overload{
          [&](const P::Column& c) -> Eval { return Result::ref(column_value(values, c.index)); },
          [&](const P::Literal& l) -> Eval { return Result::ref(l.value); },
          [&](const P::Binary& b) -> Eval {
            auto lhs = evaluate(*b.lhs, values);
            if (!lhs) return lhs;
            auto rhs = evaluate(*b.rhs, values);
            if (!rhs) return rhs;
            return own(eval_binary_values(b.op, lhs->get(), rhs->get()));
          },
          [&](const P::IntCompare& c) -> Eval {
            const Value& v = column_value(values, c.index);
            if (v.is_null()) return Result::own(Value::null());
            if (v.kind() == ValueKind::Int) {
              const std::int64_t x = v.as_int();
              return Result::own(Value::boolean(c.column_left ? int_comparison(c.op, x, c.value)
                                                              : int_comparison(c.op, c.value, x)));
            }
            const Value constant = Value::integer(c.value);
            return own(c.column_left ? eval_binary_values(c.op, v, constant) : eval_binary_values(c.op, constant, v));
          },
          [&](const P::IntBetween& b) -> Eval {
            const Value& v = column_value(values, b.index);
            if (v.is_null()) return Result::own(Value::null());
            if (v.kind() == ValueKind::Int) {
              const std::int64_t x = v.as_int();
              return Result::own(Value::boolean(x >= b.low && x <= b.high));
            }
            auto ge = eval_binary_values(BinaryOp::GreaterEqual, v, Value::integer(b.low));
            if (!ge) return std::unexpected(std::move(ge.error()));
            auto le = eval_binary_values(BinaryOp::LessEqual, v, Value::integer(b.high));
            if (!le) return std::unexpected(std::move(le.error()));
            return Result::own(between_of(*ge, *le));
          },
          [&](const P::Not& n) -> Eval {
            auto v = evaluate(*n.expr, values);
            if (!v) return v;
            if (v->get().is_null()) return Result::own(Value::null());
            return Result::own(Value::boolean(!truthy(v->get())));
          },
          [&](const P::And& a) -> Eval { return junction(a.operands, true, values); },
          [&](const P::Or& o) -> Eval { return junction(o.operands, false, values); },
          [&](const P::IsNull& n) -> Eval {
            auto v = evaluate(*n.expr, values);
            if (!v) return v;
            return Result::own(Value::boolean(v->get().is_null() != n.negated));
          },
          [&](const P::Between& b) -> Eval {
            auto v = evaluate(*b.expr, values);
            if (!v) return v;
            auto low = evaluate(*b.low, values);
            if (!low) return low;
            auto high = evaluate(*b.high, values);
            if (!high) return high;
            auto ge = eval_binary_values(BinaryOp::GreaterEqual, v->get(), low->get());
            if (!ge) return std::unexpected(std::move(ge.error()));
            auto le = eval_binary_values(BinaryOp::LessEqual, v->get(), high->get());
            if (!le) return std::unexpected(std::move(le.error()));
            return Result::own(between_of(*ge, *le));
          },
          [&](const P::InList& in) -> Eval {
            auto v = evaluate(*in.expr, values);
            if (!v) return v;
            bool saw_null = v->get().is_null();
            for (const auto& item : in.list) {
              auto candidate = evaluate(item, values);
              if (!candidate) return candidate;
              auto eq = eval_binary_values(BinaryOp::Equal, v->get(), candidate->get());
              if (!eq) return std::unexpected(std::move(eq.error()));
              if (is_true(*eq)) return Result::own(Value::boolean(!in.negated));
              if (eq->is_null()) saw_null = true;
            }
            return Result::own(saw_null ? Value::null() : Value::boolean(in.negated));
          },
          [&](const P::IntInSet& in) -> Eval {
            const Value& v = column_value(values, in.index);
            if (v.is_null()) return Result::own(Value::null());
            if (v.kind() == ValueKind::Int) {
              const bool found = std::binary_search(in.values.begin(), in.values.end(), v.as_int());
              return Result::own(Value::boolean(found != in.negated));
            }
            // Any other kind compares item by item, as the general list does.
            bool saw_null = false;
            for (const auto item : in.values) {
              auto eq = eval_binary_values(BinaryOp::Equal, v, Value::integer(item));
              if (!eq) return std::unexpected(std::move(eq.error()));
              if (is_true(*eq)) return Result::own(Value::boolean(!in.negated));
              if (eq->is_null()) saw_null = true;
            }
            return Result::own(saw_null ? Value::null() : Value::boolean(in.negated));
          },
          [&](const P::Cast& c) -> Eval {
            auto v = evaluate(*c.expr, values);
            if (!v) return v;
            return own(zoq_sql::expr::casting::cast_value(v->get(), c.ty));
          },
      },
      node.node);
}

SQLResult<bool> keep(const ProjectedExpr& node, CandidateValues values) {
  auto v = evaluate(node, values);
  if (!v) return std::unexpected(std::move(v.error()));
  return truthy(v->get());
}

}  // namespace evaluate

bool operator==(const Box<ProjectedExpr>& a, const Box<ProjectedExpr>& b) { return *a == *b; }

SQLResult<std::optional<ProjectedPredicate>> ProjectedPredicate::compile(const ScalarExpr& expr,
                                                                         std::span<const std::string> columns,
                                                                         std::span<const SQLParam> params) {
  auto node = compile::Compiler{columns, params}.compile(expr);
  if (!node) {
    if (const auto* u = node.error().as<SQLError::Unsupported>(); u && (u->text == kNotPositional || u->text == kVectorParam))
      return std::nullopt;
    return std::unexpected(std::move(node.error()));
  }
  if (!*node) return std::nullopt;
  return ProjectedPredicate(std::move(**node));
}

SQLResult<bool> ProjectedPredicate::keep(CandidateValues values) const { return evaluate::keep(expr_, values); }

}  // namespace zoq_execution::projected_predicate
