// The shared bodies of the inverted-index operations that implementations may keep.
#include "zoq-storage/inverted_index/contract.h"

#include <fmt/format.h>

#include "../try.h"

namespace zoq_storage::inverted_index {

backend::StorageBackendError counter_error(std::string_view counter) {
  return backend::StorageBackendError::other(
      fmt::format("inverted-index {} overflow or corruption", counter));
}

}  // namespace zoq_storage::inverted_index

namespace zoq_storage::inverted_index::contract {

namespace {

// Adds one field's contribution to a running sum, refusing to wrap.
StorageResult<void> add_counted(std::uint64_t& sum, std::uint64_t value, std::string_view counter) {
  if (value > UINT64_MAX - sum) return std::unexpected(counter_error(counter));
  sum += value;
  return {};
}

// avg = total / n in floating point, 0.0 when there are no documents.
double average(std::uint64_t total, std::uint64_t n) {
  return n == 0 ? 0.0 : static_cast<double>(total) / static_cast<double>(n);
}

}  // namespace

void bind_field_analyzer(FieldAnalyzerMap& index_analyzers, FieldAnalyzerMap& search_analyzers,
                         std::string_view field, Analyzer analyzer, AnalyzerPhase phase) {
  switch (phase) {
    case AnalyzerPhase::Index:
      index_analyzers.insert_or_assign(std::string(field), std::move(analyzer));
      break;
    case AnalyzerPhase::Search:
      search_analyzers.insert_or_assign(std::string(field), std::move(analyzer));
      break;
    case AnalyzerPhase::Both:
      index_analyzers.insert_or_assign(std::string(field), analyzer);
      search_analyzers.insert_or_assign(std::string(field), std::move(analyzer));
      break;
  }
}

void unbind_field_analyzers(FieldAnalyzerMap& index_analyzers, FieldAnalyzerMap& search_analyzers,
                            std::string_view field) {
  if (auto it = index_analyzers.find(field); it != index_analyzers.end()) index_analyzers.erase(it);
  if (auto it = search_analyzers.find(field); it != search_analyzers.end()) search_analyzers.erase(it);
}

std::expected<AnalyzerPhase, std::string> parse_analyzer_phase(std::string_view text) {
  if (text == "index") return AnalyzerPhase::Index;
  if (text == "search" || text == "query") return AnalyzerPhase::Search;
  if (text == "both") return AnalyzerPhase::Both;
  return std::unexpected(fmt::format("phase must be 'index'|'search'|'both', got `{}`", text));
}

StorageResult<void> InvertedIndex::try_add_document(DocId doc_id, DocumentFields fields) {
  return add_document(doc_id, std::move(fields));
}

StorageResult<void> InvertedIndex::try_remove_document(DocId doc_id) {
  return remove_document(doc_id);
}

StorageResult<void> InvertedIndex::try_clear() { return clear(); }

StorageResult<std::vector<PostingList>> InvertedIndex::get_posting_lists_bulk(
    std::string_view field, const std::vector<std::string>& terms) const {
  std::vector<PostingList> lists;
  lists.reserve(terms.size());
  for (const auto& term : terms) {
    ZOQ_TRY_ASSIGN(list, get_posting_list(field, term));
    lists.push_back(std::move(list));
  }
  return lists;
}

StorageResult<bool> InvertedIndex::rebuild_persisted_block_max(std::string_view, const BlockMaxScorer&,
                                                               std::string_view) {
  return false;
}

StorageResult<std::optional<std::vector<double>>> InvertedIndex::persisted_block_max_scores(
    std::string_view, std::string_view, std::string_view) const {
  return std::optional<std::vector<double>>();
}

StorageResult<void> InvertedIndex::for_each_posting(std::string_view field, std::string_view term,
                                                    const PostingVisitor& visit) const {
  ZOQ_TRY_ASSIGN(list, get_posting_list(field, term));
  for (const auto& entry : list.entries()) visit(entry);
  return {};
}

StorageResult<std::uint64_t> InvertedIndex::field_doc_count(std::string_view field) const {
  return doc_length_count(field);
}

StorageResult<IndexStats> InvertedIndex::field_stats(std::string_view field) const {
  ZOQ_TRY_ASSIGN(out, stats());
  ZOQ_TRY_ASSIGN(n, doc_length_count(field));
  ZOQ_TRY_ASSIGN(total, total_field_length(field));
  out.total_docs = n;
  out.avg_doc_length = average(total, n);
  return out;
}

StorageResult<IndexStats> InvertedIndex::field_stats_scalar(std::string_view field) const {
  ZOQ_TRY_ASSIGN(n, doc_length_count(field));
  ZOQ_TRY_ASSIGN(total, total_field_length(field));
  IndexStats out;
  out.total_docs = n;
  out.avg_doc_length = average(total, n);
  return out;
}

StorageResult<std::unique_ptr<InvertedIndex>> InvertedIndex::writable_snapshot() const {
  return std::unexpected(StorageBackendError::other(
      "writable inverted-index snapshots are not supported by this backend"));
}

StorageResult<PostingList> InvertedIndex::get_posting_list_any_field(std::string_view term) const {
  ZOQ_TRY_ASSIGN(fields, field_names());
  PostingList merged;
  for (const auto& field : fields) {
    ZOQ_TRY_ASSIGN(list, get_posting_list(field, term));
    merged = merged.merge_union(list);
  }
  return merged;
}

StorageResult<std::uint64_t> InvertedIndex::doc_freq_any_field(std::string_view term) const {
  ZOQ_TRY_ASSIGN(fields, field_names());
  std::uint64_t sum = 0;
  for (const auto& field : fields) {
    ZOQ_TRY_ASSIGN(df, doc_freq(field, term));
    ZOQ_TRY(add_counted(sum, df, "document frequency"));
  }
  return sum;
}

StorageResult<std::uint64_t> InvertedIndex::get_total_doc_length(DocId doc_id) const {
  ZOQ_TRY_ASSIGN(fields, field_names());
  std::uint64_t sum = 0;
  for (const auto& field : fields) {
    ZOQ_TRY_ASSIGN(len, get_doc_length(doc_id, field));
    ZOQ_TRY(add_counted(sum, len, "document length"));
  }
  return sum;
}

StorageResult<std::map<DocId, std::uint64_t>> InvertedIndex::get_doc_lengths_bulk(
    const std::vector<DocId>& doc_ids, std::string_view field) const {
  std::map<DocId, std::uint64_t> out;
  for (DocId id : doc_ids) {
    ZOQ_TRY_ASSIGN(len, get_doc_length(id, field));
    out.insert_or_assign(id, len);
  }
  return out;
}

StorageResult<std::map<DocId, std::uint64_t>> InvertedIndex::get_term_freqs_bulk(
    const std::vector<DocId>& doc_ids, std::string_view field, std::string_view term) const {
  std::map<DocId, std::uint64_t> out;
  for (DocId id : doc_ids) {
    ZOQ_TRY_ASSIGN(tf, get_term_freq(id, field, term));
    out.insert_or_assign(id, tf);
  }
  return out;
}

StorageResult<std::vector<ScoringInputs>> InvertedIndex::get_scoring_inputs_bulk(
    const std::vector<DocId>& doc_ids, std::string_view field,
    const std::vector<std::string>& terms) const {
  std::vector<ScoringInputs> out;
  out.reserve(doc_ids.size());
  for (DocId id : doc_ids) {
    std::vector<std::uint64_t> freqs;
    freqs.reserve(terms.size());
    for (const auto& term : terms) {
      ZOQ_TRY_ASSIGN(tf, get_term_freq(id, field, term));
      freqs.push_back(tf);
    }
    ZOQ_TRY_ASSIGN(len, get_doc_length(id, field));
    out.emplace_back(len, std::move(freqs));
  }
  return out;
}

StorageResult<std::uint64_t> InvertedIndex::get_total_term_freq(DocId doc_id, std::string_view term) const {
  ZOQ_TRY_ASSIGN(fields, field_names());
  std::uint64_t sum = 0;
  for (const auto& field : fields) {
    ZOQ_TRY_ASSIGN(tf, get_term_freq(doc_id, field, term));
    ZOQ_TRY(add_counted(sum, tf, "term frequency"));
  }
  return sum;
}

}  // namespace zoq_storage::inverted_index::contract
