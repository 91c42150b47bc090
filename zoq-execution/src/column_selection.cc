#include "zoq-execution/column_selection.h"

namespace zoq_execution::column_selection {

std::unique_ptr<ColumnSelection> ColumnSelection::with_mapping(
    physical::OperatorPtr child, std::vector<std::pair<std::string, std::string>> mapping) {
  auto s = std::unique_ptr<ColumnSelection>(new ColumnSelection());
  for (const auto& [out, src] : mapping) s->schema_.push_back(out);
  for (const auto& order : child->output_ordering()) {
    const auto* pair = [&]() -> const std::pair<std::string, std::string>* {
      for (const auto& p : mapping)
        if (p.second == order.column) return &p;
      return nullptr;
    }();
    if (!pair) break;
    auto renamed = order;
    renamed.column = pair->first;
    s->ordering_.push_back(std::move(renamed));
  }
  s->mapping_ = std::move(mapping);
  s->child_ = std::move(child);
  return s;
}

ExecResult<std::optional<batch::Batch>> ColumnSelection::next() {
  auto in = child_->next();
  if (!in || !*in) return in;
  std::vector<batch::Row> out;
  out.reserve((*in)->rows.size());
  for (auto& row : (*in)->rows) {
    batch::Row r;
    for (const auto& [name, src] : mapping_) {
      auto node = row.extract(src);
      r.insert_or_assign(name, node ? std::move(node.mapped()) : batch::Value());
    }
    out.push_back(std::move(r));
  }
  return batch::Batch{{schema_}, std::move(out)};
}

}  // namespace zoq_execution::column_selection
