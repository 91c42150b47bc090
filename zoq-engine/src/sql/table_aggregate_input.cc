#include "table_aggregate_input.h"

#include <fmt/format.h>

#include "zoq-engine/sql/aggregates/projected_input.h"
#include "zoq-sql/error.h"

namespace zoq_engine::sql::select {

namespace {

using zoq_core::types::value::Value;
using zoq_execution::physical::ExecError;
using zoq_execution::physical::ExecResult;
using zoq_sql::error::SQLError;
using zoq_storage::document_store::DocId;

constexpr std::size_t kDocumentsPerRead = 1024;

}  // namespace

ExecResult<bool> push_table_rows_into_aggregate(const TableReadSpec& spec,
                                                zoq_execution::relational::aggregate::AggregateExecutor& executor) {
  if (!executor.supports_projected_rows()) return false;
  using Fields = std::map<DocId, std::vector<Value>>;
  const auto& candidates = *spec.candidates;
  std::size_t next = 0;
  std::optional<DocId> after;
  std::vector<DocId> ids;
  for (;;) {
    if (!spec.cancel->check()) return std::unexpected(ExecError::sql(SQLError::cancelled()));
    // Documents are fetched a batch at a time under the store's lock and pushed after it is
    // released: the executor may spill to disk and must not hold up the store meanwhile.
    bool done = false;
    auto read = (*spec.table)->document_store.read([&](const auto& store) -> zoq_storage::backend::StorageResult<Fields> {
      if (candidates) {
        const auto end = std::min(candidates->size(), next + kDocumentsPerRead);
        ids.assign(candidates->begin() + static_cast<std::ptrdiff_t>(next),
                   candidates->begin() + static_cast<std::ptrdiff_t>(end));
        next = end;
      } else {
        auto listed = store->next_doc_ids(after, kDocumentsPerRead);
        if (!listed) return std::unexpected(std::move(listed.error()));
        ids = std::move(*listed);
        if (!ids.empty()) after = ids.back();
      }
      if (ids.empty()) {
        done = true;
        return Fields{};
      }
      if (spec.fields.empty()) {
        // Nothing to fetch; only whether each candidate still exists.
        Fields present;
        for (auto id : ids) {
          if (!candidates) {
            present.emplace(id, std::vector<Value>{});
            continue;
          }
          auto has = store->contains_doc_id(id);
          if (!has) return std::unexpected(std::move(has.error()));
          if (*has) present.emplace(id, std::vector<Value>{});
        }
        return present;
      }
      return store->get_fields_multi(ids, std::vector<std::string>(spec.fields.begin(), spec.fields.end()));
    });
    if (!read) {
      return std::unexpected(
          ExecError::sql(SQLError::internal(fmt::format("scan table rows: {}", read.error().display()))));
    }
    if (done) return true;
    const Value null = Value::null();
    std::vector<const Value*> candidate(spec.fields.size(), &null);
    for (auto id : ids) {
      auto it = read->find(id);
      if (it == read->end()) continue;
      auto& values = it->second;
      // A document without one of the fields reads it as NULL, as the row of a batch scan does.
      if (values.size() < spec.fields.size()) values.resize(spec.fields.size(), Value::null());
      if (*spec.predicate) {
        for (std::size_t i = 0; i < spec.fields.size(); ++i) candidate[i] = &values[i];
        auto keep = (*spec.predicate)->keep(candidate);
        if (!keep) return std::unexpected(ExecError::sql(std::move(keep.error())));
        if (!*keep) continue;
      }
      const aggregates::projected_input::SlotRowLookup row(spec.keys,
                                                            std::span<const Value>(values.data(), spec.keys.size()));
      if (auto st = executor.consume_projected_row(row); !st) return std::unexpected(std::move(st.error()));
    }
  }
}

}  // namespace zoq_engine::sql::select
