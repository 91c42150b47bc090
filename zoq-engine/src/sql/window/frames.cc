#include "zoq-engine/sql/window/frames.h"

#include <cmath>

#include <fmt/format.h>

#include "zoq-sql/expr/conversion.h"

namespace zoq_engine::sql::window {

using zoq_core::types::value::ValueKind;
using zoq_core::types::value::to_debug_string;
using zoq_sql::ast::expressions::FrameMode;
using B = ScalarFrameBound;

SQLResult<Row> PartitionRows::row(std::int64_t i) const {
  auto r = store_->get(static_cast<std::uint64_t>(i));
  if (!r) return std::unexpected(aggregates::to_sql_error(r.error()));
  return std::move(*r);
}

SQLResult<std::vector<Value>> PartitionRows::key(std::int64_t i) const {
  auto r = row(i);
  if (!r) return std::unexpected(r.error());
  return evaluate_order_key(*order_by_, *r, *engine_, *scope_);
}

SQLResult<std::int64_t> PartitionRows::peer_start(std::int64_t i) const {
  auto k = key(i);
  if (!k) return std::unexpected(k.error());
  std::int64_t p = i;
  while (p > 0) {
    auto prev = key(p - 1);
    if (!prev) return std::unexpected(prev.error());
    if (!keys_equal(*prev, *k)) break;
    --p;
  }
  return p;
}

SQLResult<std::int64_t> PartitionRows::peer_end(std::int64_t i) const {
  auto k = key(i);
  if (!k) return std::unexpected(k.error());
  std::int64_t p = i;
  while (p + 1 < size()) {
    auto next = key(p + 1);
    if (!next) return std::unexpected(next.error());
    if (!keys_equal(*next, *k)) break;
    ++p;
  }
  return p;
}

SQLResult<std::vector<Value>> evaluate_order_key(const std::vector<ScalarOrder>& order_by, const Row& row,
                                                 const AggregateEngine& engine, const EvaluationScope& scope) {
  std::vector<Value> key;
  key.reserve(order_by.size());
  auto ctx = aggregates::eval_context(engine, scope, row);
  for (const auto& o : order_by) {
    auto v = zoq_execution::scalar::eval_scalar(o.expr, ctx);
    if (!v) return std::unexpected(v.error());
    key.push_back(std::move(*v));
  }
  return key;
}

bool keys_equal(const std::vector<Value>& a, const std::vector<Value>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!a[i].eq(b[i])) return false;
  return true;
}

std::optional<double> numeric_value(const std::optional<Value>& value) {
  if (!value) return std::nullopt;
  switch (value->kind()) {
    case ValueKind::Int: return static_cast<double>(value->as_int());
    case ValueKind::Float: return value->as_float();
    case ValueKind::Decimal: return value->as_decimal().to_f64();
    default: return std::nullopt;
  }
}

SQLResult<std::int64_t> eval_frame_offset(const ScalarExpr& offset, const Row& row, const AggregateEngine& engine,
                                          const EvaluationScope& scope) {
  auto v = zoq_execution::scalar::eval_scalar(offset, aggregates::eval_context(engine, scope, row));
  if (!v) return std::unexpected(v.error());
  if (v->kind() == ValueKind::Int && v->as_int() >= 0) return v->as_int();
  if (v->kind() == ValueKind::Float) {
    double f = v->as_float();
    if (std::isfinite(f) && f >= 0.0 && f < 9223372036854775808.0 && std::trunc(f) == f) return static_cast<std::int64_t>(f);
    return std::unexpected(SQLError::type_mismatch(
        fmt::format("frame offset must be a finite non-negative integer within BIGINT range, got {}",
                    zoq_sql::expr::conversion::float_to_text(f))));
  }
  return std::unexpected(
      SQLError::type_mismatch(fmt::format("frame offset must be a non-negative integer, got {}", to_debug_string(*v))));
}

namespace {

// GROUPS: the first row of the peer group `k` groups before (negative k: after) row i's group,
// or -1 / n when the partition runs out.
SQLResult<__int128> group_bound(const PartitionRows& rows, std::int64_t i, std::int64_t k, bool preceding, bool is_start) {
  const std::int64_t n = rows.size();
  auto start = rows.peer_start(i);
  if (!start) return std::unexpected(start.error());
  auto end = rows.peer_end(i);
  if (!end) return std::unexpected(end.error());
  std::int64_t gs = *start, ge = *end;
  for (std::int64_t step = 0; step < k; ++step) {
    if (preceding) {
      if (gs == 0) return is_start ? __int128{0} : __int128{-1};
      ge = gs - 1;
      auto s = rows.peer_start(ge);
      if (!s) return std::unexpected(s.error());
      gs = *s;
    } else {
      if (ge == n - 1) return is_start ? __int128{n} : __int128{n - 1};
      gs = ge + 1;
      auto e = rows.peer_end(gs);
      if (!e) return std::unexpected(e.error());
      ge = *e;
    }
  }
  return is_start ? __int128{gs} : __int128{ge};
}

SQLResult<std::optional<double>> first_numeric(const PartitionRows& rows, std::int64_t i) {
  auto k = rows.key(i);
  if (!k) return std::unexpected(k.error());
  if (k->empty()) return std::optional<double>{};
  return numeric_value((*k)[0]);
}

SQLResult<__int128> range_offset_bound(const PartitionRows& rows, std::int64_t i, const ScalarExpr& offset,
                                       bool preceding, bool is_start) {
  const std::int64_t n = rows.size();
  auto current = rows.row(i);
  if (!current) return std::unexpected(current.error());
  auto k = eval_frame_offset(offset, *current, rows.engine(), rows.scope());
  if (!k) return std::unexpected(k.error());
  auto key = evaluate_order_key(rows.order_by(), *current, rows.engine(), rows.scope());
  if (!key) return std::unexpected(key.error());
  if (key->empty())
    return std::unexpected(SQLError::type_mismatch("RANGE offset frame requires a numeric first ORDER BY key"));
  // A NULL key's frame is its peers: the other NULLs.
  if ((*key)[0].is_null()) {
    auto p = is_start ? rows.peer_start(i) : rows.peer_end(i);
    if (!p) return std::unexpected(p.error());
    return __int128{*p};
  }
  auto v = numeric_value((*key)[0]);
  if (!v) return std::unexpected(SQLError::type_mismatch("RANGE offset frame requires a numeric first ORDER BY key"));
  const bool desc = rows.order_by()[0].descending;
  // Under DESC the rows before the current one hold larger values.
  const double sign = (preceding != desc) ? -1.0 : 1.0;
  const double target = *v + sign * static_cast<double>(*k);
  // Whether a row's value lies on the inner side of the bound, in the sort direction.
  auto inside = [&](double x) { return is_start ? (desc ? x <= target : x >= target) : (desc ? x >= target : x <= target); };
  if (is_start) {
    if (inside(*v)) {
      std::int64_t p = i;
      while (p > 0) {
        auto x = first_numeric(rows, p - 1);
        if (!x) return std::unexpected(x.error());
        if (!*x || !inside(**x)) break;
        --p;
      }
      return __int128{p};
    }
    for (std::int64_t p = i + 1; p < n; ++p) {
      auto x = first_numeric(rows, p);
      if (!x) return std::unexpected(x.error());
      if (!*x) break;
      if (inside(**x)) return __int128{p};
    }
    return __int128{n};
  }
  if (inside(*v)) {
    std::int64_t p = i;
    while (p + 1 < n) {
      auto x = first_numeric(rows, p + 1);
      if (!x) return std::unexpected(x.error());
      if (!*x || !inside(**x)) break;
      ++p;
    }
    return __int128{p};
  }
  for (std::int64_t p = i - 1; p >= 0; --p) {
    auto x = first_numeric(rows, p);
    if (!x) return std::unexpected(x.error());
    if (!*x) break;
    if (inside(**x)) return __int128{p};
  }
  return __int128{-1};
}

}  // namespace

SQLResult<__int128> resolve_spilled_frame_bound(const PartitionRows& rows, std::int64_t i, FrameMode mode,
                                                const ScalarFrameBound& bound, bool is_start) {
  const std::int64_t n = rows.size();
  if (std::holds_alternative<B::UnboundedPreceding>(bound.node)) return __int128{0};
  if (std::holds_alternative<B::UnboundedFollowing>(bound.node)) return __int128{n - 1};
  const bool current = std::holds_alternative<B::CurrentRow>(bound.node);
  const auto* pre = std::get_if<B::Preceding>(&bound.node);
  const auto* fol = std::get_if<B::Following>(&bound.node);
  const ScalarExpr* offset = pre ? &*pre->offset : fol ? &*fol->offset : nullptr;
  switch (mode) {
    case FrameMode::Rows: {
      auto row = rows.row(i);
      if (!row) return std::unexpected(row.error());
      if (current) return __int128{i};
      auto k = eval_frame_offset(*offset, *row, rows.engine(), rows.scope());
      if (!k) return std::unexpected(k.error());
      return pre ? __int128{i} - *k : __int128{i} + *k;
    }
    case FrameMode::Groups: {
      if (current) return group_bound(rows, i, 0, true, is_start);
      auto row = rows.row(i);
      if (!row) return std::unexpected(row.error());
      auto k = eval_frame_offset(*offset, *row, rows.engine(), rows.scope());
      if (!k) return std::unexpected(k.error());
      return group_bound(rows, i, *k, pre != nullptr, is_start);
    }
    case FrameMode::Range: {
      if (current) {
        auto p = is_start ? rows.peer_start(i) : rows.peer_end(i);
        if (!p) return std::unexpected(p.error());
        return __int128{*p};
      }
      return range_offset_bound(rows, i, *offset, pre != nullptr, is_start);
    }
  }
  return __int128{i};
}

}  // namespace zoq_engine::sql::window
