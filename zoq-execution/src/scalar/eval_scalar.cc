#include "zoq-execution/scalar/eval_scalar.h"

#include <fmt/format.h>

#include "zoq-sql/expr/binary.h"
#include "zoq-sql/expr/casting.h"
#include "zoq-sql/expr/function_call.h"

namespace zoq_execution::scalar {

namespace {

using zoq_sql::expr::binary::eval_binary_values;
using zoq_sql::expr::binary::truthy;

template <class... F>
struct Overload : F... {
  using F::operator()...;
};

SQLError no_runner() { return SQLError::unsupported("physical subquery requires a plan runner"); }

bool is_true(const Value& v) { return v.kind() == zoq_core::types::value::ValueKind::Bool && v.as_bool(); }
bool is_false(const Value& v) { return v.kind() == zoq_core::types::value::ValueKind::Bool && !v.as_bool(); }

// AND (conjunction) or OR over any number of operands, stopping at the deciding one.
SQLResult<Value> eval_junction(const std::vector<ScalarExpr>& operands, bool conjunction, const ScalarEvalContext& ctx) {
  bool saw_null = false;
  for (const auto& operand : operands) {
    auto v = eval_scalar(operand, ctx);
    if (!v) return v;
    if (v->is_null()) {
      saw_null = true;
      continue;
    }
    if (truthy(*v) != conjunction) return Value::boolean(!conjunction);
  }
  if (saw_null) return Value::null();
  return Value::boolean(conjunction);
}

SQLResult<Value> eval_between(const ScalarExpr::Between& b, const ScalarEvalContext& ctx) {
  auto v = eval_scalar(*b.expr, ctx);
  if (!v) return v;
  auto low = eval_scalar(*b.low, ctx);
  if (!low) return low;
  auto high = eval_scalar(*b.high, ctx);
  if (!high) return high;
  auto ge = eval_binary_values(BinaryOp::GreaterEqual, *v, *low);
  if (!ge) return ge;
  auto le = eval_binary_values(BinaryOp::LessEqual, *v, *high);
  if (!le) return le;
  if (is_false(*ge) || is_false(*le)) return Value::boolean(false);
  if (is_true(*ge) && is_true(*le)) return Value::boolean(true);
  return Value::null();
}

SQLResult<Value> eval_in_list(const ScalarExpr::InList& in, const ScalarEvalContext& ctx) {
  auto v = eval_scalar(*in.expr, ctx);
  if (!v) return v;
  bool saw_null = v->is_null();
  for (const auto& item : in.list) {
    auto candidate = eval_scalar(item, ctx);
    if (!candidate) return candidate;
    auto eq = eval_binary_values(BinaryOp::Equal, *v, *candidate);
    if (!eq) return eq;
    if (eq->is_null()) {
      saw_null = true;
    } else if (is_true(*eq)) {
      return Value::boolean(!in.negated);
    }
  }
  if (saw_null) return Value::null();
  return Value::boolean(in.negated);
}

SQLResult<Value> eval_case(const ScalarExpr::Case& c, const ScalarEvalContext& ctx) {
  if (c.base) {
    auto base = eval_scalar(**c.base, ctx);
    if (!base) return base;
    for (const auto& [when, then] : c.when) {
      auto candidate = eval_scalar(when, ctx);
      if (!candidate) return candidate;
      auto eq = eval_binary_values(BinaryOp::Equal, *base, *candidate);
      if (!eq) return eq;
      if (is_true(*eq)) return eval_scalar(then, ctx);
    }
  } else {
    for (const auto& [when, then] : c.when) {
      auto condition = eval_scalar(when, ctx);
      if (!condition) return condition;
      if (truthy(*condition)) return eval_scalar(then, ctx);
    }
  }
  if (c.else_branch) return eval_scalar(**c.else_branch, ctx);
  return Value::null();
}

SQLResult<Value> eval_param(std::uint64_t number, const ScalarEvalContext& ctx) {
  if (number == 0 || number > ctx.params.size()) {
    return std::unexpected(SQLError::missing_param(static_cast<std::size_t>(number)));
  }
  return ctx.params[number - 1].to_value();
}

}  // namespace

ScalarEvalContext ScalarEvalContext::from_row_lookup(const RowLookup& lookup, std::span<const SQLParam> params) {
  ScalarEvalContext ctx;
  ctx.params = params;
  ctx.row = lookup.result_row();
  ctx.row_lookup = &lookup;
  return ctx;
}

EvalContext ScalarEvalContext::sql_context() const {
  EvalContext out;
  if (row_lookup) {
    out = EvalContext::from_row_lookup(*row_lookup, params);
  } else {
    // Without a RowLookup the function library reads the row map by the row-map rules.
    out.params = params;
    out.row = row;
  }
  out.engine_hook = engine_hook;
  return out;
}

SQLResult<Value> eval_scalar(const ScalarExpr& expr, const ScalarEvalContext& ctx) {
  return std::visit(
      Overload{
          [](const ScalarExpr::Star&) -> SQLResult<Value> {
            return std::unexpected(SQLError::internal("`*` cannot be evaluated"));
          },
          [&](const ScalarExpr::Column& c) -> SQLResult<Value> { return ctx.sql_context().column_value(c.name); },
          [&](const ScalarExpr::QualifiedColumn& c) -> SQLResult<Value> {
            return ctx.sql_context().qualified_column_value(c.qualifier, c.column, c.key);
          },
          [](const ScalarExpr::Literal& l) -> SQLResult<Value> { return l.value; },
          [&](const ScalarExpr::Param& p) { return eval_param(p.number, ctx); },
          [&](const ScalarExpr::Func& f) -> SQLResult<Value> {
            auto args = eval_call_arguments(f.args, ctx);
            if (!args) return std::unexpected(std::move(args.error()));
            return zoq_sql::expr::eval_function_call(f.name, *args, ctx.sql_context());
          },
          [&](const ScalarExpr::Array& a) -> SQLResult<Value> {
            Value::List items;
            items.reserve(a.elements.size());
            for (const auto& e : a.elements) {
              auto v = eval_scalar(e, ctx);
              if (!v) return v;
              items.push_back(std::move(*v));
            }
            return Value::list(std::move(items));
          },
          [&](const ScalarExpr::Binary& b) -> SQLResult<Value> {
            auto lhs = eval_scalar(*b.lhs, ctx);
            if (!lhs) return lhs;
            auto rhs = eval_scalar(*b.rhs, ctx);
            if (!rhs) return rhs;
            return eval_binary_values(b.op, *lhs, *rhs);
          },
          [&](const ScalarExpr::Not& n) -> SQLResult<Value> {
            auto v = eval_scalar(*n.expr, ctx);
            if (!v || v->is_null()) return v;
            return Value::boolean(!truthy(*v));
          },
          [&](const ScalarExpr::And& a) { return eval_junction(a.operands, true, ctx); },
          [&](const ScalarExpr::Or& o) { return eval_junction(o.operands, false, ctx); },
          [&](const ScalarExpr::IsNull& n) -> SQLResult<Value> {
            auto v = eval_scalar(*n.expr, ctx);
            if (!v) return v;
            return Value::boolean(v->is_null() != n.negated);
          },
          [&](const ScalarExpr::Between& b) { return eval_between(b, ctx); },
          [&](const ScalarExpr::InList& in) { return eval_in_list(in, ctx); },
          [](const ScalarExpr::WindowCall& w) -> SQLResult<Value> {
            return std::unexpected(SQLError::unsupported(
                fmt::format("window function `{}` must be evaluated by the window-aware executor", w.name)));
          },
          [&](const ScalarExpr::Case& c) { return eval_case(c, ctx); },
          [&](const ScalarExpr::Cast& c) -> SQLResult<Value> {
            auto v = eval_scalar(*c.expr, ctx);
            if (!v) return v;
            return zoq_sql::expr::casting::cast_value(*v, c.ty);
          },
          [&](const ScalarExpr::ScalarSubquery& s) -> SQLResult<Value> {
            if (!ctx.subquery_runner) return std::unexpected(no_runner());
            return ctx.subquery_runner->scalar_subquery_value(s.index, ctx.row, ctx.params);
          },
          [&](const ScalarExpr::Exists& e) -> SQLResult<Value> {
            if (!ctx.subquery_runner) return std::unexpected(no_runner());
            auto exists = ctx.subquery_runner->subquery_exists(e.subquery, ctx.row, ctx.params);
            if (!exists) return std::unexpected(std::move(exists.error()));
            return Value::boolean(*exists != e.negated);
          },
          [&](const ScalarExpr::InSubquery& in) -> SQLResult<Value> {
            auto probe = eval_scalar(*in.expr, ctx);
            if (!probe) return probe;
            if (!ctx.subquery_runner) return std::unexpected(no_runner());
            auto member = ctx.subquery_runner->subquery_membership(in.subquery, *probe, ctx.row, ctx.params);
            if (!member) return member;
            if (member->is_null()) return Value::null();
            const auto* found = member->get_if<zoq_core::types::value::ValueKind::Bool>();
            return Value::boolean((found && *found) != in.negated);
          },
      },
      expr.node);
}

SQLResult<CallArgs> eval_call_arguments(std::span<const ScalarExpr> args, const ScalarEvalContext& ctx) {
  CallArgs out;
  out.reserve(args.size());
  for (const auto& arg : args) {
    const auto* named = std::get_if<ScalarExpr::Func>(&arg.node);
    if (!named || named->name != "__named_arg") {
      auto v = eval_scalar(arg, ctx);
      if (!v) return std::unexpected(std::move(v.error()));
      out.push_back(CallArg{std::nullopt, std::move(*v)});
      continue;
    }
    const ScalarExpr::Literal* literal =
        named->args.empty() ? nullptr : std::get_if<ScalarExpr::Literal>(&named->args[0].node);
    if (!literal || literal->value.kind() != zoq_core::types::value::ValueKind::Str) {
      return std::unexpected(SQLError::internal("named argument without a name"));
    }
    if (named->args.size() == 1) return std::unexpected(SQLError::internal("named argument without a value"));
    std::string name = literal->value.as_str();
    for (char& c : name) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    auto v = eval_scalar(named->args[1], ctx);
    if (!v) return std::unexpected(std::move(v.error()));
    out.push_back(CallArg{std::move(name), std::move(*v)});
  }
  return out;
}

SQLResult<bool> execute_in_subquery(std::uint64_t slot, const Value& probe, const ScalarEvalContext& ctx) {
  if (!ctx.subquery_runner) return std::unexpected(no_runner());
  return ctx.subquery_runner->subquery_contains(slot, probe, ctx.row, ctx.params);
}

// ---- Subquery results ----

SQLResult<bool> SubqueryResult::into_exists() && {
  if (!rows) return false;
  auto first = rows->next();
  if (!first) return false;
  if (!*first) return std::unexpected(std::move(first->error()));
  return true;
}

SQLResult<Value> SubqueryResult::into_scalar_value() && {
  if (!rows) return Value::null();
  auto first = rows->next();
  if (!first) return Value::null();
  if (!*first) return std::unexpected(std::move(first->error()));
  auto second = rows->next();
  if (second) {
    if (!*second) return std::unexpected(std::move(second->error()));
    return std::unexpected(SQLError::type_mismatch("scalar subquery returned more than one row"));
  }
  if (columns.empty()) return std::unexpected(SQLError::type_mismatch("scalar subquery returned no columns"));
  auto it = (*first)->find(columns.front());
  if (it == (*first)->end()) return Value::null();
  return std::move(it->second);
}

SQLResult<bool> SubqueryResult::contains(const Value& probe) && {
  if (columns.empty() || !rows) return false;
  for (;;) {
    auto row = rows->next();
    if (!row) return false;
    if (!*row) return std::unexpected(std::move(row->error()));
    auto it = (*row)->find(columns.front());
    if (it != (*row)->end() && it->second.eq(probe)) return true;
  }
}

}  // namespace zoq_execution::scalar
