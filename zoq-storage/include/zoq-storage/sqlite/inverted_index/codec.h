// The byte layout, counter ranges and small table helpers that every part of the SQLite
// full-text index shares. None of these opens a connection scope or a transaction: they run
// on whatever connection the caller holds.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zoq-storage/connection.h"
#include "zoq-storage/sqlite_error.h"

namespace zoq_storage::sqlite::inverted_index::codec {

using connection::Connection;
using connection::SQLiteResult;

// A name as an SQL identifier, inner double quotes doubled.
std::string quote_ident(std::string_view name);
// Whether a table of exactly this (unquoted) name exists.
SQLiteResult<bool> table_exists(Connection& conn, std::string_view name);

// The per-field table names of one engine table; table and field are taken unchanged.
std::string skip_table_name(std::string_view table_name, std::string_view field);
std::string blockmax_table_name(std::string_view table_name, std::string_view field);

// The field's summed length, or none when the field has no totals row.
SQLiteResult<std::optional<std::uint64_t>> load_field_total(Connection& conn, std::string_view table_name,
                                                            std::string_view field);
// Field → length of one document; empty when the document is not indexed.
SQLiteResult<std::map<std::string, std::uint64_t>> load_document_lengths(Connection& conn,
                                                                         std::string_view table_name,
                                                                         std::int64_t doc_id);

// Positions are stored as 4-byte little-endian words, so a term frequency is the blob's
// length divided by four.
std::string positions_to_blob(const std::vector<std::uint32_t>& positions);
// Trailing bytes after the last whole word are ignored; readers reject such blobs first.
std::vector<std::uint32_t> blob_to_positions(std::string_view blob);
// Whether a stored blob has the fixed-width layout.
bool is_valid_positions_blob(std::string_view blob);

// Unsigned counters stored in a signed INTEGER column: the top half is refused.
SQLiteResult<std::int64_t> encode_index_counter(std::string_view label, std::uint64_t value);
// A stored count read back; negative values are corruption.
SQLiteResult<std::uint64_t> decode_index_usize(std::string_view label, std::int64_t value);
// A stored length, total or id read back; negative values are corruption.
SQLiteResult<std::uint64_t> decode_non_negative(std::string_view label, std::int64_t value);
// A document id argument as the signed value the tables hold.
SQLiteResult<std::int64_t> encode_doc_id(std::uint64_t doc_id);

// Empties (does not drop) every block-max table whose name starts with "_blockmax_{table}_":
// their maxima go stale with any change of the postings.
SQLiteResult<void> invalidate_block_max_tables(Connection& conn, std::string_view table_name);

}  // namespace zoq_storage::sqlite::inverted_index::codec
