// The SQL reads of the full-text index: one function per statement, each on the connection
// of the caller's scope. The index object decides how many connection scopes an operation
// takes; these only run and decode.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "zoq-core/posting_list.h"
#include "zoq-core/types/index_stats.h"
#include "zoq-storage/connection.h"

namespace zoq_storage::sqlite::inverted_index::reads {

using connection::Connection;
using connection::SQLiteResult;
using zoq_core::posting_list::PostingList;
using zoq_core::types::posting::PostingEntry;

// Terms and ids per statement in the batched reads: with the table and the field bound too
// a statement stays within 902 parameters.
inline constexpr std::size_t kBulkChunk = 900;

SQLiteResult<PostingList> posting_list(Connection& conn, std::string_view table, std::string_view field,
                                       std::string_view term);
// Term → its postings, for distinct terms, read in chunks of kBulkChunk.
SQLiteResult<std::map<std::string, std::vector<PostingEntry>>> posting_lists_bulk(
    Connection& conn, std::string_view table, std::string_view field, const std::set<std::string>& terms);
// Calls `visit(doc id, term frequency)` for each posting while the statement is stepped.
SQLiteResult<void> for_each_term_freq(Connection& conn, std::string_view table, std::string_view field,
                                      std::string_view term,
                                      const std::function<void(std::uint64_t, std::uint64_t)>& visit);
SQLiteResult<std::uint64_t> doc_freq(Connection& conn, std::string_view table, std::string_view field,
                                     std::string_view term);
SQLiteResult<std::uint64_t> term_freq(Connection& conn, std::string_view table, std::string_view field,
                                      std::string_view term, std::int64_t doc_id);
SQLiteResult<std::vector<std::string>> terms_for_field(Connection& conn, std::string_view table,
                                                       std::string_view field);
SQLiteResult<std::vector<std::string>> field_names(Connection& conn, std::string_view table);
// Id → length in the field for the ids that have a length row, in chunks of kBulkChunk.
SQLiteResult<std::map<std::uint64_t, std::uint64_t>> doc_lengths_bulk(Connection& conn, std::string_view table,
                                                                      std::string_view field,
                                                                      const std::vector<std::uint64_t>& doc_ids);
// For each term (index t), the term frequency of each wanted document at [place][t].
SQLiteResult<void> fill_term_freqs(Connection& conn, std::string_view table, std::string_view field,
                                   const std::vector<std::string>& terms,
                                   const std::map<std::uint64_t, std::vector<std::size_t>>& places,
                                   std::vector<std::vector<std::uint64_t>>& freqs);

// Single-count statistics: the statement's one integer, named `label` when it is negative.
SQLiteResult<std::uint64_t> count(Connection& conn, std::string_view sql, std::string_view label,
                                  std::string_view table, const std::optional<std::string_view>& field);
// A document's length in a field; 0 without a row.
SQLiteResult<std::uint64_t> doc_length(Connection& conn, std::string_view table, std::int64_t doc_id,
                                       std::string_view field);
// The field's total length; 0 without a row.
SQLiteResult<std::uint64_t> total_field_length(Connection& conn, std::string_view table, std::string_view field);
SQLiteResult<std::uint64_t> total_indexed_length(Connection& conn, std::string_view table);
// (field, term) → document frequency over the whole table.
SQLiteResult<std::vector<std::pair<std::pair<std::string, std::string>, std::uint64_t>>> doc_freqs(
    Connection& conn, std::string_view table);

}  // namespace zoq_storage::sqlite::inverted_index::reads
