#include "zoq-storage/inverted_index/memory.h"

#include <limits>
#include <set>

#include <fmt/format.h>

#include "../try.h"

namespace zoq_storage::inverted_index {

namespace {

using contract::Analyzer;
using contract::IndexStats;
using contract::PostingEntry;
using contract::PostingList;

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
// Positions are stored as u32, so a field may hold at most 2^32 tokens.
constexpr std::uint64_t kMaxFieldTokens = std::uint64_t{1} << 32;

StorageBackendError document_error(std::string_view what, DocId doc_id) {
  return StorageBackendError::other(fmt::format("inverted-index document {} {}", doc_id, what));
}

using FieldTermView = std::pair<std::string_view, std::string_view>;

// The range of `postings` whose keys belong to `field`; the whole map when absent.
template <class Map>
auto field_range(const Map& postings, std::optional<std::string_view> field) {
  if (!field) return std::pair(postings.begin(), postings.end());
  auto first = postings.lower_bound(FieldTermView(*field, std::string_view()));
  auto last = first;
  while (last != postings.end() && last->first.first == *field) ++last;
  return std::pair(first, last);
}

StorageResult<void> add_checked(std::uint64_t& sum, std::uint64_t value, std::string_view counter) {
  if (value > kMax - sum) return std::unexpected(counter_error(counter));
  sum += value;
  return {};
}

}  // namespace

MemoryInvertedIndex::MemoryInvertedIndex(Analyzer default_analyzer)
    : default_analyzer_(std::move(default_analyzer)) {}

const Analyzer& MemoryInvertedIndex::analyzer() const { return default_analyzer_; }

StorageResult<StagedMemoryDocument> MemoryInvertedIndex::stage(DocId doc_id,
                                                               DocumentFields fields) const {
  StagedMemoryDocument staged;
  for (auto& [field, text] : fields) {
    auto bound = index_analyzers_.find(field);
    const Analyzer& analyzer = bound != index_analyzers_.end() ? bound->second : default_analyzer_;
    auto tokens = analyzer.analyze(text);
    if (!tokens) {
      return std::unexpected(StorageBackendError::analysis(tokens.error().display(), tokens.error().cause()));
    }
    const std::uint64_t n = tokens->size();
    if (n > kMaxFieldTokens) {
      return std::unexpected(
          StorageBackendError::other("document token positions exceed the u32 index format"));
    }
    staged.lengths.emplace(field, n);

    // Tokens are numbered in order, so each term's positions come out ascending and distinct.
    std::map<std::string, std::vector<std::uint32_t>> positions_by_term;
    std::uint32_t position = 0;
    for (auto& token : *tokens) positions_by_term[std::move(token)].push_back(position++);

    for (auto& [term, positions] : positions_by_term) {
      FieldTerm key(field, term);
      staged.term_keys.insert(key);
      PostingEntry entry;
      entry.doc_id = doc_id;
      entry.payload.positions = std::move(positions);
      staged.postings.emplace_back(std::move(key), std::move(entry));
    }
  }
  return staged;
}

StorageResult<void> MemoryInvertedIndex::check_postings_of(DocId doc_id,
                                                          const FieldTermSet& keys) const {
  for (const auto& key : keys) {
    auto it = postings_.find(key);
    if (it == postings_.end() || !it->second.contains(doc_id)) {
      return std::unexpected(document_error("references a missing posting", doc_id));
    }
  }
  return {};
}

void MemoryInvertedIndex::apply_field_updates(const FieldUpdates& updates) {
  for (const auto& [field, update] : updates) {
    const auto [total, count] = update;
    if (count != 0) {
      field_total_lengths_.insert_or_assign(field, total);
      field_doc_counts_.insert_or_assign(field, count);
    } else {
      if (auto it = field_total_lengths_.find(field); it != field_total_lengths_.end()) {
        field_total_lengths_.erase(it);
      }
      if (auto it = field_doc_counts_.find(field); it != field_doc_counts_.end()) {
        field_doc_counts_.erase(it);
      }
    }
  }
}

StorageResult<void> MemoryInvertedIndex::add_document(DocId doc_id, DocumentFields fields) {
  // Analysis and validation change nothing; only the commit below does.
  ZOQ_TRY_ASSIGN(staged, stage(doc_id, std::move(fields)));

  auto old_terms = doc_terms_.find(doc_id);
  auto old_lengths = doc_lengths_.find(doc_id);
  const bool has_terms = old_terms != doc_terms_.end();
  const bool has_lengths = old_lengths != doc_lengths_.end();
  if (has_terms != has_lengths) {
    return std::unexpected(document_error("has inconsistent reverse-index state", doc_id));
  }
  const bool old_exists = has_terms;
  static const FieldTermSet kNoKeys;
  static const FieldCounters kNoLengths;
  const FieldTermSet& old_keys = old_exists ? old_terms->second : kNoKeys;
  const FieldCounters& old_field_lengths = old_exists ? old_lengths->second : kNoLengths;

  std::uint64_t new_doc_count = doc_count_;
  if (old_exists) {
    if (new_doc_count == 0) return std::unexpected(counter_error("document count"));
    --new_doc_count;
  }
  if (!staged.lengths.empty()) {
    if (new_doc_count == kMax) return std::unexpected(counter_error("document count"));
    ++new_doc_count;
  }

  ZOQ_TRY(check_postings_of(doc_id, old_keys));

  std::set<std::string_view> touched;
  for (const auto& [field, len] : old_field_lengths) touched.insert(field);
  for (const auto& [field, len] : staged.lengths) touched.insert(field);

  FieldUpdates updates;
  for (std::string_view field : touched) {
    auto old_it = old_field_lengths.find(field);
    auto new_it = staged.lengths.find(field);
    const bool is_old = old_it != old_field_lengths.end();
    const bool is_new = new_it != staged.lengths.end();
    const std::uint64_t o = is_old ? old_it->second : 0;
    const std::uint64_t w = is_new ? new_it->second : 0;

    std::uint64_t total = 0;
    if (auto t = field_total_lengths_.find(field); t != field_total_lengths_.end()) {
      if (t->second < o) return std::unexpected(counter_error("total field length"));
      total = t->second - o;
    } else if (o != 0) {
      return std::unexpected(counter_error("total field length"));
    }
    if (w > kMax - total) return std::unexpected(counter_error("total field length"));
    total += w;

    auto c = field_doc_counts_.find(field);
    std::uint64_t count = c != field_doc_counts_.end() ? c->second : 0;
    if (is_old) {
      if (count < 1) return std::unexpected(counter_error("field document count"));
      --count;
    }
    if (is_new) {
      if (count == kMax) return std::unexpected(counter_error("field document count"));
      ++count;
    }
    updates.emplace(std::string(field), std::pair(total, count));
  }

  // Commit.
  for (const auto& key : old_keys) {
    auto it = postings_.find(key);
    if (it == postings_.end()) {
      return std::unexpected(document_error("lost a validated posting before replacement", doc_id));
    }
    it->second.erase(doc_id);
    if (it->second.empty()) postings_.erase(it);
  }
  if (old_exists) {
    doc_lengths_.erase(old_lengths);
    doc_terms_.erase(old_terms);
  }
  apply_field_updates(updates);
  for (auto& [key, entry] : staged.postings) {
    postings_[std::move(key)].insert_or_assign(doc_id, std::move(entry));
  }
  doc_count_ = new_doc_count;
  if (!staged.lengths.empty()) {
    doc_lengths_.emplace(doc_id, std::move(staged.lengths));
    doc_terms_.emplace(doc_id, std::move(staged.term_keys));
  }
  return {};
}

StorageResult<void> MemoryInvertedIndex::remove_document(DocId doc_id) {
  auto terms = doc_terms_.find(doc_id);
  auto lengths = doc_lengths_.find(doc_id);
  if (terms == doc_terms_.end()) {
    if (lengths != doc_lengths_.end()) {
      return std::unexpected(document_error("has lengths but no reverse postings", doc_id));
    }
    return {};
  }
  if (lengths == doc_lengths_.end()) {
    return std::unexpected(document_error("has reverse postings but no lengths", doc_id));
  }
  if (doc_count_ == 0) return std::unexpected(counter_error("document count"));
  ZOQ_TRY(check_postings_of(doc_id, terms->second));

  FieldUpdates updates;
  for (const auto& [field, o] : lengths->second) {
    std::uint64_t total = 0;
    if (auto t = field_total_lengths_.find(field); t != field_total_lengths_.end()) {
      if (t->second < o) return std::unexpected(counter_error("total field length"));
      total = t->second - o;
    } else if (o != 0) {
      return std::unexpected(counter_error("total field length"));
    }
    auto c = field_doc_counts_.find(field);
    if (c == field_doc_counts_.end() || c->second < 1) {
      return std::unexpected(counter_error("field document count"));
    }
    updates.emplace(field, std::pair(total, c->second - 1));
  }

  // Commit.
  for (const auto& key : terms->second) {
    auto it = postings_.find(key);
    if (it == postings_.end()) {
      return std::unexpected(document_error("lost a validated posting before removal", doc_id));
    }
    it->second.erase(doc_id);
    if (it->second.empty()) postings_.erase(it);
  }
  doc_terms_.erase(terms);
  doc_lengths_.erase(lengths);
  apply_field_updates(updates);
  --doc_count_;
  return {};
}

StorageResult<void> MemoryInvertedIndex::clear() {
  postings_.clear();
  doc_terms_.clear();
  doc_lengths_.clear();
  field_total_lengths_.clear();
  field_doc_counts_.clear();
  doc_count_ = 0;
  return {};
}

StorageResult<void> MemoryInvertedIndex::try_rebuild_documents(std::vector<IndexedDocument> documents) {
  // Built aside with the same analyzers, so that a failure leaves this index untouched.
  MemoryInvertedIndex rebuilt(default_analyzer_);
  rebuilt.index_analyzers_ = index_analyzers_;
  rebuilt.search_analyzers_ = search_analyzers_;
  for (auto& [doc_id, fields] : documents) {
    if (fields.empty()) continue;
    ZOQ_TRY(rebuilt.add_document(doc_id, std::move(fields)));
  }
  *this = std::move(rebuilt);
  return {};
}

StorageResult<PostingList> MemoryInvertedIndex::get_posting_list(std::string_view field,
                                                                 std::string_view term) const {
  auto it = postings_.find(FieldTermView(field, term));
  if (it == postings_.end()) return PostingList();
  std::vector<PostingEntry> entries;
  entries.reserve(it->second.size());
  for (const auto& [doc_id, entry] : it->second) entries.push_back(entry);
  return PostingList(std::move(entries));
}

StorageResult<void> MemoryInvertedIndex::for_each_posting(std::string_view field, std::string_view term,
                                                          const PostingVisitor& visit) const {
  auto it = postings_.find(FieldTermView(field, term));
  if (it == postings_.end()) return {};
  for (const auto& [doc_id, entry] : it->second) visit(entry);
  return {};
}

StorageResult<void> MemoryInvertedIndex::for_each_term_freq(std::string_view field,
                                                            std::string_view term,
                                                            const TermFreqVisitor& visit) const {
  auto it = postings_.find(FieldTermView(field, term));
  if (it == postings_.end()) return {};
  for (const auto& [doc_id, entry] : it->second) visit(doc_id, entry.payload.positions.size());
  return {};
}

StorageResult<std::uint64_t> MemoryInvertedIndex::doc_freq(std::string_view field,
                                                           std::string_view term) const {
  auto it = postings_.find(FieldTermView(field, term));
  return it == postings_.end() ? 0 : std::uint64_t{it->second.size()};
}

StorageResult<std::uint64_t> MemoryInvertedIndex::get_doc_length(DocId doc_id,
                                                                 std::string_view field) const {
  auto doc = doc_lengths_.find(doc_id);
  if (doc == doc_lengths_.end()) return 0;
  auto len = doc->second.find(field);
  return len == doc->second.end() ? 0 : len->second;
}

StorageResult<std::uint64_t> MemoryInvertedIndex::get_term_freq(DocId doc_id, std::string_view field,
                                                                std::string_view term) const {
  auto it = postings_.find(FieldTermView(field, term));
  if (it == postings_.end()) return 0;
  auto entry = it->second.find(doc_id);
  return entry == it->second.end() ? 0 : std::uint64_t{entry->second.payload.positions.size()};
}

StorageResult<std::uint64_t> MemoryInvertedIndex::doc_count() const { return doc_count_; }

StorageResult<std::uint64_t> MemoryInvertedIndex::total_field_length(std::string_view field) const {
  auto it = field_total_lengths_.find(field);
  return it == field_total_lengths_.end() ? 0 : it->second;
}

StorageResult<std::vector<std::string>> MemoryInvertedIndex::vocabulary_terms(
    std::string_view field) const {
  auto [first, last] = field_range(postings_, field);
  std::vector<std::string> terms;
  for (auto it = first; it != last; ++it) terms.push_back(it->first.second);
  return terms;
}

StorageResult<IndexStats> MemoryInvertedIndex::stats() const {
  IndexStats out;
  out.total_docs = doc_count_;
  if (doc_count_ != 0) {
    std::uint64_t total = 0;
    for (const auto& [field, len] : field_total_lengths_) {
      ZOQ_TRY(add_checked(total, len, "total document length"));
    }
    out.avg_doc_length = static_cast<double>(total) / static_cast<double>(doc_count_);
  }
  for (const auto& [key, docs] : postings_) out.set_doc_freq(key.first, key.second, docs.size());
  return out;
}

StorageResult<std::uint64_t> MemoryInvertedIndex::posting_count(
    std::optional<std::string_view> field) const {
  auto [first, last] = field_range(postings_, field);
  std::uint64_t count = 0;
  for (auto it = first; it != last; ++it) ZOQ_TRY(add_checked(count, it->second.size(), "posting count"));
  return count;
}

StorageResult<std::uint64_t> MemoryInvertedIndex::doc_length_count(
    std::optional<std::string_view> field) const {
  if (field) {
    auto it = field_doc_counts_.find(*field);
    return it == field_doc_counts_.end() ? 0 : it->second;
  }
  std::uint64_t count = 0;
  for (const auto& [name, n] : field_doc_counts_) {
    ZOQ_TRY(add_checked(count, n, "document-length row count"));
  }
  return count;
}

StorageResult<std::uint64_t> MemoryInvertedIndex::term_count(std::optional<std::string_view> field) const {
  auto [first, last] = field_range(postings_, field);
  // One field's keys are its distinct terms; across fields a term may repeat.
  if (field) return static_cast<std::uint64_t>(std::distance(first, last));
  std::set<std::string_view> terms;
  for (auto it = first; it != last; ++it) terms.insert(it->first.second);
  return std::uint64_t{terms.size()};
}

StorageResult<std::shared_ptr<const InvertedIndex>> MemoryInvertedIndex::snapshot() const {
  return std::shared_ptr<const InvertedIndex>(std::make_shared<const MemoryInvertedIndex>(*this));
}

StorageResult<std::unique_ptr<InvertedIndex>> MemoryInvertedIndex::writable_snapshot() const {
  return std::unique_ptr<InvertedIndex>(std::make_unique<MemoryInvertedIndex>(*this));
}

StorageResult<std::vector<std::string>> MemoryInvertedIndex::field_names() const {
  std::vector<std::string> names;
  names.reserve(field_total_lengths_.size());
  for (const auto& [field, total] : field_total_lengths_) names.push_back(field);
  return names;
}

StorageResult<void> MemoryInvertedIndex::set_field_analyzer(std::string_view field, Analyzer analyzer,
                                                            AnalyzerPhase phase) {
  contract::bind_field_analyzer(index_analyzers_, search_analyzers_, field, std::move(analyzer), phase);
  return {};
}

StorageResult<void> MemoryInvertedIndex::remove_field_analyzers(std::string_view field) {
  contract::unbind_field_analyzers(index_analyzers_, search_analyzers_, field);
  return {};
}

Analyzer MemoryInvertedIndex::get_field_analyzer(std::string_view field) const {
  auto it = index_analyzers_.find(field);
  return it != index_analyzers_.end() ? it->second : default_analyzer_;
}

Analyzer MemoryInvertedIndex::get_search_analyzer(std::string_view field) const {
  if (auto it = search_analyzers_.find(field); it != search_analyzers_.end()) return it->second;
  return get_field_analyzer(field);
}

}  // namespace zoq_storage::inverted_index
