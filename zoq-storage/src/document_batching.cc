#include "zoq-storage/document_batching.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "zoq-storage/statement.h"

namespace zoq_storage::sqlite::document_store::batching {

SQLiteError allocation_error(std::string_view buffer, std::string_view failure) {
  return SQLiteError::storage_backend(fmt::format("cannot allocate {}: {}", buffer, failure));
}

SQLiteResult<std::int64_t> sqlite_doc_id(std::uint64_t id) {
  if (id > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return std::unexpected(SQLiteError::storage_backend(fmt::format("document id {} exceeds SQLite INTEGER", id)));
  }
  return static_cast<std::int64_t>(id);
}

SQLiteResult<std::vector<std::uint64_t>> sorted_unique_doc_ids(std::span<const std::uint64_t> ids) {
  std::vector<std::uint64_t> out;
  if (ids.empty()) return out;
  if (auto r = try_reserve(out, ids.size(), "requested document ids"); !r) return std::unexpected(r.error());
  out.assign(ids.begin(), ids.end());
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

SQLiteResult<std::string> doc_id_in_placeholders(std::uint64_t first, std::size_t count) {
  if (count > std::numeric_limits<std::size_t>::max() / 5) {
    return std::unexpected(SQLiteError::storage_backend("document-id placeholder capacity overflow"));
  }
  std::string text;
  if (auto r = try_reserve(text, count * 5, "document-id placeholders"); !r) return std::unexpected(r.error());
  std::uint64_t number = first;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) {
      if (number == std::numeric_limits<std::uint64_t>::max()) {
        return std::unexpected(SQLiteError::storage_backend("document-id parameter index overflow"));
      }
      ++number;
      text += ',';
    }
    text += '?';
    text += std::to_string(number);
  }
  return text;
}

SQLiteResult<std::vector<BindValue>> chunk_bind_values(std::span<const BindValue> prefix,
                                                       std::span<const std::uint64_t> batch) {
  std::vector<BindValue> out;
  if (auto r = try_reserve(out, prefix.size() + kDocIdBatch, "document-id bind values"); !r) {
    return std::unexpected(r.error());
  }
  out.insert(out.end(), prefix.begin(), prefix.end());
  const std::uint64_t filler = batch.empty() ? 0 : batch[std::min(batch.size(), kDocIdBatch) - 1];
  for (std::size_t i = 0; i < kDocIdBatch; ++i) {
    auto id = sqlite_doc_id(i < batch.size() ? batch[i] : filler);
    if (!id) return std::unexpected(id.error());
    out.emplace_back(*id);
  }
  return out;
}

SQLiteResult<void> bind_values(connection::Statement& stmt, std::span<const BindValue> values) {
  int index = 0;
  for (const auto& v : values) {
    ++index;
    auto r = std::visit([&](const auto& x) { return stmt.bind(index, x); }, v);
    if (!r) return r;
  }
  return {};
}

}  // namespace zoq_storage::sqlite::document_store::batching
