#include "sqlite/inverted_index/reads.h"

#include <fmt/format.h>

#include "try.h"
#include "zoq-storage/sqlite/inverted_index/codec.h"

namespace zoq_storage::sqlite::inverted_index::reads {

using connection::SQLiteError;
using connection::Statement;

namespace {

constexpr std::string_view kPostingList =
    "SELECT doc_id, positions FROM _postings\n"
    "             WHERE table_name = ?1 AND field = ?2 AND term = ?3\n"
    "             ORDER BY doc_id";
constexpr std::string_view kTermFreqs = kPostingList;
constexpr std::string_view kScoringFreqs =
    "SELECT doc_id, positions\n"
    "             FROM _postings\n"
    "             WHERE table_name = ?1 AND field = ?2 AND term = ?3\n"
    "             ORDER BY doc_id";
constexpr std::string_view kDocFreq =
    "SELECT COUNT(*) FROM _postings\n"
    "             WHERE table_name = ?1 AND field = ?2 AND term = ?3";
constexpr std::string_view kTermFreq =
    "SELECT positions FROM _postings\n"
    "             WHERE table_name = ?1 AND field = ?2\n"
    "               AND term = ?3 AND doc_id = ?4";
constexpr std::string_view kTermsForField =
    "SELECT DISTINCT term FROM _postings\n"
    "             WHERE table_name = ?1 AND field = ?2\n"
    "             ORDER BY term";
constexpr std::string_view kFieldNames = "SELECT DISTINCT field FROM _doc_lengths WHERE table_name = ?1";
constexpr std::string_view kDocLength =
    "SELECT length FROM _doc_lengths\n"
    "             WHERE table_name = ?1 AND doc_id = ?2 AND field = ?3";
constexpr std::string_view kTotalFieldLength =
    "SELECT total_length FROM _field_stats\n"
    "             WHERE table_name = ?1 AND field = ?2";
constexpr std::string_view kTotalIndexedLength =
    "SELECT COALESCE(SUM(total_length), 0) FROM _field_stats\n"
    "             WHERE table_name = ?1";
constexpr std::string_view kDocFreqs =
    "SELECT field, term, COUNT(*) FROM _postings\n"
    "             WHERE table_name = ?1\n"
    "             GROUP BY field, term";

std::string placeholders(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += i ? ", ?" : "?";
  return out;
}

SQLiteResult<std::uint64_t> read_doc_id(const Statement& stmt, int column) {
  ZOQ_TRY_ASSIGN(raw, stmt.read_int64(column));
  return codec::decode_non_negative("document id", raw);
}

// The blob of a posting row, refused when it is not whole 4-byte positions.
SQLiteResult<std::string> read_positions_blob(const Statement& stmt, int column) {
  std::string blob = stmt.read_blob(column);
  if (!codec::is_valid_positions_blob(blob)) {
    return std::unexpected(SQLiteError::storage_backend("invalid posting positions payload"));
  }
  return blob;
}

SQLiteResult<PostingEntry> read_posting(const Statement& stmt, int first_column) {
  ZOQ_TRY_ASSIGN(doc_id, read_doc_id(stmt, first_column));
  ZOQ_TRY_ASSIGN(blob, read_positions_blob(stmt, first_column + 1));
  PostingEntry entry;
  entry.doc_id = doc_id;
  entry.payload.positions = codec::blob_to_positions(blob);
  return entry;
}

SQLiteResult<std::optional<std::int64_t>> optional_int(Connection& conn, std::string_view sql, std::string_view table,
                                                       std::string_view field) {
  ZOQ_TRY_ASSIGN(stmt, conn.prepare(sql));
  ZOQ_TRY(stmt.bind_all(table, field));
  ZOQ_TRY_ASSIGN(row, stmt.step());
  if (!row) return std::optional<std::int64_t>();
  ZOQ_TRY_ASSIGN(value, stmt.read_int64(0));
  return std::optional<std::int64_t>(value);
}

SQLiteResult<std::vector<std::string>> text_column(Connection& conn, std::string_view sql, std::string_view table,
                                                   const std::optional<std::string_view>& field) {
  ZOQ_TRY_ASSIGN(stmt, conn.prepare(sql));
  ZOQ_TRY(stmt.bind(1, table));
  if (field) ZOQ_TRY(stmt.bind(2, *field));
  std::vector<std::string> out;
  for (;;) {
    ZOQ_TRY_ASSIGN(row, stmt.step());
    if (!row) break;
    ZOQ_TRY_ASSIGN(text, stmt.read_text(0));
    out.push_back(std::move(text));
  }
  return out;
}

}  // namespace

SQLiteResult<PostingList> posting_list(Connection& conn, std::string_view table, std::string_view field,
                                       std::string_view term) {
  ZOQ_TRY_ASSIGN(stmt, conn.prepare(kPostingList));
  ZOQ_TRY(stmt.bind_all(table, field, term));
  std::vector<PostingEntry> entries;
  for (;;) {
    ZOQ_TRY_ASSIGN(row, stmt.step());
    if (!row) break;
    ZOQ_TRY_ASSIGN(entry, read_posting(stmt, 0));
    entries.push_back(std::move(entry));
  }
  return PostingList(std::move(entries));
}

SQLiteResult<std::map<std::string, std::vector<PostingEntry>>> posting_lists_bulk(
    Connection& conn, std::string_view table, std::string_view field, const std::set<std::string>& terms) {
  std::map<std::string, std::vector<PostingEntry>> by_term;
  auto it = terms.begin();
  while (it != terms.end()) {
    std::vector<const std::string*> chunk;
    for (; it != terms.end() && chunk.size() < kBulkChunk; ++it) chunk.push_back(&*it);
    ZOQ_TRY_ASSIGN(stmt, conn.prepare(fmt::format("SELECT term, doc_id, positions FROM _postings\n"
                                                  "                 WHERE table_name = ? AND field = ? AND term IN ({})\n"
                                                  "                 ORDER BY term, doc_id",
                                                  placeholders(chunk.size()))));
    ZOQ_TRY(stmt.bind(1, table));
    ZOQ_TRY(stmt.bind(2, field));
    for (std::size_t i = 0; i < chunk.size(); ++i) ZOQ_TRY(stmt.bind(static_cast<int>(i + 3), *chunk[i]));
    for (;;) {
      ZOQ_TRY_ASSIGN(row, stmt.step());
      if (!row) break;
      ZOQ_TRY_ASSIGN(term, stmt.read_text(0));
      ZOQ_TRY_ASSIGN(entry, read_posting(stmt, 1));
      by_term[std::move(term)].push_back(std::move(entry));
    }
  }
  return by_term;
}

SQLiteResult<void> for_each_term_freq(Connection& conn, std::string_view table, std::string_view field,
                                      std::string_view term,
                                      const std::function<void(std::uint64_t, std::uint64_t)>& visit) {
  ZOQ_TRY_ASSIGN(stmt, conn.prepare(kTermFreqs));
  ZOQ_TRY(stmt.bind_all(table, field, term));
  for (;;) {
    ZOQ_TRY_ASSIGN(row, stmt.step());
    if (!row) break;
    ZOQ_TRY_ASSIGN(doc_id, read_doc_id(stmt, 0));
    ZOQ_TRY_ASSIGN(blob, read_positions_blob(stmt, 1));
    visit(doc_id, blob.size() / 4);
  }
  return {};
}

SQLiteResult<std::uint64_t> doc_freq(Connection& conn, std::string_view table, std::string_view field,
                                     std::string_view term) {
  ZOQ_TRY_ASSIGN(stmt, conn.prepare(kDocFreq));
  ZOQ_TRY(stmt.bind_all(table, field, term));
  ZOQ_TRY(stmt.step());
  ZOQ_TRY_ASSIGN(n, stmt.read_int64(0));
  return codec::decode_non_negative("document frequency", n);
}

SQLiteResult<std::uint64_t> term_freq(Connection& conn, std::string_view table, std::string_view field,
                                      std::string_view term, std::int64_t doc_id) {
  ZOQ_TRY_ASSIGN(stmt, conn.prepare(kTermFreq));
  ZOQ_TRY(stmt.bind_all(table, field, term, doc_id));
  ZOQ_TRY_ASSIGN(row, stmt.step());
  if (!row) return std::uint64_t{0};
  ZOQ_TRY_ASSIGN(blob, read_positions_blob(stmt, 0));
  return static_cast<std::uint64_t>(blob.size() / 4);
}

SQLiteResult<std::vector<std::string>> terms_for_field(Connection& conn, std::string_view table,
                                                       std::string_view field) {
  return text_column(conn, kTermsForField, table, field);
}

SQLiteResult<std::vector<std::string>> field_names(Connection& conn, std::string_view table) {
  return text_column(conn, kFieldNames, table, std::nullopt);
}

SQLiteResult<std::map<std::uint64_t, std::uint64_t>> doc_lengths_bulk(Connection& conn, std::string_view table,
                                                                      std::string_view field,
                                                                      const std::vector<std::uint64_t>& doc_ids) {
  std::map<std::uint64_t, std::uint64_t> lengths;
  for (std::size_t start = 0; start < doc_ids.size(); start += kBulkChunk) {
    const std::size_t n = std::min(kBulkChunk, doc_ids.size() - start);
    std::vector<std::int64_t> ids;
    ids.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      ZOQ_TRY_ASSIGN(id, codec::encode_doc_id(doc_ids[start + i]));
      ids.push_back(id);
    }
    ZOQ_TRY_ASSIGN(stmt, conn.prepare(fmt::format("SELECT doc_id, length FROM _doc_lengths\n"
                                                  "                 WHERE table_name = ? AND field = ? AND doc_id IN ({})",
                                                  placeholders(n))));
    ZOQ_TRY(stmt.bind(1, table));
    ZOQ_TRY(stmt.bind(2, field));
    for (std::size_t i = 0; i < n; ++i) ZOQ_TRY(stmt.bind(static_cast<int>(i + 3), ids[i]));
    for (;;) {
      ZOQ_TRY_ASSIGN(row, stmt.step());
      if (!row) break;
      ZOQ_TRY_ASSIGN(doc_id, read_doc_id(stmt, 0));
      ZOQ_TRY_ASSIGN(raw_length, stmt.read_int64(1));
      ZOQ_TRY_ASSIGN(length, codec::decode_non_negative("document length", raw_length));
      lengths.insert_or_assign(doc_id, length);
    }
  }
  return lengths;
}

SQLiteResult<void> fill_term_freqs(Connection& conn, std::string_view table, std::string_view field,
                                   const std::vector<std::string>& terms,
                                   const std::map<std::uint64_t, std::vector<std::size_t>>& places,
                                   std::vector<std::vector<std::uint64_t>>& freqs) {
  ZOQ_TRY_ASSIGN(stmt, conn.prepare(kScoringFreqs));
  for (std::size_t t = 0; t < terms.size(); ++t) {
    stmt.reset();
    ZOQ_TRY(stmt.bind_all(table, field, terms[t]));
    for (;;) {
      ZOQ_TRY_ASSIGN(row, stmt.step());
      if (!row) break;
      ZOQ_TRY_ASSIGN(doc_id, read_doc_id(stmt, 0));
      ZOQ_TRY_ASSIGN(blob, read_positions_blob(stmt, 1));
      auto it = places.find(doc_id);
      if (it == places.end()) continue;
      for (std::size_t place : it->second) freqs[place][t] = blob.size() / 4;
    }
  }
  return {};
}

SQLiteResult<std::uint64_t> count(Connection& conn, std::string_view sql, std::string_view label,
                                  std::string_view table, const std::optional<std::string_view>& field) {
  ZOQ_TRY_ASSIGN(stmt, conn.prepare(sql));
  ZOQ_TRY(stmt.bind(1, table));
  if (field) ZOQ_TRY(stmt.bind(2, *field));
  ZOQ_TRY(stmt.step());
  ZOQ_TRY_ASSIGN(n, stmt.read_int64(0));
  return codec::decode_non_negative(label, n);
}

SQLiteResult<std::uint64_t> doc_length(Connection& conn, std::string_view table, std::int64_t doc_id,
                                       std::string_view field) {
  ZOQ_TRY_ASSIGN(stmt, conn.prepare(kDocLength));
  ZOQ_TRY(stmt.bind_all(table, doc_id, field));
  ZOQ_TRY_ASSIGN(row, stmt.step());
  if (!row) return std::uint64_t{0};
  ZOQ_TRY_ASSIGN(length, stmt.read_int64(0));
  return codec::decode_non_negative("document length", length);
}

SQLiteResult<std::uint64_t> total_field_length(Connection& conn, std::string_view table, std::string_view field) {
  ZOQ_TRY_ASSIGN(total, optional_int(conn, kTotalFieldLength, table, field));
  if (!total) return std::uint64_t{0};
  return codec::decode_non_negative("total field length", *total);
}

SQLiteResult<std::uint64_t> total_indexed_length(Connection& conn, std::string_view table) {
  return count(conn, kTotalIndexedLength, "total indexed length", table, std::nullopt);
}

SQLiteResult<std::vector<std::pair<std::pair<std::string, std::string>, std::uint64_t>>> doc_freqs(
    Connection& conn, std::string_view table) {
  ZOQ_TRY_ASSIGN(stmt, conn.prepare(kDocFreqs));
  ZOQ_TRY(stmt.bind(1, table));
  std::vector<std::pair<std::pair<std::string, std::string>, std::uint64_t>> out;
  for (;;) {
    ZOQ_TRY_ASSIGN(row, stmt.step());
    if (!row) break;
    ZOQ_TRY_ASSIGN(field, stmt.read_text(0));
    ZOQ_TRY_ASSIGN(term, stmt.read_text(1));
    ZOQ_TRY_ASSIGN(raw, stmt.read_int64(2));
    ZOQ_TRY_ASSIGN(freq, codec::decode_non_negative("document frequency", raw));
    out.push_back({{std::move(field), std::move(term)}, freq});
  }
  return out;
}

}  // namespace zoq_storage::sqlite::inverted_index::reads
