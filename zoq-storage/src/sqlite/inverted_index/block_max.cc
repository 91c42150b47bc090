#include "sqlite/inverted_index/block_max.h"

#include <algorithm>

#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "catalog_savepoint.h"
#include "try.h"
#include "sqlite/inverted_index/reads.h"
#include "zoq-storage/sqlite/inverted_index/codec.h"
#include "zoq-storage/sqlite/inverted_index/sqlite_inverted_index.h"

namespace zoq_storage::sqlite::inverted_index::block_max {

using connection::SQLiteError;

namespace {

constexpr std::string_view kSavepoint = "SAVEPOINT \"zoq_fts_block_max\"";
constexpr std::string_view kRelease = "RELEASE \"zoq_fts_block_max\"";
constexpr std::string_view kRollback = "ROLLBACK TO \"zoq_fts_block_max\"";

// The fewest digits that read back to the same value, always in plain decimal notation
// (1e-7 as 0.0000001), as the engine's messages print floats.
std::string plain_float(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  if (v == 0) return std::signbit(v) ? "-0" : "0";
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  (void)ec;
  std::string_view text(buf, static_cast<std::size_t>(end - buf));
  std::string out;
  if (text.front() == '-') {
    out += '-';
    text.remove_prefix(1);
  }
  const auto e_pos = text.find('e');
  std::string digits;
  for (char c : text.substr(0, e_pos)) {
    if (c != '.') digits += c;
  }
  const int exponent = std::stoi(std::string(text.substr(e_pos + 1)));
  const long point = 1L + exponent;  // digits before the decimal point
  const long n = static_cast<long>(digits.size());
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (point >= n) {
    out += digits;
    out.append(static_cast<std::size_t>(point - n), '0');
  } else {
    out += digits.substr(0, static_cast<std::size_t>(point));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(point));
  }
  return out;
}

SQLiteResult<bool> has_fingerprint_column(Connection& conn, std::string_view quoted_table) {
  ZOQ_TRY_ASSIGN(info, conn.prepare(fmt::format("PRAGMA table_info({})", quoted_table)));
  for (;;) {
    ZOQ_TRY_ASSIGN(row, info.step());
    if (!row) return false;
    ZOQ_TRY_ASSIGN(name, info.read_text(1));
    if (name == "scorer_fingerprint") return true;
  }
}

}  // namespace

bool is_valid_max(double value) { return std::isfinite(value) && !(value < 0.0); }

SQLiteResult<std::optional<std::vector<double>>> read_versioned(Connection& conn, std::string_view blockmax_table,
                                                                std::string_view field, std::string_view term,
                                                                std::string_view fingerprint) {
  using Maxima = std::optional<std::vector<double>>;
  ZOQ_TRY_ASSIGN(exists, codec::table_exists(conn, blockmax_table));
  if (!exists) return Maxima();
  const std::string quoted = codec::quote_ident(blockmax_table);
  ZOQ_TRY_ASSIGN(versioned, has_fingerprint_column(conn, quoted));
  if (!versioned) return Maxima();
  std::vector<std::pair<std::int64_t, double>> rows;
  {
    ZOQ_TRY_ASSIGN(stmt, conn.prepare(fmt::format("SELECT block_idx, max_score FROM {}\n"
                                                  "             WHERE term = ?1 AND scorer_fingerprint = ?2\n"
                                                  "             ORDER BY block_idx",
                                                  quoted)));
    ZOQ_TRY(stmt.bind_all(term, fingerprint));
    for (;;) {
      ZOQ_TRY_ASSIGN(row, stmt.step());
      if (!row) break;
      ZOQ_TRY_ASSIGN(block, stmt.read_int64(0));
      ZOQ_TRY_ASSIGN(max_score, stmt.read_double(1));
      rows.emplace_back(block, max_score);
    }
  }
  if (rows.empty()) return Maxima();
  std::vector<double> maxima;
  maxima.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    ZOQ_TRY_ASSIGN(block, codec::decode_index_usize("block index", rows[i].first));
    if (block != i || !is_valid_max(rows[i].second)) {
      return std::unexpected(SQLiteError::storage_backend(
          fmt::format("corrupt block-max index for `{}.{}` at block {}", field, term, block)));
    }
    maxima.push_back(rows[i].second);
  }
  return Maxima(std::move(maxima));
}

SQLiteResult<void> write_versioned(Connection& conn, std::string_view blockmax_table, std::string_view term,
                                   std::uint64_t doc_freq,
                                   const std::vector<std::pair<std::uint64_t, std::uint64_t>>& inputs,
                                   const std::function<double(std::uint64_t, std::uint64_t, std::uint64_t)>& score,
                                   std::string_view fingerprint) {
  const std::string quoted = codec::quote_ident(blockmax_table);
  return catalog::in_savepoint(conn, kSavepoint, kRelease, kRollback, [&]() -> SQLiteResult<void> {
    ZOQ_TRY(conn.execute(fmt::format("DELETE FROM {} WHERE term = ?1", quoted), term));
    std::uint64_t block = 0;
    for (std::size_t start = 0; start < inputs.size(); start += kBlockSize, ++block) {
      const std::size_t end = std::min(inputs.size(), start + kBlockSize);
      double max = 0.0;
      for (std::size_t i = start; i < end; ++i) {
        const double s = score(inputs[i].first, inputs[i].second, doc_freq);
        if (!is_valid_max(s)) {
          return std::unexpected(SQLiteError::storage_backend(
              fmt::format("block-max score must be finite and non-negative, got {}", plain_float(s))));
        }
        max = std::max(max, s);
      }
      ZOQ_TRY_ASSIGN(block_idx, codec::encode_index_counter("block index", block));
      ZOQ_TRY(conn.execute(fmt::format("INSERT OR REPLACE INTO {}\n"
                                       "                 (term, block_idx, max_score, scorer_fingerprint)\n"
                                       "                 VALUES (?1, ?2, ?3, ?4)",
                                       quoted),
                           term, block_idx, max, fingerprint));
    }
    return {};
  });
}

}  // namespace zoq_storage::sqlite::inverted_index::block_max

namespace zoq_storage::sqlite::inverted_index {

using backend::StorageBackendError;
using connection::SQLiteError;

namespace {

template <class T>
StorageResult<T> lift(SQLiteResult<T> result) {
  if (!result) return std::unexpected(StorageBackendError(std::move(result.error())));
  return std::move(*result);
}

}  // namespace

StorageResult<std::optional<std::vector<double>>> SQLiteInvertedIndex::persisted_block_max_scores(
    std::string_view field, std::string_view term, std::string_view scorer_fingerprint) const {
  if (scorer_fingerprint.empty()) return std::optional<std::vector<double>>();
  return get_versioned_block_max_scores(field, term, scorer_fingerprint);
}

StorageResult<std::optional<std::vector<double>>> SQLiteInvertedIndex::get_versioned_block_max_scores(
    std::string_view field, std::string_view term, std::string_view scorer_fingerprint) const {
  const std::string table = codec::blockmax_table_name(table_name_, field);
  return lift(connection_.with([&](Connection& conn) {
    return block_max::read_versioned(conn, table, field, term, scorer_fingerprint);
  }));
}

SQLiteResult<void> SQLiteInvertedIndex::build_block_max_scores_versioned(
    std::string_view blockmax_table, std::string_view term, const PostingList& postings,
    const std::vector<std::pair<std::uint64_t, std::uint64_t>>& inputs, const BlockMaxScorer& scorer,
    std::string_view scorer_fingerprint) const {
  const auto score = [&](std::uint64_t tf, std::uint64_t dl, std::uint64_t df) { return scorer.score(tf, dl, df); };
  return connection_.with_mut([&](Connection& conn) {
    return block_max::write_versioned(conn, blockmax_table, term, postings.size(), inputs, score, scorer_fingerprint);
  });
}

StorageResult<bool> SQLiteInvertedIndex::rebuild_persisted_block_max(std::string_view field,
                                                                     const BlockMaxScorer& scorer,
                                                                     std::string_view scorer_fingerprint) {
  const auto body = [&]() -> SQLiteResult<bool> {
    if (scorer_fingerprint.empty()) {
      return std::unexpected(SQLiteError::storage_backend("persisted block-max scorer fingerprint must not be empty"));
    }
    ZOQ_TRY_ASSIGN(terms, terms_for_field(field));
    ZOQ_TRY(ensure_aux_tables(field));
    const std::string table = codec::blockmax_table_name(table_name_, field);
    ZOQ_TRY(connection_.with_mut(
        [&](Connection& conn) { return conn.execute_batch("DELETE FROM " + codec::quote_ident(table)); }));
    for (const auto& term : terms) {
      ZOQ_TRY_ASSIGN(postings, connection_.with([&](Connection& conn) {
        return reads::posting_list(conn, table_name_, field, term);
      }));
      if (postings.empty()) {
        ZOQ_TRY_ASSIGN(present, has_field(field));
        if (!present) continue;
      }
      std::vector<std::pair<std::uint64_t, std::uint64_t>> inputs;
      inputs.reserve(postings.size());
      for (const auto& entry : postings.entries()) {
        ZOQ_TRY_ASSIGN(doc_id, codec::encode_doc_id(entry.doc_id));
        const std::uint64_t tf = entry.payload.positions.empty() ? 1 : entry.payload.positions.size();
        ZOQ_TRY_ASSIGN(length, connection_.with([&](Connection& conn) {
          return reads::doc_length(conn, table_name_, doc_id, field);
        }));
        inputs.emplace_back(tf, std::max(length, tf));
      }
      ZOQ_TRY(ensure_aux_tables(field));
      ZOQ_TRY(build_block_max_scores_versioned(table, term, postings, inputs, scorer, scorer_fingerprint));
    }
    return true;
  };
  return lift(body());
}

SQLiteResult<std::vector<std::string>> SQLiteInvertedIndex::fields_with_blockmax_tables(Connection& conn,
                                                                                        std::string_view prefix) {
  ZOQ_TRY_ASSIGN(stmt, conn.prepare("SELECT name FROM sqlite_master\n"
                                    "             WHERE type = 'table' AND name LIKE ?1"));
  ZOQ_TRY(stmt.bind(1, std::string(prefix) + "%"));
  std::vector<std::string> names;
  for (;;) {
    ZOQ_TRY_ASSIGN(row, stmt.step());
    if (!row) break;
    ZOQ_TRY_ASSIGN(name, stmt.read_text(0));
    names.push_back(std::move(name));
  }
  return names;
}

}  // namespace zoq_storage::sqlite::inverted_index
