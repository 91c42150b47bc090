// The inverted index of a table kept entirely in memory: used when the engine runs without
// persistent storage, and as the form of snapshots of such tables. Every statistic is a held
// counter; a document change is validated whole before anything is touched, so a failed change
// leaves the index exactly as it was.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zoq-core/types/index_stats.h"
#include "zoq-storage/inverted_index/contract.h"

namespace zoq_storage::inverted_index {

using backend::StorageBackendError;
using backend::StorageResult;
using contract::AnalyzerPhase;
using contract::DocId;
using contract::DocumentFields;
using contract::IndexedDocument;
using contract::InvertedIndex;
using contract::PostingVisitor;
using contract::TermFreqVisitor;

// (field, term), ordered by field then term bytewise, so that one field's keys are contiguous.
using FieldTerm = std::pair<std::string, std::string>;
using FieldTermLess = zoq_core::types::index_stats::FieldTermLess;
using FieldTermSet = std::set<FieldTerm, FieldTermLess>;

// One incoming document after analysis, before any change to the index.
struct StagedMemoryDocument {
  std::map<std::string, std::uint64_t, std::less<>> lengths;  // token count per field
  FieldTermSet term_keys;                                     // keys it will have postings under
  // The new postings, in field order, then term order.
  std::vector<std::pair<FieldTerm, contract::PostingEntry>> postings;
};

class MemoryInvertedIndex final : public InvertedIndex {
 public:
  explicit MemoryInvertedIndex(contract::Analyzer default_analyzer);

  const contract::Analyzer& analyzer() const override;
  StorageResult<void> add_document(DocId doc_id, DocumentFields fields) override;
  StorageResult<void> remove_document(DocId doc_id) override;
  StorageResult<void> clear() override;
  StorageResult<void> try_rebuild_documents(std::vector<IndexedDocument> documents) override;
  StorageResult<contract::PostingList> get_posting_list(std::string_view field,
                                                        std::string_view term) const override;
  StorageResult<void> for_each_posting(std::string_view field, std::string_view term,
                                       const PostingVisitor& visit) const override;
  StorageResult<void> for_each_term_freq(std::string_view field, std::string_view term,
                                         const TermFreqVisitor& visit) const override;
  StorageResult<std::uint64_t> doc_freq(std::string_view field, std::string_view term) const override;
  StorageResult<std::uint64_t> get_doc_length(DocId doc_id, std::string_view field) const override;
  StorageResult<std::uint64_t> get_term_freq(DocId doc_id, std::string_view field,
                                             std::string_view term) const override;
  StorageResult<std::uint64_t> doc_count() const override;
  StorageResult<std::uint64_t> total_field_length(std::string_view field) const override;
  StorageResult<std::vector<std::string>> vocabulary_terms(std::string_view field) const override;
  StorageResult<contract::IndexStats> stats() const override;
  StorageResult<std::uint64_t> posting_count(std::optional<std::string_view> field) const override;
  StorageResult<std::uint64_t> doc_length_count(std::optional<std::string_view> field) const override;
  StorageResult<std::uint64_t> term_count(std::optional<std::string_view> field) const override;
  StorageResult<std::shared_ptr<const InvertedIndex>> snapshot() const override;
  StorageResult<std::unique_ptr<InvertedIndex>> writable_snapshot() const override;
  StorageResult<std::vector<std::string>> field_names() const override;
  StorageResult<void> set_field_analyzer(std::string_view field, contract::Analyzer analyzer,
                                         AnalyzerPhase phase) override;
  StorageResult<void> remove_field_analyzers(std::string_view field) override;
  contract::Analyzer get_field_analyzer(std::string_view field) const override;
  contract::Analyzer get_search_analyzer(std::string_view field) const override;

 private:
  friend struct MemoryInvertedIndexTestPeer;  // seeds counters near their limits in tests

  using DocPostings = std::map<DocId, contract::PostingEntry>;
  using FieldCounters = std::map<std::string, std::uint64_t, std::less<>>;

  // The new totals and document counts of the fields a change touches.
  using FieldUpdates = std::map<std::string, std::pair<std::uint64_t, std::uint64_t>, std::less<>>;

  StorageResult<StagedMemoryDocument> stage(DocId doc_id, DocumentFields fields) const;
  StorageResult<void> check_postings_of(DocId doc_id, const FieldTermSet& keys) const;
  void apply_field_updates(const FieldUpdates& updates);

  contract::Analyzer default_analyzer_;
  std::map<FieldTerm, DocPostings, FieldTermLess> postings_;
  std::map<DocId, FieldTermSet> doc_terms_;
  std::map<DocId, FieldCounters> doc_lengths_;
  FieldCounters field_total_lengths_;
  FieldCounters field_doc_counts_;
  std::uint64_t doc_count_ = 0;
  contract::FieldAnalyzerMap index_analyzers_;
  contract::FieldAnalyzerMap search_analyzers_;
};

}  // namespace zoq_storage::inverted_index
