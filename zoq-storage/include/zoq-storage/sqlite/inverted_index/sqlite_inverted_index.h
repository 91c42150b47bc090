// The full-text index of one engine table kept in the engine's SQLite database. The object
// caches no index data: every operation reads or writes the shared tables, so any number of
// objects for the same table see the same index. Only the analyzer bindings live here.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zoq-storage/connection.h"
#include "zoq-storage/inverted_index/contract.h"
#include "zoq-storage/managed_connection.h"
#include "zoq-storage/sqlite/inverted_index/staged_field.h"

namespace zoq_storage::sqlite::inverted_index {

using backend::StorageResult;
using connection::Connection;
using connection::ManagedConnection;
using connection::SQLiteResult;
using zoq_storage::inverted_index::contract::AnalyzerPhase;
using zoq_storage::inverted_index::contract::BlockMaxScorer;
using zoq_storage::inverted_index::contract::DocId;
using zoq_storage::inverted_index::contract::DocumentFields;
using zoq_storage::inverted_index::contract::IndexedDocument;
using zoq_storage::inverted_index::contract::IndexStats;
using zoq_storage::inverted_index::contract::InvertedIndex;
using zoq_storage::inverted_index::contract::PostingList;
using zoq_storage::inverted_index::contract::ScoringInputs;
using zoq_storage::inverted_index::contract::TermFreqVisitor;
using zoq_analysis::analyzer::Analyzer;

class SQLiteInvertedIndex final : public InvertedIndex {
 public:
  SQLiteInvertedIndex(ManagedConnection connection, std::string table_name, Analyzer default_analyzer);

  const std::string& table_name() const { return table_name_; }

  // Writes: analysis first, then one savepoint on the connection of the engine's open
  // transaction (or a pooled one), which also empties the table's block-max tables.
  StorageResult<void> add_document(DocId doc_id, DocumentFields fields) override;
  StorageResult<void> remove_document(DocId doc_id) override;
  StorageResult<void> clear() override;
  StorageResult<void> try_rebuild_documents(std::vector<IndexedDocument> documents) override;

  // Reads.
  StorageResult<PostingList> get_posting_list(std::string_view field, std::string_view term) const override;
  StorageResult<std::vector<PostingList>> get_posting_lists_bulk(
      std::string_view field, const std::vector<std::string>& terms) const override;
  StorageResult<void> for_each_term_freq(std::string_view field, std::string_view term,
                                         const TermFreqVisitor& visit) const override;
  StorageResult<std::uint64_t> doc_freq(std::string_view field, std::string_view term) const override;
  StorageResult<std::uint64_t> get_term_freq(DocId doc_id, std::string_view field,
                                             std::string_view term) const override;
  StorageResult<std::vector<std::string>> vocabulary_terms(std::string_view field) const override;
  // In the order the database yields them, not sorted.
  StorageResult<std::vector<std::string>> field_names() const override;
  // Entries only for the ids that have a length in the field.
  StorageResult<std::map<DocId, std::uint64_t>> get_doc_lengths_bulk(const std::vector<DocId>& doc_ids,
                                                                     std::string_view field) const override;
  StorageResult<std::vector<ScoringInputs>> get_scoring_inputs_bulk(
      const std::vector<DocId>& doc_ids, std::string_view field,
      const std::vector<std::string>& terms) const override;

  // Statistics and snapshots.
  StorageResult<std::uint64_t> doc_count() const override;
  StorageResult<std::uint64_t> get_doc_length(DocId doc_id, std::string_view field) const override;
  StorageResult<std::uint64_t> total_field_length(std::string_view field) const override;
  StorageResult<IndexStats> stats() const override;
  StorageResult<std::uint64_t> posting_count(std::optional<std::string_view> field) const override;
  StorageResult<std::uint64_t> doc_length_count(std::optional<std::string_view> field) const override;
  StorageResult<std::uint64_t> term_count(std::optional<std::string_view> field) const override;
  // A second handle on the same tables: it sees later writes; only the analyzer bindings of
  // this moment are frozen in it.
  StorageResult<std::shared_ptr<const InvertedIndex>> snapshot() const override;

  // Persisted block maxima.
  StorageResult<bool> rebuild_persisted_block_max(std::string_view field, const BlockMaxScorer& scorer,
                                                  std::string_view scorer_fingerprint) override;
  StorageResult<std::optional<std::vector<double>>> persisted_block_max_scores(
      std::string_view field, std::string_view term, std::string_view scorer_fingerprint) const override;
  // The read behind persisted_block_max_scores, without its shortcut for an empty fingerprint.
  StorageResult<std::optional<std::vector<double>>> get_versioned_block_max_scores(
      std::string_view field, std::string_view term, std::string_view scorer_fingerprint) const;
  // Rewrites one term's maxima from its scoring inputs (term frequency, document length per
  // posting, in list order), in a write scope and a savepoint of its own.
  SQLiteResult<void> build_block_max_scores_versioned(
      std::string_view blockmax_table, std::string_view term, const PostingList& postings,
      const std::vector<std::pair<std::uint64_t, std::uint64_t>>& inputs, const BlockMaxScorer& scorer,
      std::string_view scorer_fingerprint) const;
  // Tables whose names match `prefix` and anything after it under SQL LIKE: '_' matches any
  // character and ASCII case is ignored, so callers that need an exact prefix filter again.
  static SQLiteResult<std::vector<std::string>> fields_with_blockmax_tables(Connection& conn,
                                                                            std::string_view prefix);

  // Per-field tables and analyzer bindings.
  // Creates the skip and block-max tables (unquoted names) when missing and upgrades a
  // block-max table of the older layout.
  static SQLiteResult<void> ensure_aux_tables_on(Connection& conn, std::string_view skip_table,
                                                 std::string_view blockmax_table);
  SQLiteResult<void> ensure_aux_tables(std::string_view field) const;
  // Whether at least one document of the table has the field.
  SQLiteResult<bool> has_field(std::string_view field) const;
  // The field's distinct terms in ascending byte order.
  SQLiteResult<std::vector<std::string>> terms_for_field(std::string_view field) const;

  const Analyzer& analyzer() const override { return default_analyzer_; }
  StorageResult<void> set_field_analyzer(std::string_view field, Analyzer analyzer, AnalyzerPhase phase) override;
  StorageResult<void> remove_field_analyzers(std::string_view field) override;
  Analyzer get_field_analyzer(std::string_view field) const override;
  Analyzer get_search_analyzer(std::string_view field) const override;

 private:
  // The index-phase analyzer: the field's binding, else the default.
  const Analyzer& index_analyzer_for(std::string_view field) const;
  SQLiteResult<StagedDocument> analyze_fields(const DocumentFields& fields) const;

  ManagedConnection connection_;
  std::string table_name_;
  Analyzer default_analyzer_;
  ::zoq_storage::inverted_index::contract::FieldAnalyzerMap index_analyzers_;
  ::zoq_storage::inverted_index::contract::FieldAnalyzerMap search_analyzers_;
};

}  // namespace zoq_storage::sqlite::inverted_index
