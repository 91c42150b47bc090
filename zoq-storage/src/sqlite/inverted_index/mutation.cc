#include "sqlite/inverted_index/mutation.h"

#include <algorithm>
#include <limits>
#include <set>

#include <fmt/format.h>

#include "catalog_savepoint.h"
#include "try.h"
#include "zoq-storage/sqlite/inverted_index/codec.h"

namespace zoq_storage::sqlite::inverted_index::mutation {

using connection::SQLiteError;

namespace {

constexpr std::string_view kSavepoint = "SAVEPOINT \"zoq_fts_write\"";
constexpr std::string_view kRelease = "RELEASE \"zoq_fts_write\"";
constexpr std::string_view kRollback = "ROLLBACK TO \"zoq_fts_write\"";

constexpr std::string_view kCountOthers =
    "SELECT COUNT(*) FROM _doc_lengths\n"
    "             WHERE table_name = ?1 AND field = ?2 AND doc_id <> ?3";
constexpr std::string_view kDeleteDocPostings = "DELETE FROM _postings WHERE table_name = ?1 AND doc_id = ?2";
constexpr std::string_view kDeleteDocLengths = "DELETE FROM _doc_lengths WHERE table_name = ?1 AND doc_id = ?2";
constexpr std::string_view kUpsertTotal =
    "INSERT INTO _field_stats (table_name, field, total_length)\n"
    "             VALUES (?1, ?2, ?3)\n"
    "             ON CONFLICT(table_name, field) DO UPDATE\n"
    "             SET total_length = excluded.total_length";
constexpr std::string_view kUpdateTotal =
    "UPDATE _field_stats SET total_length = ?3\n"
    "             WHERE table_name = ?1 AND field = ?2";
constexpr std::string_view kDeleteTotal = "DELETE FROM _field_stats WHERE table_name = ?1 AND field = ?2";
constexpr std::string_view kInsertLength =
    "INSERT OR REPLACE INTO _doc_lengths\n"
    "             (table_name, doc_id, field, length)\n"
    "             VALUES (?1, ?2, ?3, ?4)";
constexpr std::string_view kInsertPosting =
    "INSERT OR REPLACE INTO _postings\n"
    "             (table_name, field, term, doc_id, positions)\n"
    "             VALUES (?1, ?2, ?3, ?4, ?5)";
constexpr std::string_view kInsertTotal =
    "INSERT INTO _field_stats (table_name, field, total_length)\n"
    "             VALUES (?1, ?2, ?3)";
constexpr std::string_view kDeleteTablePostings = "DELETE FROM _postings WHERE table_name = ?1";
constexpr std::string_view kDeleteTableLengths = "DELETE FROM _doc_lengths WHERE table_name = ?1";
constexpr std::string_view kDeleteTableTotals = "DELETE FROM _field_stats WHERE table_name = ?1";

SQLiteError corrupt(std::string_view what) {
  return SQLiteError::storage_backend(fmt::format("corrupt inverted index: {}", what));
}

template <class F>
SQLiteResult<void> in_write_savepoint(Connection& conn, F&& body) {
  return catalog::in_savepoint(conn, kSavepoint, kRelease, kRollback, std::forward<F>(body));
}

// What a field's totals row becomes after a write.
struct TotalPlan {
  std::string field;
  std::uint64_t new_total = 0;
  bool keep = false;
};

SQLiteResult<std::int64_t> count_others(Connection& conn, std::string_view table_name, std::string_view field,
                                        std::int64_t doc_id) {
  ZOQ_TRY_ASSIGN(stmt, conn.prepare(kCountOthers));
  ZOQ_TRY(stmt.bind_all(table_name, field, doc_id));
  ZOQ_TRY(stmt.step());
  return stmt.read_int64(0);
}

SQLiteResult<void> ensure_field_tables(Connection& conn, std::string_view table_name, std::string_view field) {
  return ensure_aux_tables_on(conn, codec::skip_table_name(table_name, field),
                              codec::blockmax_table_name(table_name, field));
}

SQLiteResult<void> insert_document_rows(Connection& conn, std::string_view table_name, std::int64_t doc_id,
                                        const StagedDocument& document) {
  for (const auto& [field, staged] : document) {
    ZOQ_TRY_ASSIGN(length, codec::encode_index_counter("document length", staged.token_count));
    ZOQ_TRY(conn.execute(kInsertLength, table_name, doc_id, field, length));
    for (const auto& [term, blob] : staged.postings) {
      ZOQ_TRY(conn.execute(kInsertPosting, table_name, field, term, doc_id, connection::BlobArg{blob}));
    }
  }
  return {};
}

}  // namespace

SQLiteResult<StagedField> stage_tokens(const std::vector<std::string>& tokens) {
  if (tokens.size() > static_cast<std::size_t>(std::numeric_limits<std::uint32_t>::max()) + 1) {
    return std::unexpected(SQLiteError::storage_backend("token positions exceed the u32 index format"));
  }
  std::map<std::string_view, std::vector<std::uint32_t>> by_term;
  for (std::size_t i = 0; i < tokens.size(); ++i) by_term[tokens[i]].push_back(static_cast<std::uint32_t>(i));
  StagedField staged;
  staged.token_count = tokens.size();
  staged.postings.reserve(by_term.size());
  for (auto& [term, positions] : by_term) {
    // Positions arrive ascending and distinct already; sorting keeps the blob's order a
    // property of the encoding rather than of this loop.
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    staged.postings.emplace_back(std::string(term), codec::positions_to_blob(positions));
  }
  return staged;
}

SQLiteResult<void> ensure_aux_tables_on(Connection& conn, std::string_view skip_table,
                                        std::string_view blockmax_table) {
  const std::string skip = codec::quote_ident(skip_table);
  const std::string blockmax = codec::quote_ident(blockmax_table);
  ZOQ_TRY(conn.execute_batch(fmt::format(
      "CREATE TABLE IF NOT EXISTS {} (\n"
      "    term TEXT NOT NULL,\n"
      "    skip_doc_id INTEGER NOT NULL,\n"
      "    skip_offset INTEGER NOT NULL,\n"
      "    PRIMARY KEY (term, skip_doc_id)\n"
      ")",
      skip)));
  ZOQ_TRY(conn.execute_batch(fmt::format(
      "CREATE TABLE IF NOT EXISTS {} (\n"
      "    term TEXT NOT NULL,\n"
      "    block_idx INTEGER NOT NULL,\n"
      "    max_score REAL NOT NULL,\n"
      "    scorer_fingerprint TEXT NOT NULL DEFAULT '',\n"
      "    PRIMARY KEY (term, block_idx)\n"
      ")",
      blockmax)));
  bool has_fingerprint = false;
  {
    ZOQ_TRY_ASSIGN(info, conn.prepare(fmt::format("PRAGMA table_info({})", blockmax)));
    for (;;) {
      ZOQ_TRY_ASSIGN(row, info.step());
      if (!row) break;
      ZOQ_TRY_ASSIGN(name, info.read_text(1));
      if (name == "scorer_fingerprint") has_fingerprint = true;
    }
  }
  if (has_fingerprint) return {};
  return conn.execute_batch(
      fmt::format("ALTER TABLE {} ADD COLUMN scorer_fingerprint TEXT NOT NULL DEFAULT ''", blockmax));
}

SQLiteResult<void> add_document_inner(Connection& conn, std::string_view table_name, std::int64_t doc_id,
                                      const StagedDocument& document) {
  return in_write_savepoint(conn, [&]() -> SQLiteResult<void> {
    ZOQ_TRY_ASSIGN(old_lengths, codec::load_document_lengths(conn, table_name, doc_id));
    std::set<std::string> affected;
    for (const auto& [field, _] : old_lengths) affected.insert(field);
    for (const auto& [field, _] : document) affected.insert(field);

    std::vector<TotalPlan> plan;
    for (const auto& field : affected) {
      ZOQ_TRY_ASSIGN(stored_total, codec::load_field_total(conn, table_name, field));
      const std::uint64_t total = stored_total.value_or(0);
      const auto old_it = old_lengths.find(field);
      const std::uint64_t old_length = old_it == old_lengths.end() ? 0 : old_it->second;
      const auto new_it = document.find(field);
      const std::uint64_t new_length = new_it == document.end() ? 0 : new_it->second.token_count;
      if (total < old_length) return std::unexpected(corrupt("total field length underflow"));
      const std::uint64_t remaining = total - old_length;
      if (new_length > std::numeric_limits<std::uint64_t>::max() - remaining) {
        return std::unexpected(corrupt("total field length overflow"));
      }
      const std::uint64_t new_total = remaining + new_length;
      ZOQ_TRY(codec::encode_index_counter("total field length", new_total));
      ZOQ_TRY_ASSIGN(others, count_others(conn, table_name, field, doc_id));
      if (others < 0) {
        return std::unexpected(SQLiteError::storage_backend(
            fmt::format("corrupt inverted index: negative {} {}", "field document count", others)));
      }
      plan.push_back({field, new_total, others > 0 || new_it != document.end()});
    }

    for (const auto& [field, _] : document) ZOQ_TRY(ensure_field_tables(conn, table_name, field));
    ZOQ_TRY(codec::invalidate_block_max_tables(conn, table_name));
    ZOQ_TRY(conn.execute(kDeleteDocPostings, table_name, doc_id));
    ZOQ_TRY(conn.execute(kDeleteDocLengths, table_name, doc_id));
    for (const auto& entry : plan) {
      if (entry.keep) {
        ZOQ_TRY(conn.execute(kUpsertTotal, table_name, entry.field, static_cast<std::int64_t>(entry.new_total)));
      } else {
        ZOQ_TRY(conn.execute(kDeleteTotal, table_name, entry.field));
      }
    }
    return insert_document_rows(conn, table_name, doc_id, document);
  });
}

SQLiteResult<void> remove_document_inner(Connection& conn, std::string_view table_name, std::int64_t doc_id) {
  return in_write_savepoint(conn, [&]() -> SQLiteResult<void> {
    ZOQ_TRY_ASSIGN(lengths, codec::load_document_lengths(conn, table_name, doc_id));
    std::vector<TotalPlan> plan;
    for (const auto& [field, length] : lengths) {
      ZOQ_TRY_ASSIGN(stored_total, codec::load_field_total(conn, table_name, field));
      const std::uint64_t total = stored_total.value_or(0);
      if (total < length) return std::unexpected(corrupt("total field length underflow"));
      ZOQ_TRY_ASSIGN(others, count_others(conn, table_name, field, doc_id));
      const std::uint64_t new_total = total - length;
      ZOQ_TRY(codec::encode_index_counter("total field length", new_total));
      if (others < 0) {
        return std::unexpected(SQLiteError::storage_backend(
            fmt::format("corrupt inverted index: negative {} {}", "field document count", others)));
      }
      plan.push_back({field, new_total, others > 0});
    }
    ZOQ_TRY(codec::invalidate_block_max_tables(conn, table_name));
    ZOQ_TRY(conn.execute(kDeleteDocLengths, table_name, doc_id));
    ZOQ_TRY(conn.execute(kDeleteDocPostings, table_name, doc_id));
    for (const auto& entry : plan) {
      if (entry.keep) {
        ZOQ_TRY(conn.execute(kUpdateTotal, table_name, entry.field, static_cast<std::int64_t>(entry.new_total)));
      } else {
        ZOQ_TRY(conn.execute(kDeleteTotal, table_name, entry.field));
      }
    }
    return {};
  });
}

SQLiteResult<void> rebuild_documents_inner(Connection& conn, std::string_view table_name,
                                           const std::map<std::int64_t, StagedDocument>& documents,
                                           const std::map<std::string, std::uint64_t>& totals) {
  return in_write_savepoint(conn, [&]() -> SQLiteResult<void> {
    for (const auto& [field, _] : totals) ZOQ_TRY(ensure_field_tables(conn, table_name, field));
    ZOQ_TRY(codec::invalidate_block_max_tables(conn, table_name));
    ZOQ_TRY(conn.execute(kDeleteTablePostings, table_name));
    ZOQ_TRY(conn.execute(kDeleteTableLengths, table_name));
    ZOQ_TRY(conn.execute(kDeleteTableTotals, table_name));
    {
      // Prepared once for the whole batch; the connection's cache hands the same statements
      // back for each row.
      ZOQ_TRY_ASSIGN(insert_length, conn.prepare(kInsertLength));
      ZOQ_TRY_ASSIGN(insert_posting, conn.prepare(kInsertPosting));
      for (const auto& [doc_id, document] : documents) {
        for (const auto& [field, staged] : document) {
          ZOQ_TRY_ASSIGN(length, codec::encode_index_counter("document length", staged.token_count));
          insert_length.reset();
          ZOQ_TRY(insert_length.bind_all(table_name, doc_id, field, length));
          ZOQ_TRY(insert_length.execute());
          for (const auto& [term, blob] : staged.postings) {
            insert_posting.reset();
            ZOQ_TRY(insert_posting.bind_all(table_name, field, term, doc_id, connection::BlobArg{blob}));
            ZOQ_TRY(insert_posting.execute());
          }
        }
      }
    }
    ZOQ_TRY_ASSIGN(insert_total, conn.prepare(kInsertTotal));
    for (const auto& [field, total] : totals) {
      ZOQ_TRY_ASSIGN(stored, codec::encode_index_counter("total field length", total));
      insert_total.reset();
      ZOQ_TRY(insert_total.bind_all(table_name, field, stored));
      ZOQ_TRY(insert_total.execute());
    }
    return {};
  });
}

SQLiteResult<void> clear_inner(Connection& conn, std::string_view table_name) {
  return in_write_savepoint(conn, [&]() -> SQLiteResult<void> {
    ZOQ_TRY(codec::invalidate_block_max_tables(conn, table_name));
    ZOQ_TRY(conn.execute(kDeleteTablePostings, table_name));
    ZOQ_TRY(conn.execute(kDeleteTableLengths, table_name));
    ZOQ_TRY(conn.execute(kDeleteTableTotals, table_name));
    return {};
  });
}

}  // namespace zoq_storage::sqlite::inverted_index::mutation
