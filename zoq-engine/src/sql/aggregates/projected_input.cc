#include "zoq-engine/sql/aggregates/projected_input.h"

#include "zoq-engine/sql/aggregates/finalize.h"
#include "zoq-engine/sql/aggregates/rewrite.h"
#include "zoq-sql/expr/binary.h"

namespace zoq_engine::sql::aggregates::projected_input {

using E = ScalarExpr;
using zoq_core::types::value::ValueKind;
using zoq_sql::ast::expressions::BinaryOp;

namespace {

std::optional<std::string_view> column_part(std::string_view key) {
  const auto dot = key.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  return key.substr(dot + 1);
}

std::optional<std::size_t> exact_slot(std::span<const std::string> names, std::string_view name) {
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return i;
  return std::nullopt;
}

SQLError alignment(bool direct) {
  return SQLError::internal(direct ? "direct projected aggregate plan lost target alignment"
                                   : "projected aggregate plan lost target alignment");
}

// Plan i's input for accumulator i; `general` serves General plans (absent on the direct path).
SQLResult<void> feed(const ProjectedAggregatePlan& plan, AggregateAccumulator& acc, const RowLookup& row,
                     const ScalarEvalContext& ctx, const ScalarExpr* general) {
  return std::visit(
      [&](const auto& p) -> SQLResult<void> {
        using P = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<P, ProjectedAggregatePlan::CountStar>) {
          return acc.observe_projected_integer(1);
        } else if constexpr (std::is_same_v<P, ProjectedAggregatePlan::InputSlot>) {
          const Value* v = row.positional_column(p.slot);
          if (!v) return {};
          if (v->kind() == ValueKind::Int) return acc.observe_projected_integer(v->as_int());
          return acc.observe(*v);
        } else if constexpr (std::is_same_v<P, ProjectedAggregatePlan::IntegerExpression>) {
          auto entry = p.program.evaluate(row);
          if (!entry) return std::unexpected(std::move(entry.error()));
          using S = integer::IntegerEntry::State;
          if (entry->state == S::Integer) return acc.observe_projected_integer(entry->value);
          if (entry->state == S::Null) return {};
          auto v = zoq_execution::scalar::eval_scalar(p.argument, ctx);
          if (!v) return std::unexpected(std::move(v.error()));
          if (v->kind() == ValueKind::Int) return acc.observe_projected_integer(v->as_int());
          return acc.observe(*v);
        } else {
          if (!general) return std::unexpected(alignment(true));
          return rewrite::observe_target(acc, *general, ctx);
        }
      },
      plan.node);
}

}  // namespace

std::optional<std::size_t> unqualified_slot(std::span<const std::string> names, std::string_view name) {
  if (auto exact = exact_slot(names, name)) return exact;
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < names.size(); ++i) {
    auto part = column_part(names[i]);
    if (part && *part == name && (!best || names[i] < names[*best])) best = i;
  }
  return best;
}

std::optional<std::size_t> qualified_slot(std::span<const std::string> names, std::string_view qualifier,
                                          std::string_view column, std::string_view key) {
  std::optional<std::size_t> exact;
  if (!key.empty()) {
    exact = exact_slot(names, key);
  } else {
    std::string joined;
    joined.reserve(qualifier.size() + 1 + column.size());
    joined.append(qualifier).append(".").append(column);
    exact = exact_slot(names, joined);
  }
  if (exact) return exact;
  for (const auto& n : names)
    if (auto part = column_part(n); part && *part == column) return std::nullopt;
  return exact_slot(names, column);
}

std::optional<std::size_t> column_slot(const ScalarExpr& expr, std::span<const std::string> names) {
  if (const auto* c = std::get_if<E::Column>(&expr.node)) return unqualified_slot(names, c->name);
  if (const auto* q = std::get_if<E::QualifiedColumn>(&expr.node))
    return qualified_slot(names, q->qualifier, q->column, q->key);
  return std::nullopt;
}

const Value* SlotRowLookup::column(std::string_view name) const {
  auto slot = unqualified_slot(names_, name);
  return slot ? positional_column(*slot) : nullptr;
}

const Value* SlotRowLookup::qualified_column(std::string_view qualifier, std::string_view column,
                                             std::string_view key) const {
  auto slot = qualified_slot(names_, qualifier, column, key);
  return slot ? positional_column(*slot) : nullptr;
}

zoq_sql::expr::RowMap row_map_of(const RowLookup& row, std::span<const std::string> names) {
  if (const auto* held = row.result_row()) return *held;
  zoq_sql::expr::RowMap out;
  for (std::size_t i = 0; i < names.size(); ++i)
    if (const Value* v = row.positional_column(i)) out.emplace(names[i], *v);
  return out;
}

std::optional<std::vector<ProjectedGroupColumn>> ProjectedGroupColumn::compile(std::span<const ScalarExpr> group_by,
                                                                               std::span<const std::string> names) {
  std::vector<ProjectedGroupColumn> out;
  out.reserve(group_by.size());
  for (const auto& g : group_by) {
    auto slot = column_slot(g, names);
    if (!slot) return std::nullopt;
    out.push_back({*slot});
  }
  return out;
}

namespace integer {

bool emit_integer_expression(const ScalarExpr& expr, std::span<const std::string> names,
                             ProjectedIntegerExpression& out, std::size_t& depth, std::size_t& max_depth) {
  using Op = ProjectedIntegerExpression::Op;
  auto push = [&](Op op, std::int64_t operand) {
    out.steps.push_back({op, operand});
    max_depth = std::max(max_depth, ++depth);
    return true;
  };
  if (std::holds_alternative<E::Column>(expr.node) || std::holds_alternative<E::QualifiedColumn>(expr.node)) {
    auto slot = column_slot(expr, names);
    if (!slot) return false;
    return push(Op::PushSlot, static_cast<std::int64_t>(*slot));
  }
  if (const auto* lit = std::get_if<E::Literal>(&expr.node)) {
    if (lit->value.is_null()) return push(Op::PushNull, 0);
    if (lit->value.kind() == ValueKind::Int) return push(Op::PushConstant, lit->value.as_int());
    return false;
  }
  if (const auto* b = std::get_if<E::Binary>(&expr.node)) {
    Op op;
    switch (b->op) {
      case BinaryOp::Add: op = Op::Add; break;
      case BinaryOp::Subtract: op = Op::Subtract; break;
      case BinaryOp::Multiply: op = Op::Multiply; break;
      case BinaryOp::Divide: op = Op::Divide; break;
      default: return false;
    }
    if (!emit_integer_expression(*b->lhs, names, out, depth, max_depth)) return false;
    if (!emit_integer_expression(*b->rhs, names, out, depth, max_depth)) return false;
    if (depth < 2) return false;
    out.steps.push_back({op, 0});
    --depth;
    return true;
  }
  return false;
}

std::optional<ProjectedIntegerExpression> ProjectedIntegerExpression::compile(const ScalarExpr& expr,
                                                                              std::span<const std::string> names) {
  ProjectedIntegerExpression program;
  std::size_t depth = 0, max_depth = 0;
  if (!emit_integer_expression(expr, names, program, depth, max_depth)) return std::nullopt;
  if (depth != 1 || max_depth > kMaxStackDepth) return std::nullopt;
  return program;
}

SQLResult<IntegerEntry> ProjectedIntegerExpression::evaluate(const RowLookup& row) const {
  using S = IntegerEntry::State;
  IntegerEntry stack[kMaxStackDepth];
  std::size_t top = 0;
  for (const auto& step : steps) {
    switch (step.op) {
      case Op::PushNull: stack[top++] = {S::Null, 0}; continue;
      case Op::PushConstant: stack[top++] = {S::Integer, step.operand}; continue;
      case Op::PushSlot: {
        const Value* v = row.positional_column(static_cast<std::size_t>(step.operand));
        if (!v || v->is_null()) {
          stack[top++] = {S::Null, 0};
        } else if (v->kind() == ValueKind::Int) {
          stack[top++] = {S::Integer, v->as_int()};
        } else {
          return IntegerEntry{S::NotInteger, 0};
        }
        continue;
      }
      default: break;
    }
    // Programs are checked for depth when compiled; a hand-built one may still underflow.
    if (top < 2) return IntegerEntry{S::NotInteger, 0};
    const IntegerEntry right = stack[--top];
    IntegerEntry& left = stack[top - 1];
    if (left.state == S::NotInteger || right.state == S::NotInteger) {
      left = {S::NotInteger, 0};
      continue;
    }
    if (left.state == S::Null || right.state == S::Null) {
      left = {S::Null, 0};
      continue;
    }
    const std::int64_t a = left.value, b = right.value;
    std::int64_t r = 0;
    bool exact = true;
    BinaryOp op = BinaryOp::Add;
    switch (step.op) {
      case Op::Add: exact = !__builtin_add_overflow(a, b, &r); break;
      case Op::Subtract: op = BinaryOp::Subtract; exact = !__builtin_sub_overflow(a, b, &r); break;
      case Op::Multiply: op = BinaryOp::Multiply; exact = !__builtin_mul_overflow(a, b, &r); break;
      default:
        op = BinaryOp::Divide;
        exact = b != 0 && !(a == std::numeric_limits<std::int64_t>::min() && b == -1);
        if (exact) r = a / b;
        break;
    }
    if (exact) {
      left = {S::Integer, r};
      continue;
    }
    // Overflow and division by zero are the generic operator's to decide (and report).
    auto v = zoq_sql::expr::binary::eval_binary_values(op, Value::integer(a), Value::integer(b));
    if (!v) return std::unexpected(std::move(v.error()));
    left = v->kind() == ValueKind::Int ? IntegerEntry{S::Integer, v->as_int()}
                                       : v->is_null() ? IntegerEntry{S::Null, 0} : IntegerEntry{S::NotInteger, 0};
  }
  if (top == 0) return IntegerEntry{S::NotInteger, 0};
  return stack[top - 1];
}

}  // namespace integer

ProjectedAggregatePlan compile_plan(const AggregateEngine& engine, const ScalarExpr& call,
                                    std::span<const std::string> names) {
  const auto* f = std::get_if<E::Func>(&call.node);
  if (!f) return {ProjectedAggregatePlan::General{}};
  if (engine.registered_aggregate_function(f->name)) return {ProjectedAggregatePlan::General{}};
  if (f->filter || f->distinct || !f->order_by.empty() || rewrite::is_ordered_set_aggregate(f->name) ||
      rewrite::is_json_object_aggregate(f->name) || rewrite::is_json_array_aggregate(f->name))
    return {ProjectedAggregatePlan::General{}};
  const std::string name = ascii_lower(f->name);
  if (name == "count" && (f->args.empty() || (f->args.size() == 1 && std::holds_alternative<E::Star>(f->args[0].node))))
    return {ProjectedAggregatePlan::CountStar{}};
  if (f->args.empty()) return {ProjectedAggregatePlan::General{}};
  // array_agg keeps NULL inputs as elements and string_agg may pair each value with its row's
  // separator: neither is a plain observation of the first argument.
  if (name == "array_agg" || (name == "string_agg" && finalize::string_agg_separator_per_row(f->args)))
    return {ProjectedAggregatePlan::General{}};
  if (auto slot = column_slot(f->args[0], names)) return {ProjectedAggregatePlan::InputSlot{*slot}};
  if (auto program = integer::ProjectedIntegerExpression::compile(f->args[0], names))
    return {ProjectedAggregatePlan::IntegerExpression{f->args[0], std::move(*program)}};
  return {ProjectedAggregatePlan::General{}};
}

ProjectedAggregatePlans ProjectedAggregatePlans::compile(const AggregateEngine& engine,
                                                         std::span<const ScalarExpr> calls,
                                                         std::span<const std::string> names) {
  ProjectedAggregatePlans out;
  out.plans.reserve(calls.size());
  for (const auto& call : calls) {
    out.plans.push_back(compile_plan(engine, call, names));
    if (std::holds_alternative<ProjectedAggregatePlan::General>(out.plans.back().node)) out.all_direct = false;
  }
  return out;
}

SQLResult<void> ProjectedAggregatePlans::observe_direct(std::span<AggregateAccumulator> accumulators,
                                                        const RowLookup& row, const ScalarEvalContext& ctx) const {
  if (!all_direct || accumulators.size() != plans.size()) return std::unexpected(alignment(true));
  for (std::size_t i = 0; i < plans.size(); ++i)
    if (auto st = feed(plans[i], accumulators[i], row, ctx, nullptr); !st) return st;
  return {};
}

SQLResult<void> ProjectedAggregatePlans::observe(std::span<AggregateAccumulator> accumulators,
                                                 std::span<const ScalarExpr> calls, const RowLookup& row,
                                                 const ScalarEvalContext& ctx) const {
  if (accumulators.size() != plans.size() || calls.size() != plans.size()) return std::unexpected(alignment(false));
  for (std::size_t i = 0; i < plans.size(); ++i)
    if (auto st = feed(plans[i], accumulators[i], row, ctx, &calls[i]); !st) return st;
  return {};
}

}  // namespace zoq_engine::sql::aggregates::projected_input

namespace zoq_engine::sql::aggregates::projected {

namespace {

std::uint64_t mix(std::uint64_t h, std::uint64_t v) { return h ^ (v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2)); }

// The first (up to) eight bytes little-endian, and the last eight big-endian.
std::uint64_t head_word(std::string_view t) {
  std::uint64_t w = 0;
  for (std::size_t i = 0; i < std::min<std::size_t>(t.size(), 8); ++i)
    w |= static_cast<std::uint64_t>(static_cast<unsigned char>(t[i])) << (8 * i);
  return w;
}

std::uint64_t tail_word(std::string_view t) {
  std::uint64_t z = 0;
  for (std::size_t i = t.size() - 8; i < t.size(); ++i) z = (z << 8) | static_cast<unsigned char>(t[i]);
  return z;
}

std::uint64_t fold_text(std::uint64_t h, std::uint64_t tag, std::string_view t) {
  h = mix(mix(mix(h, tag), t.size()), head_word(t));
  return t.size() > 8 ? mix(h, tail_word(t)) : h;
}

}  // namespace

std::uint64_t fingerprint_value(std::uint64_t h, const Value& v) {
  using zoq_core::types::value::ValueKind;
  switch (v.kind()) {
    case ValueKind::Null: return mix(h, 0);
    case ValueKind::Bool:
    case ValueKind::Int:
    case ValueKind::Float:
    case ValueKind::Decimal: return mix(h, 1);
    case ValueKind::Str: return fold_text(h, 2, v.as_str());
    case ValueKind::Bytes: {
      const auto& b = v.as_bytes();
      return fold_text(h, 3, std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
    }
    case ValueKind::Temporal: return mix(h, 4);
    case ValueKind::List: {
      const auto& l = v.as_list();
      h = mix(mix(h, 5), l.size());
      if (!l.empty()) h = fingerprint_value(h, l.front());
      if (l.size() >= 2) h = fingerprint_value(h, l.back());
      return h;
    }
    case ValueKind::Map: {
      const auto& m = v.as_map();
      h = mix(mix(h, 6), m.size());
      if (!m.empty()) {
        const auto& [k, e] = *m.begin();
        h = fingerprint_value(fold_text(h, 7, k), e);
      }
      if (m.size() >= 2) {
        const auto& [k, e] = *m.rbegin();
        h = fingerprint_value(fold_text(h, 8, k), e);
      }
      return h;
    }
  }
  return h;
}

std::vector<Value> group_key(std::span<const ProjectedGroupColumn> columns, const zoq_sql::expr::RowLookup& row) {
  std::vector<Value> key;
  key.reserve(columns.size());
  for (const auto& c : columns) {
    const Value* v = row.positional_column(c.slot);
    key.push_back(v ? *v : Value::null());
  }
  return key;
}

std::uint64_t row_fingerprint(std::span<const ProjectedGroupColumn> columns, const zoq_sql::expr::RowLookup& row) {
  static const Value null = Value::null();
  std::uint64_t h = kFingerprintSeed;
  for (const auto& c : columns) {
    const Value* v = row.positional_column(c.slot);
    h = fingerprint_value(h, v ? *v : null);
  }
  return h;
}

}  // namespace zoq_engine::sql::aggregates::projected
