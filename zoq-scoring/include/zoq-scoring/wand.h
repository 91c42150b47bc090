// Exact top-k retrieval for a set of query terms with WAND and Block-Max WAND. Each term has a
// bound of what it can add to any document; a document is scored only when the bounds of the
// terms that can still reach it, combined by the scorer, come to at least the current k-th
// best score. Block-Max WAND tightens each bound to the best block maximum from the cursor's
// block onward. Both return exactly the k best documents, ties going to the lower id.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zoq-core/posting_list.h"
#include "zoq-core/types/posting.h"
#include "zoq-scoring/scorer.h"
#include "zoq-storage/block_max_index.h"
#include "zoq-storage/inverted_index/contract.h"
#include "zoq-storage/sqlite_error.h"

namespace zoq_scoring::wand {

using zoq_core::posting_list::PostingList;
using zoq_core::types::posting::PostingEntry;
using zoq_storage::backend::StorageBackendError;
using zoq_storage::backend::StorageResult;
using zoq_storage::block_max_index::BlockMaxIndex;
using zoq_storage::inverted_index::contract::InvertedIndex;

// A document id that marks an exhausted cursor; a posting with this id ends its list.
inline constexpr std::uint64_t kExhausted = UINT64_MAX;

// One query, one entry per term in the four parallel arrays. scorers[0] also folds term
// contributions and bounds into document scores and bounds.
struct WANDQuery {
  std::vector<PostingList> posting_lists;
  std::vector<scorer::ScorerHandle> scorers;
  std::vector<std::string> fields;  // the term's field: document lengths and block maxima
  std::vector<std::string> terms;   // the analysed term text: block maxima
  std::size_t k = 0;

  // Refuses arrays of different lengths.
  static StorageResult<WANDQuery> create(std::vector<PostingList> posting_lists,
                                         std::vector<scorer::ScorerHandle> scorers, std::vector<std::string> fields,
                                         std::vector<std::string> terms, std::size_t k);
};

struct TermCursor {
  std::span<const PostingEntry> entries;  // borrowed from the query
  std::size_t position = 0;
  double upper_bound = 0.0;

  std::uint64_t current_doc() const { return position < entries.size() ? entries[position].doc_id : kExhausted; }
};

// (current document, term index), kept sorted by document and then term.
using OrderPair = std::pair<std::uint64_t, std::size_t>;

// The top of the result heap is the worst kept entry: the lowest score, and among equal scores
// the highest document id.
struct HeapEntry {
  double score = 0.0;
  std::uint64_t doc_id = 0;
};

struct WANDResult {
  std::vector<PostingEntry> entries;  // ascending document id, each with its score only
  std::uint64_t scored_documents = 0;
  std::size_t candidate_documents = 0;  // distinct document ids over all posting lists
  std::uint64_t cursor_advances = 0;
};

class WANDScorer {
 public:
  // `index`, when given, supplies document lengths; without it a document's length is taken
  // to be the term frequency.
  explicit WANDScorer(const WANDQuery& query, const InvertedIndex* index = nullptr) : query_(query), index_(index) {}

  StorageResult<WANDResult> score_top_k() const;

 private:
  const WANDQuery& query_;
  const InvertedIndex* index_;
};

class BlockMaxWANDScorer {
 public:
  // The block maxima must have been computed with the query's scoring parameters.
  BlockMaxWANDScorer(std::string table, const WANDQuery& query, const BlockMaxIndex& block_maxes,
                     const InvertedIndex* index = nullptr)
      : table_(std::move(table)), query_(query), block_maxes_(block_maxes), index_(index) {}

  StorageResult<WANDResult> score_top_k() const;

 private:
  std::string table_;
  const WANDQuery& query_;
  const BlockMaxIndex& block_maxes_;
  const InvertedIndex* index_;
};

// ---- Steps shared by both scorers ----

// "invalid WAND input: {text}", as the message-only storage error.
StorageBackendError invalid_wand_input(std::string_view text);

// One cursor per term at position 0, with the term's checked upper bound.
StorageResult<std::vector<TermCursor>> build_cursors(const WANDQuery& query);

// The first pair of `order` at which the combined bound of the pairs so far reaches the
// threshold; none when no pair does.
StorageResult<std::optional<std::size_t>> select_pivot(std::span<const scorer::ScorerHandle> scorers,
                                                       std::span<const OrderPair> order,
                                                       std::span<const double> bounds, double threshold);

// The full score of `doc_id` from every cursor standing on it.
StorageResult<double> score_document(const WANDQuery& query, std::span<const TermCursor> cursors,
                                     const InvertedIndex* lengths, std::uint64_t doc_id);

// The bound of each pair of the order array, in its order.
using BoundProvider =
    std::function<StorageResult<std::vector<double>>(std::span<const TermCursor>, std::span<const OrderPair>)>;

// The pivot loop from the first bound computation to the finished result.
StorageResult<WANDResult> run_pivot_loop(const WANDQuery& query, std::vector<TermCursor> cursors,
                                         const BoundProvider& bounds, const InvertedIndex* lengths,
                                         std::size_t candidate_documents);

}  // namespace zoq_scoring::wand
