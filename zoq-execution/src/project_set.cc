#include "zoq-execution/project_set.h"

namespace zoq_execution::project_set {

ExecStatus ProjectSet::open() {
  pending_.clear();
  current_.reset();
  finished_ = false;
  return child_->open();
}

ExecStatus ProjectSet::close() {
  pending_.clear();
  current_.reset();
  finished_ = true;
  return child_->close();
}

ExecResult<std::optional<batch::Batch>> ProjectSet::next() {
  if (finished_ && !current_) return std::nullopt;
  std::vector<batch::Row> out;
  out.reserve(scan::kBatchRows);
  for (;;) {
    while (current_) {
      auto item = (*current_)();
      if (!item) {
        current_.reset();
        break;
      }
      if (!*item) return std::unexpected(item->error());
      out.push_back(std::move(**item));
      if (out.size() >= scan::kBatchRows) return batch::Batch{{schema_}, std::move(out)};
    }
    while (pending_.empty()) {
      if (finished_) {
        if (out.empty()) return std::nullopt;
        return batch::Batch{{schema_}, std::move(out)};
      }
      auto in = child_->next();
      if (!in) return std::unexpected(in.error());
      if (!*in) {
        finished_ = true;
        continue;
      }
      for (auto& r : (*in)->rows) pending_.push_back(std::move(r));
    }
    batch::Row row = std::move(pending_.front());
    pending_.pop_front();
    auto it = projector_->project(row);
    if (!it) return std::unexpected(it.error());
    current_ = std::move(*it);
    if (out.size() >= scan::kBatchRows) return batch::Batch{{schema_}, std::move(out)};
  }
}

}  // namespace zoq_execution::project_set
