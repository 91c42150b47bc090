#include "zoq-execution/lateral_join.h"

#include <algorithm>

namespace zoq_execution::lateral_join {

Row merge_rows(const Row& a, const Row& b) {
  Row out = a;
  for (const auto& [k, v] : b) out.insert_or_assign(k, v);
  return out;
}

LateralJoin::LateralJoin(physical::OperatorPtr left, std::unique_ptr<LateralSource> source, JoinKind kind,
                         Row left_null_row, Row right_null_row)
    : left_(std::move(left)), source_(std::move(source)), kind_(kind), left_null_row_(std::move(left_null_row)),
      right_null_row_(std::move(right_null_row)) {
  schema_ = physical::copy_columns(left_->schema());
  auto add = [&](const std::string& name) {
    if (std::find(schema_.begin(), schema_.end(), name) == schema_.end()) schema_.push_back(name);
  };
  for (const auto& [k, v] : left_null_row_) add(k);
  for (const auto& [k, v] : right_null_row_) add(k);
}

void LateralJoin::clear_state() {
  pending_left_.clear();
  current_left_.reset();
  current_right_.reset();
  matched_ = false;
}

ExecStatus LateralJoin::open() {
  clear_state();
  left_done_ = false;
  return left_->open();
}

ExecStatus LateralJoin::close() {
  clear_state();
  left_done_ = true;
  return left_->close();
}

ExecResult<std::optional<batch::Batch>> LateralJoin::next() {
  if (left_done_ && !current_left_) return std::nullopt;
  std::vector<Row> out;
  out.reserve(scan::kBatchRows);
  while (out.size() < scan::kBatchRows) {
    if (!current_left_) {
      while (pending_left_.empty()) {
        auto b = left_->next();
        if (!b) return std::unexpected(b.error());
        if (!*b) {
          left_done_ = true;
          if (out.empty()) return std::nullopt;
          return batch::Batch{{schema_}, std::move(out)};
        }
        pending_left_.assign(std::make_move_iterator((*b)->rows.begin()), std::make_move_iterator((*b)->rows.end()));
      }
      Row l = std::move(pending_left_.front());
      pending_left_.pop_front();
      auto rights = source_->rows_for(l);
      if (!rights) return std::unexpected(rights.error());
      current_right_ = std::move(*rights);
      current_left_ = std::move(l);
      matched_ = false;
      continue;
    }
    auto item = (*current_right_)();
    if (!item) {
      current_right_.reset();
      if (!matched_ && join::pads_unmatched_left(kind_)) out.push_back(merge_rows(*current_left_, right_null_row_));
      current_left_.reset();
      continue;
    }
    if (!*item) return std::unexpected(item->error());
    Row merged = merge_rows(*current_left_, **item);
    if (kind_ == JoinKind::Cross) {
      out.push_back(std::move(merged));
      matched_ = true;
      continue;
    }
    auto ok = source_->matches(merged);
    if (!ok) return std::unexpected(ok.error());
    if (*ok) {
      out.push_back(std::move(merged));
      matched_ = true;
    } else if (join::emits_unmatched_right(kind_)) {
      out.push_back(merge_rows(left_null_row_, **item));
    }
  }
  return batch::Batch{{schema_}, std::move(out)};
}

}  // namespace zoq_execution::lateral_join
