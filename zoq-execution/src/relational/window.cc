#include "zoq-execution/relational/window.h"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "zoq-execution/external_sort.h"
#include "zoq-execution/spill_scan.h"

namespace zoq_execution::relational::window {

using physical::exec_fail;
using zoq_core::types::value::ValueKind;

namespace {

constexpr std::size_t kWindowBatchRows = 1024;
constexpr std::uint64_t kMaxSql = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

ExecResult<std::vector<Value>> eval_all(evaluator::ExpressionEvaluator& ev, std::span<const scalar::ScalarExpr> exprs,
                                        const Row& row) {
  std::vector<Value> out;
  out.reserve(exprs.size());
  for (const auto& e : exprs) {
    auto v = ev.evaluate(e, row);
    if (!v) return std::unexpected(v.error());
    out.push_back(std::move(*v));
  }
  return out;
}

bool values_equal(const std::vector<Value>& a, const std::vector<Value>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!a[i].eq(b[i])) return false;
  return true;
}

// The running state of one window aggregate over its frame.
struct AggState {
  double sum = 0;
  bool has_sum = false;
  std::uint64_t count = 0;
  std::optional<Value> best;
};

const scalar::ScalarExpr* aggregate_input(const WindowKind& k) {
  if (auto* s = std::get_if<Sum>(&k)) return &s->expr;
  if (auto* s = std::get_if<Avg>(&k)) return &s->expr;
  if (auto* s = std::get_if<Min>(&k)) return &s->expr;
  if (auto* s = std::get_if<Max>(&k)) return &s->expr;
  if (auto* s = std::get_if<Count>(&k)) return s->expr ? &*s->expr : nullptr;
  return nullptr;
}

bool is_aggregate(const WindowKind& k) { return k.index() >= 6; }

ExecStatus fold_row(AggState& st, const WindowKind& kind, evaluator::ExpressionEvaluator& ev, const Row& row) {
  const auto* input = aggregate_input(kind);
  if (!input) {  // COUNT(*)
    if (st.count == std::numeric_limits<std::uint64_t>::max()) return exec_fail("window aggregate row count overflow");
    ++st.count;
    return {};
  }
  auto v = ev.evaluate(*input, row);
  if (!v) return std::unexpected(v.error());
  if (v->is_null()) return {};
  if (std::holds_alternative<Min>(kind)) {
    if (!st.best || sort::compare_values(*v, *st.best) < 0) st.best = std::move(*v);
    return {};
  }
  if (std::holds_alternative<Max>(kind)) {
    if (!st.best || sort::compare_values(*v, *st.best) > 0) st.best = std::move(*v);
    return {};
  }
  if (st.count == std::numeric_limits<std::uint64_t>::max()) return exec_fail("window aggregate row count overflow");
  if (std::holds_alternative<Sum>(kind) || std::holds_alternative<Avg>(kind)) {
    double x = 0;
    switch (v->kind()) {
      case ValueKind::Int: x = static_cast<double>(v->as_int()); break;
      case ValueKind::Float: x = v->as_float(); break;
      case ValueKind::Bool: x = v->as_bool() ? 1.0 : 0.0; break;
      default:
        return exec_fail(fmt::format("non-numeric window aggregate input: {}", zoq_core::types::value::to_debug_string(*v)));
    }
    st.sum = st.has_sum ? st.sum + x : x;
    st.has_sum = true;
  }
  ++st.count;
  return {};
}

ExecResult<Value> aggregate_value(const AggState& st, const WindowKind& kind) {
  if (std::holds_alternative<Count>(kind)) {
    if (st.count > kMaxSql) return exec_fail("window aggregate row count overflow");
    return Value::integer(static_cast<std::int64_t>(st.count));
  }
  if (std::holds_alternative<Sum>(kind)) return st.has_sum ? Value::floating(st.sum) : Value::null();
  if (std::holds_alternative<Avg>(kind))
    return st.has_sum && st.count > 0 ? Value::floating(st.sum / static_cast<double>(st.count)) : Value::null();
  return st.best ? *st.best : Value::null();
}

}  // namespace

ExecResult<std::int64_t> ntile_bucket(std::int64_t buckets, std::uint64_t n, std::uint64_t i) {
  const std::uint64_t b = buckets < 1 ? 1 : static_cast<std::uint64_t>(buckets);
  const std::uint64_t q = n / b, r = n % b;
  std::uint64_t q1 = 0, big = 0;
  if (__builtin_add_overflow(q, 1, &q1) || __builtin_mul_overflow(r, q1, &big))
    return exec_fail("NTILE partition size overflow");
  std::uint64_t bucket = 0;
  if (i < big) {
    if (__builtin_add_overflow(i / q1, 1, &bucket)) return exec_fail("NTILE bucket number overflow");
  } else {
    // q is at least 1 here: with q = 0 every row lies below r × 1.
    if (__builtin_add_overflow((i - big) / q, r, &bucket) || __builtin_add_overflow(bucket, 1, &bucket))
      return exec_fail("NTILE bucket number overflow");
  }
  if (bucket > kMaxSql) return exec_fail("NTILE bucket number exceeds SQL integer range");
  return static_cast<std::int64_t>(bucket);
}

ExecStatus Window::emit_partition(evaluator::ExpressionEvaluator& evaluator, spill::IndexedSpill& store,
                                  spill::SpillBuffer& output) {
  const std::uint64_t n = store.rows();
  std::vector<scalar::ScalarExpr> order_exprs;
  for (const auto& k : spec.order_by) order_exprs.push_back(k.expr);
  std::vector<AggState> states(functions.size());
  std::vector<Row> pending;
  pending.reserve(kWindowBatchRows);
  std::uint64_t rank = 0, dense = 0;
  std::uint64_t group_end = 0;  // one past the current peer group
  std::vector<Value> group_values;
  for (std::uint64_t i = 0; i < n; ++i) {
    auto row = store.get(i);
    if (!row) return std::unexpected(row.error());
    if (i == group_end) {
      // A new peer group: find its end and fold its rows into the running aggregates.
      auto values = eval_all(evaluator, order_exprs, *row);
      if (!values) return std::unexpected(values.error());
      group_values = std::move(*values);
      if (i + 1 > kMaxSql) return exec_fail("window rank exceeds SQL integer range");
      rank = i + 1;
      if (dense == std::numeric_limits<std::uint64_t>::max()) return exec_fail("window dense rank overflow");
      ++dense;
      group_end = i + 1;
      for (std::size_t f = 0; f < functions.size(); ++f)
        if (is_aggregate(functions[f].second))
          if (auto r = fold_row(states[f], functions[f].second, evaluator, *row); !r) return r;
      while (group_end < n) {
        auto peer = store.get(group_end);
        if (!peer) return std::unexpected(peer.error());
        if (!order_exprs.empty()) {
          auto pv = eval_all(evaluator, order_exprs, *peer);
          if (!pv) return std::unexpected(pv.error());
          if (!values_equal(*pv, group_values)) break;
        }
        for (std::size_t f = 0; f < functions.size(); ++f)
          if (is_aggregate(functions[f].second))
            if (auto r = fold_row(states[f], functions[f].second, evaluator, *peer); !r) return r;
        ++group_end;
      }
    }
    Row out = std::move(*row);
    std::vector<std::pair<std::string, Value>> computed;
    for (std::size_t f = 0; f < functions.size(); ++f) {
      const auto& [name, kind] = functions[f];
      ExecResult<Value> v = Value::null();
      if (std::holds_alternative<RowNumber>(kind)) {
        if (i + 1 > kMaxSql) return exec_fail("window row number exceeds SQL integer range");
        v = Value::integer(static_cast<std::int64_t>(i + 1));
      } else if (std::holds_alternative<Rank>(kind)) {
        v = Value::integer(static_cast<std::int64_t>(rank));
      } else if (std::holds_alternative<DenseRank>(kind)) {
        if (dense > kMaxSql) return exec_fail("window dense rank overflow");
        v = Value::integer(static_cast<std::int64_t>(dense));
      } else if (const auto* nt = std::get_if<NTile>(&kind)) {
        auto b = ntile_bucket(nt->buckets, n, i);
        if (!b) return std::unexpected(b.error());
        v = Value::integer(*b);
      } else if (std::holds_alternative<Lag>(kind) || std::holds_alternative<Lead>(kind)) {
        const bool lag = std::holds_alternative<Lag>(kind);
        const auto offset = lag ? std::get<Lag>(kind).offset : std::get<Lead>(kind).offset;
        const auto& expr = lag ? std::get<Lag>(kind).expr : std::get<Lead>(kind).expr;
        const __int128 target = static_cast<__int128>(i) + (lag ? -static_cast<__int128>(offset) : offset);
        if (target >= 0 && target < static_cast<__int128>(n)) {
          const auto t = static_cast<std::uint64_t>(target);
          if (t == i) {
            v = evaluator.evaluate(expr, out);
          } else {
            auto other = store.get(t);
            if (!other) return std::unexpected(other.error());
            v = evaluator.evaluate(expr, *other);
          }
        }
      } else {
        v = aggregate_value(states[f], kind);
      }
      if (!v) return std::unexpected(v.error());
      // Values are inserted after all are computed, so a Lag/Lead on this row reads its input.
      computed.emplace_back(name, std::move(*v));
    }
    for (auto& [name, v] : computed) out.insert_or_assign(name, std::move(v));
    pending.push_back(std::move(out));
    if (pending.size() == kWindowBatchRows) {
      if (auto r = output.push(batch::Batch{{output_schema}, std::move(pending)}); !r) return std::unexpected(r.error());
      pending = {};
      pending.reserve(kWindowBatchRows);
    }
  }
  if (!pending.empty())
    if (auto r = output.push(batch::Batch{{output_schema}, std::move(pending)}); !r) return std::unexpected(r.error());
  return {};
}

ExecResult<spill::SpillBuffer> Window::run_builtin() {
  const std::uint64_t B = std::max<std::uint64_t>(work_mem / 3, 1);
  spill::SpillBuffer collected(B);
  for (;;) {
    auto b = input->next();
    if (!b) return std::unexpected(b.error());
    if (!*b) break;
    if (auto r = collected.push(std::move(**b)); !r) return std::unexpected(r.error());
  }
  auto scan = std::make_unique<spill_scan::SpillScan>(batch::RowSchema{physical::copy_columns(input->schema())},
                                                      std::move(collected));
  std::vector<sort::SortKey> keys;
  for (const auto& p : spec.partition_by) keys.push_back(sort::SortKey{p, false, {}});
  for (const auto& k : spec.order_by) keys.push_back(k);
  // Every expression is evaluated over its row and the statement's parameters, without the
  // engine: the sort's evaluator and the partition pass's alike.
  auto evaluator = std::make_shared<evaluator::DefaultExpressionEvaluator>(params);
  external_sort::ExternalSort sorted(std::move(scan), std::move(keys), evaluator, std::nullopt, B);
  if (auto r = sorted.open(); !r) return std::unexpected(r.error());

  spill::SpillBuffer output(B);
  auto step = [&]() -> ExecStatus {
    auto store = spill::IndexedSpill::create();
    if (!store) return std::unexpected(store.error());
    std::optional<std::vector<Value>> previous;
    for (;;) {
      auto b = sorted.next();
      if (!b) return std::unexpected(b.error());
      if (!*b) break;
      for (const auto& row : (*b)->rows) {
        auto values = eval_all(*evaluator, spec.partition_by, row);
        if (!values) return std::unexpected(values.error());
        if (previous && !values_equal(*previous, *values)) {
          if (auto r = emit_partition(*evaluator, *store, output); !r) return r;
          store = spill::IndexedSpill::create();
          if (!store) return std::unexpected(store.error());
        }
        previous = std::move(*values);
        if (auto r = store->push(row); !r) return r;
      }
    }
    if (store->rows() > 0) return emit_partition(*evaluator, *store, output);
    return {};
  };
  auto stepped = step();
  auto closed = sorted.close();
  if (auto r = physical::with_cleanup<void>(std::move(stepped), closed, "close window sort after failure"); !r)
    return std::unexpected(r.error());
  return output;
}

ExecStatus Window::open() {
  if (auto r = input->open(); !r) return r;
  ExecResult<spill::SpillBuffer> result = [&]() -> ExecResult<spill::SpillBuffer> {
    if (!executor) return run_builtin();
    for (;;) {
      auto b = input->next();
      if (!b) return std::unexpected(b.error());
      if (!*b) break;
      if (auto r = executor->consume(std::move(**b)); !r) return std::unexpected(r.error());
    }
    return executor->finish();
  }();
  if (!result) return std::unexpected(result.error());
  auto drain = result->drain();
  if (!drain) return std::unexpected(drain.error());
  output_ = std::move(*drain);
  return {};
}

ExecResult<std::optional<batch::Batch>> Window::next() {
  if (!output_) return std::nullopt;
  return output_->next();
}

ExecStatus Window::close() {
  output_.reset();
  return input->close();
}

}  // namespace zoq_execution::relational::window
