#include "zoq-execution/relational/limit.h"

namespace zoq_execution::relational::limit {

Limit::Limit(physical::OperatorPtr child, std::uint64_t offset, std::optional<std::uint64_t> limit)
    : limit_(limit), offset_(offset), schema_(physical::copy_columns(child->schema())), child_(std::move(child)) {}

ExecStatus Limit::open() {
  skipped_ = 0;
  emitted_ = 0;
  return child_->open();
}

ExecResult<std::optional<batch::Batch>> Limit::next() {
  if (limit_ && *limit_ == 0) return std::nullopt;
  for (;;) {
    auto in = child_->next();
    if (!in || !*in) return in;
    std::vector<batch::Row> out;
    bool reached = false;
    for (auto& row : (*in)->rows) {
      if (skipped_ < offset_) {
        ++skipped_;
        continue;
      }
      if (limit_ && emitted_ >= *limit_) {
        reached = true;
        break;
      }
      out.push_back(std::move(row));
      ++emitted_;
    }
    if (!out.empty()) return batch::Batch{{schema_}, std::move(out)};
    if (reached) return std::nullopt;
  }
}

}  // namespace zoq_execution::relational::limit
