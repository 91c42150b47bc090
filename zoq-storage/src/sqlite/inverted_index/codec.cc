#include "zoq-storage/sqlite/inverted_index/codec.h"

#include <fmt/format.h>

#include "catalog_savepoint.h"
#include "try.h"
#include "zoq-storage/catalog_lifecycle.h"

namespace zoq_storage::sqlite::inverted_index::codec {

using connection::SQLiteError;

namespace {

constexpr std::uint64_t kMaxStored = static_cast<std::uint64_t>(INT64_MAX);

}  // namespace

std::string quote_ident(std::string_view name) { return connection::quote_identifier(name); }

SQLiteResult<bool> table_exists(Connection& conn, std::string_view name) {
  return catalog_lifecycle::table_exists(conn, name);
}

std::string skip_table_name(std::string_view table_name, std::string_view field) {
  return catalog_lifecycle::skip_table_name(table_name, field);
}

std::string blockmax_table_name(std::string_view table_name, std::string_view field) {
  return catalog_lifecycle::blockmax_table_name(table_name, field);
}

SQLiteResult<std::optional<std::uint64_t>> load_field_total(Connection& conn, std::string_view table_name,
                                                            std::string_view field) {
  ZOQ_TRY_ASSIGN(stmt, conn.prepare("SELECT total_length FROM _field_stats\n"
                                    "             WHERE table_name = ?1 AND field = ?2"));
  ZOQ_TRY(stmt.bind_all(table_name, field));
  ZOQ_TRY_ASSIGN(row, stmt.step());
  if (!row) return std::optional<std::uint64_t>();
  ZOQ_TRY_ASSIGN(total, stmt.read_int64(0));
  ZOQ_TRY_ASSIGN(value, decode_non_negative("total field length", total));
  return std::optional<std::uint64_t>(value);
}

SQLiteResult<std::map<std::string, std::uint64_t>> load_document_lengths(Connection& conn,
                                                                         std::string_view table_name,
                                                                         std::int64_t doc_id) {
  ZOQ_TRY_ASSIGN(stmt, conn.prepare("SELECT field, length FROM _doc_lengths\n"
                                    "             WHERE table_name = ?1 AND doc_id = ?2"));
  ZOQ_TRY(stmt.bind_all(table_name, doc_id));
  std::map<std::string, std::uint64_t> lengths;
  for (;;) {
    ZOQ_TRY_ASSIGN(row, stmt.step());
    if (!row) break;
    ZOQ_TRY_ASSIGN(field, stmt.read_text(0));
    ZOQ_TRY_ASSIGN(length, stmt.read_int64(1));
    ZOQ_TRY_ASSIGN(value, decode_non_negative("document length", length));
    lengths.insert_or_assign(std::move(field), value);
  }
  return lengths;
}

std::string positions_to_blob(const std::vector<std::uint32_t>& positions) {
  std::string blob;
  blob.reserve(positions.size() * 4);
  for (std::uint32_t p : positions) {
    blob.push_back(static_cast<char>(p & 0xffu));
    blob.push_back(static_cast<char>((p >> 8) & 0xffu));
    blob.push_back(static_cast<char>((p >> 16) & 0xffu));
    blob.push_back(static_cast<char>((p >> 24) & 0xffu));
  }
  return blob;
}

std::vector<std::uint32_t> blob_to_positions(std::string_view blob) {
  std::vector<std::uint32_t> positions;
  positions.reserve(blob.size() / 4);
  for (std::size_t i = 0; i + 4 <= blob.size(); i += 4) {
    const auto byte = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(blob[i + k])); };
    positions.push_back(byte(0) | (byte(1) << 8) | (byte(2) << 16) | (byte(3) << 24));
  }
  return positions;
}

bool is_valid_positions_blob(std::string_view blob) { return blob.size() % 4 == 0; }

SQLiteResult<std::int64_t> encode_index_counter(std::string_view label, std::uint64_t value) {
  if (value > kMaxStored) {
    return std::unexpected(
        SQLiteError::storage_backend(fmt::format("{} {} exceeds the SQLite INTEGER range", label, value)));
  }
  return static_cast<std::int64_t>(value);
}

SQLiteResult<std::uint64_t> decode_index_usize(std::string_view label, std::int64_t value) {
  if (value < 0) {
    return std::unexpected(
        SQLiteError::storage_backend(fmt::format("corrupt inverted index: invalid {} {}", label, value)));
  }
  return static_cast<std::uint64_t>(value);
}

SQLiteResult<std::uint64_t> decode_non_negative(std::string_view label, std::int64_t value) {
  if (value < 0) {
    return std::unexpected(
        SQLiteError::storage_backend(fmt::format("corrupt inverted index: negative {} {}", label, value)));
  }
  return static_cast<std::uint64_t>(value);
}

SQLiteResult<std::int64_t> encode_doc_id(std::uint64_t doc_id) { return catalog::sqlite_id("document", doc_id); }

SQLiteResult<void> invalidate_block_max_tables(Connection& conn, std::string_view table_name) {
  const std::string prefix = fmt::format("_blockmax_{}_", table_name);
  std::vector<std::string> names;
  {
    ZOQ_TRY_ASSIGN(stmt, conn.prepare("SELECT name FROM sqlite_master WHERE type = 'table'"));
    for (;;) {
      ZOQ_TRY_ASSIGN(row, stmt.step());
      if (!row) break;
      ZOQ_TRY_ASSIGN(name, stmt.read_text(0));
      if (name.starts_with(prefix)) names.push_back(std::move(name));
    }
  }
  for (const auto& name : names) ZOQ_TRY(conn.execute_batch("DELETE FROM " + quote_ident(name)));
  return {};
}

}  // namespace zoq_storage::sqlite::inverted_index::codec
