#include "zoq-execution/set_operation.h"

#include <limits>

#include <fmt/format.h>

#include "zoq-execution/scan.h"

namespace zoq_execution::set_operation {

using physical::exec_fail;

namespace {

std::vector<Value> key_of(const Row& row, std::span<const std::string> columns) {
  std::vector<Value> key;
  key.reserve(columns.size());
  for (const auto& c : columns) key.push_back(batch::row_value(row, c));
  return key;
}

std::strong_ordering compare_keys(const std::vector<Value>& a, const std::vector<Value>& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i)
    if (auto c = Value::cmp(a[i], b[i]); c != 0) return c;
  return a.size() <=> b.size();
}

}  // namespace

ExecResult<std::unique_ptr<AlignSchema>> AlignSchema::create(physical::OperatorPtr input, std::vector<std::string> output) {
  auto a = std::unique_ptr<AlignSchema>(new AlignSchema());
  a->input_columns_ = physical::copy_columns(input->schema());
  if (a->input_columns_.size() != output.size())
    return exec_fail(fmt::format("set-operation inputs have different widths: {} and {}", output.size(),
                                 a->input_columns_.size()));
  a->output_ = std::move(output);
  a->input_ = std::move(input);
  return a;
}

ExecResult<std::optional<batch::Batch>> AlignSchema::next() {
  auto in = input_->next();
  if (!in || !*in) return in;
  std::vector<Row> out;
  out.reserve((*in)->rows.size());
  for (auto& row : (*in)->rows) {
    Row r;
    for (std::size_t i = 0; i < output_.size(); ++i) {
      auto node = row.extract(input_columns_[i]);
      r.insert_or_assign(output_[i], node ? std::move(node.mapped()) : Value());
    }
    out.push_back(std::move(r));
  }
  return batch::Batch{{output_}, std::move(out)};
}

ExecResult<Value> ColumnEvaluator::evaluate(const scalar::ScalarExpr& expr, const Row& row) {
  const auto* name = relational::evaluator::column_name(expr);
  if (!name) return exec_fail("set-operation sort key must be a column");
  return batch::row_value(row, *name);
}

ExecResult<std::optional<Row>> RowCursor::next_row() {
  while (rows_.empty()) {
    if (exhausted_) return std::nullopt;
    auto b = input_->next();
    if (!b) return std::unexpected(b.error());
    if (!*b) {
      exhausted_ = true;
      return std::nullopt;
    }
    rows_.assign(std::make_move_iterator((*b)->rows.begin()), std::make_move_iterator((*b)->rows.end()));
  }
  Row r = std::move(rows_.front());
  rows_.pop_front();
  return r;
}

ExecResult<std::optional<RowGroup>> RowCursor::take_group(std::span<const std::string> columns) {
  std::optional<Row> first;
  if (peeked_) {
    first = std::move(peeked_);
    peeked_.reset();
  } else {
    auto r = next_row();
    if (!r) return std::unexpected(r.error());
    first = std::move(*r);
  }
  if (!first) return std::nullopt;
  RowGroup g{key_of(*first, columns), std::move(*first), 1};
  for (;;) {
    auto r = next_row();
    if (!r) return std::unexpected(r.error());
    if (!*r) return g;
    if (compare_keys(key_of(**r, columns), g.key) != 0) {
      peeked_ = std::move(*r);
      return g;
    }
    if (g.count == std::numeric_limits<std::uint64_t>::max()) return exec_fail("set-operation group count overflow");
    ++g.count;
  }
}

ExecResult<std::unique_ptr<ExternalSetOperation>> ExternalSetOperation::create(physical::OperatorPtr left,
                                                                               physical::OperatorPtr right, SetOpKind kind,
                                                                               bool all, std::uint64_t work_mem) {
  auto names = physical::copy_columns(left->schema());
  auto l = AlignSchema::create(std::move(left), names);
  if (!l) return std::unexpected(l.error());
  auto r = AlignSchema::create(std::move(right), names);
  if (!r) return std::unexpected(r.error());
  physical::OperatorPtr lo = std::move(*l), ro = std::move(*r);
  if (!(kind == SetOpKind::Union && all)) {
    std::vector<relational::sort::SortKey> keys;
    for (const auto& n : names) keys.push_back({scalar::ScalarExpr::Column{n}, false, true});
    auto evaluator = std::make_shared<ColumnEvaluator>();
    lo = std::make_unique<external_sort::ExternalSort>(std::move(lo), keys, evaluator, std::nullopt, work_mem);
    ro = std::make_unique<external_sort::ExternalSort>(std::move(ro), keys, evaluator, std::nullopt, work_mem);
  }
  auto op = std::unique_ptr<ExternalSetOperation>(new ExternalSetOperation(std::move(lo), std::move(ro)));
  op->schema_ = std::move(names);
  op->kind_ = kind;
  op->all_ = all;
  return op;
}

ExecStatus ExternalSetOperation::open() {
  left_group_.reset();
  right_group_.reset();
  pending_row_.reset();
  pending_count_ = 0;
  left_done_ = false;
  left_.reset();
  if (auto r = left_.input().open(); !r) return r;
  right_.reset();
  return right_.input().open();
}

ExecStatus ExternalSetOperation::close() {
  left_group_.reset();
  right_group_.reset();
  pending_row_.reset();
  pending_count_ = 0;
  left_.finish();
  right_.finish();
  auto l = left_.input().close();
  auto r = right_.input().close();
  return physical::with_cleanup(l, r, "close right set-operation input");
}

ExecResult<std::optional<batch::Batch>> ExternalSetOperation::next_union_all() {
  std::vector<Row> out;
  out.reserve(scan::kBatchRows);
  while (out.size() < scan::kBatchRows) {
    auto r = left_done_ ? right_.next_row() : left_.next_row();
    if (!r) return std::unexpected(r.error());
    if (!*r) {
      if (left_done_) break;
      left_done_ = true;
      continue;
    }
    out.push_back(std::move(**r));
  }
  if (out.empty()) return std::nullopt;
  return batch::Batch{{schema_}, std::move(out)};
}

void ExternalSetOperation::emit(RowGroup g, std::uint64_t copies) {
  if (copies == 0) return;
  pending_row_ = std::move(g.row);
  pending_count_ = copies;
}

ExecResult<std::optional<batch::Batch>> ExternalSetOperation::next() {
  if (kind_ == SetOpKind::Union && all_) return next_union_all();
  std::vector<Row> out;
  out.reserve(scan::kBatchRows);
  for (;;) {
    while (pending_count_ > 0) {
      if (!pending_row_) return exec_fail("set-operation has pending multiplicity without a pending row");
      if (--pending_count_ == 0) {
        out.push_back(std::move(*pending_row_));
        pending_row_.reset();
      } else {
        out.push_back(*pending_row_);
      }
      if (out.size() >= scan::kBatchRows) return batch::Batch{{schema_}, std::move(out)};
    }
    if (!left_group_ && !left_.exhausted()) {
      auto g = left_.take_group(schema_);
      if (!g) return std::unexpected(g.error());
      left_group_ = std::move(*g);
    }
    if (!right_group_ && !right_.exhausted()) {
      auto g = right_.take_group(schema_);
      if (!g) return std::unexpected(g.error());
      right_group_ = std::move(*g);
    }
    if (!left_group_ && !right_group_) {
      if (pending_count_ == 0 && left_.exhausted() && right_.exhausted()) {
        if (out.empty()) return std::nullopt;
        return batch::Batch{{schema_}, std::move(out)};
      }
      continue;
    }
    auto take = [](std::optional<RowGroup>& slot) {
      RowGroup g = std::move(*slot);
      slot.reset();
      return g;
    };
    if (!left_group_) {
      auto g = take(right_group_);
      if (kind_ == SetOpKind::Union) emit(std::move(g), 1);
      continue;
    }
    const auto c = right_group_ ? compare_keys(left_group_->key, right_group_->key) : std::strong_ordering::less;
    switch (kind_) {
      case SetOpKind::Union:
        if (c == 0) {
          take(right_group_);
          emit(take(left_group_), 1);
        } else if (c < 0) {
          emit(take(left_group_), 1);
        } else {
          emit(take(right_group_), 1);
        }
        break;
      case SetOpKind::Intersect:
        if (c == 0) {
          const auto n = all_ ? std::min(left_group_->count, right_group_->count) : 1;
          take(right_group_);
          emit(take(left_group_), n);
        } else if (c < 0) {
          take(left_group_);
        } else {
          take(right_group_);
        }
        break;
      case SetOpKind::Except:
        if (c < 0) {
          const auto n = all_ ? left_group_->count : 1;
          emit(take(left_group_), n);
        } else if (c == 0) {
          const auto l = left_group_->count, r = right_group_->count;
          take(right_group_);
          auto g = take(left_group_);
          if (all_ && l > r) emit(std::move(g), l - r);
        } else {
          take(right_group_);
        }
        break;
    }
  }
}

}  // namespace zoq_execution::set_operation
