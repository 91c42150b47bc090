// Reading many documents by id in fixed batches: requested ids normalised, one IN list of
// exactly 256 placeholders whose text never changes (so one cached statement serves every
// batch of every table), and the bind values of one batch. Also the store's one report of a
// failed allocation.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "zoq-storage/sqlite_error.h"

namespace zoq_storage::sqlite::connection {
class Statement;
}

namespace zoq_storage::sqlite::document_store::batching {

using connection::SQLiteError;
using connection::SQLiteResult;

inline constexpr std::size_t kDocIdBatch = 256;

// One value bound by position to a numbered placeholder.
using BindValue = std::variant<std::nullptr_t, std::int64_t, double, std::string>;

// "cannot allocate {buffer}: {failure}" as a storage-backend error.
SQLiteError allocation_error(std::string_view buffer, std::string_view failure);

// Reserves `n` elements or reports the allocation failure under `buffer`.
template <class V>
SQLiteResult<void> try_reserve(V& v, std::size_t n, std::string_view buffer) {
  try {
    v.reserve(n);
  } catch (const std::bad_alloc& e) {
    return std::unexpected(allocation_error(buffer, e.what()));
  } catch (const std::length_error& e) {
    return std::unexpected(allocation_error(buffer, e.what()));
  }
  return {};
}

// An id that SQLite's signed INTEGER can hold, or "document id {} exceeds SQLite INTEGER".
SQLiteResult<std::int64_t> sqlite_doc_id(std::uint64_t id);

// Ascending, without repeats.
SQLiteResult<std::vector<std::uint64_t>> sorted_unique_doc_ids(std::span<const std::uint64_t> ids);

// "?F,?F+1,...": `count` numbered placeholders starting at `first`.
SQLiteResult<std::string> doc_id_in_placeholders(std::uint64_t first, std::size_t count);

// The prefix values, then exactly 256 ids: the batch's first 256, the last one repeated to
// fill (0 for an empty batch).
SQLiteResult<std::vector<BindValue>> chunk_bind_values(std::span<const BindValue> prefix,
                                                       std::span<const std::uint64_t> batch);

// Binds ?1..?n of a statement from the list.
SQLiteResult<void> bind_values(connection::Statement& stmt, std::span<const BindValue> values);

}  // namespace zoq_storage::sqlite::document_store::batching
