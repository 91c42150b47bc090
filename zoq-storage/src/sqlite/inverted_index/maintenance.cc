// The index object itself: its analyzer bindings, the analysis of documents before a write,
// and the per-field tables.
#include <fmt/format.h>

#include "sqlite/inverted_index/mutation.h"
#include "sqlite/inverted_index/reads.h"
#include "try.h"
#include "zoq-storage/sqlite/inverted_index/codec.h"
#include "zoq-storage/sqlite/inverted_index/sqlite_inverted_index.h"

namespace zoq_storage::sqlite::inverted_index {

using connection::SQLiteError;

SQLiteInvertedIndex::SQLiteInvertedIndex(ManagedConnection connection, std::string table_name,
                                         Analyzer default_analyzer)
    : connection_(std::move(connection)),
      table_name_(std::move(table_name)),
      default_analyzer_(std::move(default_analyzer)) {}

SQLiteResult<void> SQLiteInvertedIndex::ensure_aux_tables_on(Connection& conn, std::string_view skip_table,
                                                             std::string_view blockmax_table) {
  return mutation::ensure_aux_tables_on(conn, skip_table, blockmax_table);
}

SQLiteResult<void> SQLiteInvertedIndex::ensure_aux_tables(std::string_view field) const {
  const std::string skip = codec::skip_table_name(table_name_, field);
  const std::string blockmax = codec::blockmax_table_name(table_name_, field);
  return connection_.with([&](Connection& conn) { return ensure_aux_tables_on(conn, skip, blockmax); });
}

SQLiteResult<bool> SQLiteInvertedIndex::has_field(std::string_view field) const {
  return connection_.with([&](Connection& conn) -> SQLiteResult<bool> {
    ZOQ_TRY_ASSIGN(stmt, conn.prepare("SELECT 1 FROM _doc_lengths\n"
                                      "             WHERE table_name = ?1 AND field = ?2 LIMIT 1"));
    ZOQ_TRY(stmt.bind_all(table_name_, field));
    return stmt.step();
  });
}

SQLiteResult<std::vector<std::string>> SQLiteInvertedIndex::terms_for_field(std::string_view field) const {
  return connection_.with([&](Connection& conn) { return reads::terms_for_field(conn, table_name_, field); });
}

const Analyzer& SQLiteInvertedIndex::index_analyzer_for(std::string_view field) const {
  auto it = index_analyzers_.find(field);
  return it == index_analyzers_.end() ? default_analyzer_ : it->second;
}

SQLiteResult<StagedDocument> SQLiteInvertedIndex::analyze_fields(const DocumentFields& fields) const {
  StagedDocument document;
  for (const auto& [field, text] : fields) {
    auto tokens = index_analyzer_for(field).analyze(text);
    if (!tokens) return std::unexpected(SQLiteError::analysis(tokens.error().display(), tokens.error().cause()));
    ZOQ_TRY_ASSIGN(staged, mutation::stage_tokens(*tokens));
    document.emplace(field, std::move(staged));
  }
  return document;
}

StorageResult<void> SQLiteInvertedIndex::set_field_analyzer(std::string_view field, Analyzer analyzer,
                                                            AnalyzerPhase phase) {
  ::zoq_storage::inverted_index::contract::bind_field_analyzer(index_analyzers_, search_analyzers_, field, std::move(analyzer), phase);
  return {};
}

StorageResult<void> SQLiteInvertedIndex::remove_field_analyzers(std::string_view field) {
  ::zoq_storage::inverted_index::contract::unbind_field_analyzers(index_analyzers_, search_analyzers_, field);
  return {};
}

Analyzer SQLiteInvertedIndex::get_field_analyzer(std::string_view field) const { return index_analyzer_for(field); }

Analyzer SQLiteInvertedIndex::get_search_analyzer(std::string_view field) const {
  if (auto it = search_analyzers_.find(field); it != search_analyzers_.end()) return it->second;
  return index_analyzer_for(field);
}

}  // namespace zoq_storage::sqlite::inverted_index
