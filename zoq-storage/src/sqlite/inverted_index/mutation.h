// The SQL bodies of the full-text index's writes: each runs on the connection of the
// caller's scope inside a savepoint of its own, so a failure leaves the tables as they were.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "zoq-storage/connection.h"
#include "zoq-storage/sqlite/inverted_index/staged_field.h"

namespace zoq_storage::sqlite::inverted_index::mutation {

using connection::Connection;
using connection::SQLiteResult;

// Groups a field's tokens by term with their 0-based positions. More tokens than 32-bit
// positions can number are refused.
SQLiteResult<StagedField> stage_tokens(const std::vector<std::string>& tokens);

// Creates the skip and block-max tables of a field when missing, and gives a block-max
// table of the older layout its fingerprint column.
SQLiteResult<void> ensure_aux_tables_on(Connection& conn, std::string_view skip_table,
                                        std::string_view blockmax_table);

SQLiteResult<void> add_document_inner(Connection& conn, std::string_view table_name, std::int64_t doc_id,
                                      const StagedDocument& document);
SQLiteResult<void> remove_document_inner(Connection& conn, std::string_view table_name, std::int64_t doc_id);
// `totals`: each staged field's summed token count.
SQLiteResult<void> rebuild_documents_inner(Connection& conn, std::string_view table_name,
                                           const std::map<std::int64_t, StagedDocument>& documents,
                                           const std::map<std::string, std::uint64_t>& totals);
SQLiteResult<void> clear_inner(Connection& conn, std::string_view table_name);

}  // namespace zoq_storage::sqlite::inverted_index::mutation
