#include "zoq-execution/map_rows.h"

namespace zoq_execution::map_rows {

ExecResult<std::optional<batch::Batch>> MapRows::next() {
  auto in = child_->next();
  if (!in || !*in) return in;
  std::vector<batch::Row> out;
  out.reserve((*in)->rows.size());
  for (auto& row : (*in)->rows) {
    auto r = (*mapper_)(std::move(row));
    if (!r) return std::unexpected(r.error());
    out.push_back(std::move(*r));
  }
  return batch::Batch{{schema_}, std::move(out)};
}

}  // namespace zoq_execution::map_rows
