// The full-text index of one engine table as the rest of the engine sees it: indexing of
// documents' text fields, posting lists and frequencies for scoring, the statistics that
// BM25-family scorers and the cost model read, and per-field analyzer bindings by phase.
// Implemented in memory and over the engine's SQLite database.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zoq-analysis/analyzer.h"
#include "zoq-core/posting_list.h"
#include "zoq-core/types/index_stats.h"
#include "zoq-core/types/posting.h"
#include "zoq-storage/block_max_index.h"
#include "zoq-storage/sqlite_error.h"

namespace zoq_storage::inverted_index {

// The refusal of a counter update that would leave the unsigned 64-bit range:
// "inverted-index {name} overflow or corruption".
backend::StorageBackendError counter_error(std::string_view counter);

}  // namespace zoq_storage::inverted_index

namespace zoq_storage::inverted_index::contract {

using backend::StorageBackendError;
using backend::StorageResult;
using block_max_index::BlockMaxScorer;
using zoq_analysis::analyzer::Analyzer;
using zoq_core::posting_list::PostingList;
using zoq_core::types::index_stats::IndexStats;
using zoq_core::types::posting::PostingEntry;

using DocId = std::uint64_t;
// The full-text fields of one row: field name to text, in ascending field order.
using DocumentFields = std::map<std::string, std::string>;
// A document as handed to a rebuild.
using IndexedDocument = std::pair<DocId, DocumentFields>;
// What the scoring operator needs of one document: its length in the field and the
// frequencies of the query terms there, in the terms' order.
using ScoringInputs = std::pair<std::uint64_t, std::vector<std::uint64_t>>;

// Visitors see the entries in ascending document id; the references live only for the call.
using PostingVisitor = std::function<void(const PostingEntry&)>;
using TermFreqVisitor = std::function<void(DocId, std::uint64_t)>;

// The phase a per-field analyzer binding applies to. The values are stored.
enum class AnalyzerPhase : std::uint8_t { Index = 0, Search = 1, Both = 2 };

// "index", "search" (or "query") and "both", exactly; anything else gives the message
// "phase must be 'index'|'search'|'both', got `{text}`".
std::expected<AnalyzerPhase, std::string> parse_analyzer_phase(std::string_view text);

// Analyzers bound to single fields, one map per phase; binding Both sets the two.
using FieldAnalyzerMap = std::map<std::string, Analyzer, std::less<>>;
void bind_field_analyzer(FieldAnalyzerMap& index_analyzers, FieldAnalyzerMap& search_analyzers,
                         std::string_view field, Analyzer analyzer, AnalyzerPhase phase);
void unbind_field_analyzers(FieldAnalyzerMap& index_analyzers, FieldAnalyzerMap& search_analyzers,
                            std::string_view field);

// Statistics relations every implementation keeps after each successful operation:
// - a document's length in a field is its token count there (0 for a present field without
//   tokens); a term's frequency is its number of positions; its document frequency the number
//   of its postings, and a (field, term) without postings exists nowhere;
// - a field's total length sums its documents' lengths, its document count counts the
//   documents having it (length 0 included), and a field whose count drops to 0 disappears;
// - the document count counts documents added with at least one field and not removed;
//   adding an indexed id replaces it atomically;
// - counters never wrap: an update that would is refused and nothing changes.
//
// Writers (documents, clears, rebuilds, bindings) need the index exclusively; readers may run
// side by side on several threads. The engine's per-table read-write lock provides that.
class InvertedIndex {
 public:
  virtual ~InvertedIndex() = default;

  // 1. The index's default analyzer.
  virtual const Analyzer& analyzer() const = 0;
  // 2. Indexes the document, replacing one with the same id; an empty field map leaves the id
  // unindexed (and withdraws an earlier version).
  virtual StorageResult<void> add_document(DocId doc_id, DocumentFields fields) = 0;
  // 3. Default: add_document.
  virtual StorageResult<void> try_add_document(DocId doc_id, DocumentFields fields);
  // 4. Withdraws the document; an id that is not indexed is no error.
  virtual StorageResult<void> remove_document(DocId doc_id) = 0;
  // 5. Default: remove_document.
  virtual StorageResult<void> try_remove_document(DocId doc_id);
  // 6. Removes every document and statistic; analyzers and bindings stay.
  virtual StorageResult<void> clear() = 0;
  // 7. Default: clear.
  virtual StorageResult<void> try_clear();
  // 8. Replaces the whole content by these documents, all or nothing. Entries with an empty
  // field map are skipped; a later entry of an id replaces an earlier one.
  virtual StorageResult<void> try_rebuild_documents(std::vector<IndexedDocument> documents) = 0;
  // 9. The postings of (field, term) in ascending document id; empty when there are none.
  virtual StorageResult<PostingList> get_posting_list(std::string_view field,
                                                      std::string_view term) const = 0;
  // 10. Default: get_posting_list per term, in the terms' order.
  virtual StorageResult<std::vector<PostingList>> get_posting_lists_bulk(
      std::string_view field, const std::vector<std::string>& terms) const;
  // 11. Rebuilds the persisted block maxima of the field under the scorer's fingerprint; true
  // when it did. Default: false, nothing done.
  virtual StorageResult<bool> rebuild_persisted_block_max(std::string_view field,
                                                          const BlockMaxScorer& scorer,
                                                          std::string_view scorer_fingerprint);
  // 12. One maximum per block of the term's posting list, when persisted under the
  // fingerprint. Default: absent.
  virtual StorageResult<std::optional<std::vector<double>>> persisted_block_max_scores(
      std::string_view field, std::string_view term, std::string_view scorer_fingerprint) const;
  // 13. Default: get_posting_list, then the visitor per entry.
  virtual StorageResult<void> for_each_posting(std::string_view field, std::string_view term,
                                               const PostingVisitor& visit) const;
  // 14. (document id, term frequency) per posting, in ascending document id.
  virtual StorageResult<void> for_each_term_freq(std::string_view field, std::string_view term,
                                                 const TermFreqVisitor& visit) const = 0;
  // 15.
  virtual StorageResult<std::uint64_t> doc_freq(std::string_view field,
                                                std::string_view term) const = 0;
  // 16. 0 when the document is not indexed or lacks the field.
  virtual StorageResult<std::uint64_t> get_doc_length(DocId doc_id, std::string_view field) const = 0;
  // 17.
  virtual StorageResult<std::uint64_t> get_term_freq(DocId doc_id, std::string_view field,
                                                     std::string_view term) const = 0;
  // 18.
  virtual StorageResult<std::uint64_t> doc_count() const = 0;
  // 19. 0 for a field without documents.
  virtual StorageResult<std::uint64_t> total_field_length(std::string_view field) const = 0;
  // 20. Default: doc_length_count of the field.
  virtual StorageResult<std::uint64_t> field_doc_count(std::string_view field) const;
  // 21. Default: stats with the field's document count and average length; the document
  // frequencies stay those of the whole index.
  virtual StorageResult<IndexStats> field_stats(std::string_view field) const;
  // 22. Default: the field's document count and average length, no document frequencies.
  virtual StorageResult<IndexStats> field_stats_scalar(std::string_view field) const;
  // 23. The field's distinct terms in ascending byte order.
  virtual StorageResult<std::vector<std::string>> vocabulary_terms(std::string_view field) const = 0;
  // 24. Statistics of the whole index.
  virtual StorageResult<IndexStats> stats() const = 0;
  // 25. Postings of the field, or of every field when absent.
  virtual StorageResult<std::uint64_t> posting_count(std::optional<std::string_view> field) const = 0;
  // 26. The field's document count, or the number of (document, field) lengths when absent.
  virtual StorageResult<std::uint64_t> doc_length_count(std::optional<std::string_view> field) const = 0;
  // 27. Distinct terms of the field, or distinct term strings over all fields when absent.
  virtual StorageResult<std::uint64_t> term_count(std::optional<std::string_view> field) const = 0;
  // 28. A read-only handle over the same documents with the bindings of this moment.
  virtual StorageResult<std::shared_ptr<const InvertedIndex>> snapshot() const = 0;
  // 29. An owned, independent, writable copy. Default: refused.
  virtual StorageResult<std::unique_ptr<InvertedIndex>> writable_snapshot() const;
  // 30. Fields with at least one document, each once.
  virtual StorageResult<std::vector<std::string>> field_names() const = 0;
  // 31. Default: union of the term's posting lists over field_names.
  virtual StorageResult<PostingList> get_posting_list_any_field(std::string_view term) const;
  // 32. Default: sum of doc_freq over field_names.
  virtual StorageResult<std::uint64_t> doc_freq_any_field(std::string_view term) const;
  // 33. Default: sum of get_doc_length over field_names.
  virtual StorageResult<std::uint64_t> get_total_doc_length(DocId doc_id) const;
  // 34. Default: an entry per requested id (0 when absent). Implementations may leave absent
  // ids out; callers take 0 for a missing entry.
  virtual StorageResult<std::map<DocId, std::uint64_t>> get_doc_lengths_bulk(
      const std::vector<DocId>& doc_ids, std::string_view field) const;
  // 35. Default: an entry per requested id (0 when absent).
  virtual StorageResult<std::map<DocId, std::uint64_t>> get_term_freqs_bulk(
      const std::vector<DocId>& doc_ids, std::string_view field, std::string_view term) const;
  // 36. Default: one pair per requested id, in request order, duplicates included.
  virtual StorageResult<std::vector<ScoringInputs>> get_scoring_inputs_bulk(
      const std::vector<DocId>& doc_ids, std::string_view field,
      const std::vector<std::string>& terms) const;
  // 37. Default: sum of get_term_freq over field_names.
  virtual StorageResult<std::uint64_t> get_total_term_freq(DocId doc_id, std::string_view term) const;
  // 38. Binds the analyzer to the field for the phase (Both binds two copies), replacing an
  // earlier binding of that phase.
  virtual StorageResult<void> set_field_analyzer(std::string_view field, Analyzer analyzer,
                                                 AnalyzerPhase phase) = 0;
  // 39. Removes the field's bindings of both phases.
  virtual StorageResult<void> remove_field_analyzers(std::string_view field) = 0;
  // 40. The index-phase binding, else the default analyzer.
  virtual Analyzer get_field_analyzer(std::string_view field) const = 0;
  // 41. The search-phase binding, else the index-phase one, else the default analyzer.
  virtual Analyzer get_search_analyzer(std::string_view field) const = 0;
};

}  // namespace zoq_storage::inverted_index::contract
