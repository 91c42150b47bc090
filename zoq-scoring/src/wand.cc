#include "zoq-scoring/wand.h"

#include <algorithm>
#include <cmath>
#include <compare>
#include <queue>

#include <fmt/format.h>

#include "float_text.h"

namespace zoq_scoring::wand {

namespace {

using zoq_core::posting_list::PostingList;

// Bounds and scores must be finite and not negative (either zero passes): pruning compares
// them with the threshold, and a negative or NaN value would break that comparison.
StorageResult<void> check_value(std::string_view name, double v) {
  if (std::isfinite(v) && !(v < 0.0)) return {};
  return std::unexpected(
      invalid_wand_input(fmt::format("{} must be finite and non-negative, got {}", name, detail::float_text(v))));
}

StorageResult<void> check_lengths(const WANDQuery& q) {
  const auto n = q.posting_lists.size();
  if (q.scorers.size() == n && q.fields.size() == n && q.terms.size() == n) return {};
  return std::unexpected(invalid_wand_input(
      fmt::format("WAND term arrays must have equal lengths: posting_lists={}, scorers={}, fields={}, terms={}", n,
                  q.scorers.size(), q.fields.size(), q.terms.size())));
}

// The term frequency of a posting: its number of positions, at least 1.
std::uint64_t term_freq(const PostingEntry& e) {
  return std::max<std::uint64_t>(e.payload.positions.size(), 1);
}

// Distinct document ids over all lists, by a k-way merge of the sorted lists.
std::size_t count_candidates(const std::vector<PostingList>& lists) {
  using Head = std::pair<std::uint64_t, std::size_t>;  // (document, list)
  std::priority_queue<Head, std::vector<Head>, std::greater<>> heads;
  std::vector<std::size_t> next(lists.size(), 0);
  for (std::size_t i = 0; i < lists.size(); ++i) {
    if (!lists[i].empty()) heads.emplace(lists[i].entries()[0].doc_id, i);
  }
  std::size_t count = 0;
  bool have_last = false;
  std::uint64_t last = 0;
  while (!heads.empty()) {
    const auto [doc, list] = heads.top();
    heads.pop();
    if (!have_last || doc != last) {
      ++count;
      last = doc;
      have_last = true;
    }
    const auto& entries = lists[list].entries();
    if (++next[list] < entries.size()) heads.emplace(entries[next[list]].doc_id, list);
  }
  return count;
}

// Better-ranked first: higher score (total order of floats), then lower document id. A heap
// ordered by it keeps the worst kept entry on top.
bool ranks_better(const HeapEntry& a, const HeapEntry& b) {
  const auto c = std::strong_order(a.score, b.score);
  if (c != 0) return c > 0;
  return a.doc_id < b.doc_id;
}

void sort_order(std::vector<OrderPair>& order) { std::sort(order.begin(), order.end()); }

// Steps 1 to 4 shared by both scorers; the result is final when the query is trivially empty.
struct Prepared {
  std::vector<TermCursor> cursors;
  std::size_t candidates = 0;
};

StorageResult<Prepared> prepare(const WANDQuery& query) {
  if (auto ok = check_lengths(query); !ok) return std::unexpected(std::move(ok.error()));
  auto cursors = build_cursors(query);
  if (!cursors) return std::unexpected(std::move(cursors.error()));
  return Prepared{std::move(*cursors), count_candidates(query.posting_lists)};
}

WANDResult empty_result(std::size_t candidates) {
  WANDResult r;
  r.candidate_documents = candidates;
  return r;
}

}  // namespace

StorageBackendError invalid_wand_input(std::string_view text) {
  return StorageBackendError::other(fmt::format("invalid WAND input: {}", text));
}

StorageResult<WANDQuery> WANDQuery::create(std::vector<PostingList> posting_lists,
                                           std::vector<scorer::ScorerHandle> scorers, std::vector<std::string> fields,
                                           std::vector<std::string> terms, std::size_t k) {
  WANDQuery q{std::move(posting_lists), std::move(scorers), std::move(fields), std::move(terms), k};
  if (auto ok = check_lengths(q); !ok) return std::unexpected(std::move(ok.error()));
  return q;
}

StorageResult<std::vector<TermCursor>> build_cursors(const WANDQuery& query) {
  std::vector<TermCursor> cursors;
  cursors.reserve(query.posting_lists.size());
  for (std::size_t i = 0; i < query.posting_lists.size(); ++i) {
    const auto& entries = query.posting_lists[i].entries();
    const double bound = query.scorers[i]->term_upper_bound(entries.size());
    if (auto ok = check_value("WAND term upper bound", bound); !ok) return std::unexpected(std::move(ok.error()));
    cursors.push_back(TermCursor{std::span<const PostingEntry>(entries), 0, bound});
  }
  return cursors;
}

StorageResult<std::optional<std::size_t>> select_pivot(std::span<const scorer::ScorerHandle> scorers,
                                                       std::span<const OrderPair> order,
                                                       std::span<const double> bounds, double threshold) {
  if (bounds.size() != order.size()) {
    return std::unexpected(invalid_wand_input(
        fmt::format("bound provider returned {} bounds for {} terms", bounds.size(), order.size())));
  }
  for (double b : bounds) {
    if (auto ok = check_value("WAND pruning bound", b); !ok) return std::unexpected(std::move(ok.error()));
  }
  std::vector<double> prefix;
  prefix.reserve(order.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (order[i].first == kExhausted) break;
    prefix.push_back(bounds[i]);
    const double cumulative = scorers[0]->finalize_upper_bound(prefix);
    if (auto ok = check_value("WAND cumulative upper bound", cumulative); !ok) {
      return std::unexpected(std::move(ok.error()));
    }
    if (cumulative >= threshold) return std::optional<std::size_t>(i);
  }
  return std::optional<std::size_t>();
}

StorageResult<double> score_document(const WANDQuery& query, std::span<const TermCursor> cursors,
                                     const InvertedIndex* lengths, std::uint64_t doc_id) {
  std::vector<double> contributions;
  contributions.reserve(cursors.size());
  // Terms of one field share the document's length; read it once per field.
  std::vector<std::pair<std::string_view, std::uint64_t>> known_lengths;
  for (std::size_t i = 0; i < cursors.size(); ++i) {
    const auto& cursor = cursors[i];
    if (cursor.current_doc() != doc_id) continue;
    const std::uint64_t tf = term_freq(cursor.entries[cursor.position]);
    std::uint64_t length = tf;
    if (lengths) {
      const std::string_view field = query.fields[i];
      auto known = std::find_if(known_lengths.begin(), known_lengths.end(),
                                [&](const auto& kv) { return kv.first == field; });
      std::uint64_t stored = 0;
      if (known != known_lengths.end()) {
        stored = known->second;
      } else {
        auto read = lengths->get_doc_length(doc_id, field);
        if (!read) return std::unexpected(std::move(read.error()));
        stored = *read;
        known_lengths.emplace_back(field, stored);
      }
      length = std::max(stored, tf);
    }
    const double s = query.scorers[i]->term_score(tf, length, cursor.entries.size());
    if (auto ok = check_value("WAND term score", s); !ok) return std::unexpected(std::move(ok.error()));
    contributions.push_back(s);
  }
  const double score = query.scorers[0]->finalize_score(contributions);
  if (auto ok = check_value("WAND finalized score", score); !ok) return std::unexpected(std::move(ok.error()));
  return score;
}

StorageResult<WANDResult> run_pivot_loop(const WANDQuery& query, std::vector<TermCursor> cursors,
                                         const BoundProvider& bounds, const InvertedIndex* lengths,
                                         std::size_t candidate_documents) {
  const std::size_t k = query.k;
  std::vector<HeapEntry> heap;
  heap.reserve(std::min(candidate_documents, k));
  double threshold = 0.0;
  WANDResult result;
  result.candidate_documents = candidate_documents;

  std::vector<OrderPair> order;
  order.reserve(cursors.size());
  for (std::size_t i = 0; i < cursors.size(); ++i) order.emplace_back(cursors[i].current_doc(), i);
  sort_order(order);

  while (!order.empty() && order.front().first != kExhausted) {
    auto pair_bounds = bounds(cursors, order);
    if (!pair_bounds) return std::unexpected(std::move(pair_bounds.error()));
    auto pivot = select_pivot(query.scorers, order, *pair_bounds, threshold);
    if (!pivot) return std::unexpected(std::move(pivot.error()));
    if (!*pivot) break;
    const std::uint64_t p = order[**pivot].first;

    if (p == order.front().first) {
      auto score = score_document(query, cursors, lengths, p);
      if (!score) return std::unexpected(std::move(score.error()));
      if (result.scored_documents == UINT64_MAX) {
        return std::unexpected(invalid_wand_input("scored-document counter overflowed"));
      }
      ++result.scored_documents;

      const HeapEntry entry{*score, p};
      if (heap.size() < k) {
        heap.push_back(entry);
        std::push_heap(heap.begin(), heap.end(), ranks_better);
        if (heap.size() == k) threshold = heap.front().score;
      } else if (ranks_better(entry, heap.front())) {
        std::pop_heap(heap.begin(), heap.end(), ranks_better);
        heap.back() = entry;
        std::push_heap(heap.begin(), heap.end(), ranks_better);
        threshold = heap.front().score;
      }

      // Every cursor on p moves one step; they form a prefix of the sorted pairs.
      for (auto& [doc, term] : order) {
        if (doc != p) break;
        ++cursors[term].position;
        doc = cursors[term].current_doc();
      }
    } else {
      auto& [doc, term] = order.front();
      auto& cursor = cursors[term];
      const auto first = cursor.entries.begin() + static_cast<std::ptrdiff_t>(cursor.position);
      const auto hit = std::lower_bound(first, cursor.entries.end(), p,
                                        [](const PostingEntry& e, std::uint64_t id) { return e.doc_id < id; });
      cursor.position = static_cast<std::size_t>(hit - cursor.entries.begin());
      if (result.cursor_advances == UINT64_MAX) {
        return std::unexpected(invalid_wand_input("cursor-advance counter overflowed"));
      }
      ++result.cursor_advances;
      doc = cursor.current_doc();
    }
    sort_order(order);
  }

  result.entries.reserve(heap.size());
  for (const auto& h : heap) {
    PostingEntry e;
    e.doc_id = h.doc_id;
    e.payload.score = h.score;
    result.entries.push_back(std::move(e));
  }
  std::sort(result.entries.begin(), result.entries.end(),
            [](const PostingEntry& a, const PostingEntry& b) { return a.doc_id < b.doc_id; });
  return result;
}

StorageResult<WANDResult> WANDScorer::score_top_k() const {
  auto prepared = prepare(query_);
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  if (query_.posting_lists.empty() || query_.k == 0) return empty_result(prepared->candidates);
  const BoundProvider global_bounds = [](std::span<const TermCursor> cursors,
                                         std::span<const OrderPair> order) -> StorageResult<std::vector<double>> {
    std::vector<double> out;
    out.reserve(order.size());
    for (const auto& [doc, term] : order) out.push_back(doc == kExhausted ? 0.0 : cursors[term].upper_bound);
    return out;
  };
  return run_pivot_loop(query_, std::move(prepared->cursors), global_bounds, index_, prepared->candidates);
}

StorageResult<WANDResult> BlockMaxWANDScorer::score_top_k() const {
  auto prepared = prepare(query_);
  if (!prepared) return std::unexpected(std::move(prepared.error()));

  // Entry j of a term's suffix list bounds every score the term gives from block j onward.
  std::vector<std::vector<double>> suffix(query_.terms.size());
  for (std::size_t i = 0; i < query_.terms.size(); ++i) {
    const auto maxes = block_maxes_.block_maxes(table_, query_.fields[i], query_.terms[i]);
    if (!maxes || maxes->empty()) continue;
    auto& out = suffix[i];
    out.resize(maxes->size());
    double running = 0.0;
    for (std::size_t j = maxes->size(); j-- > 0;) {
      const double m = (*maxes)[j];
      if (m > running) running = m;  // NaN compares false and is skipped
      out[j] = running;
    }
  }

  if (query_.posting_lists.empty() || query_.k == 0) return empty_result(prepared->candidates);
  const BoundProvider block_bounds = [&](std::span<const TermCursor> cursors,
                                         std::span<const OrderPair> order) -> StorageResult<std::vector<double>> {
    std::vector<double> out;
    out.reserve(order.size());
    for (const auto& [doc, term] : order) {
      if (doc == kExhausted) {
        out.push_back(0.0);
        continue;
      }
      auto block = block_maxes_.block_index_for(cursors[term].position);
      if (!block) return std::unexpected(std::move(block.error()));
      const auto& term_suffix = suffix[term];
      if (*block < term_suffix.size() && term_suffix[*block] > 0.0) {
        out.push_back(term_suffix[*block]);
      } else {
        out.push_back(cursors[term].upper_bound);
      }
    }
    return out;
  };
  return run_pivot_loop(query_, std::move(prepared->cursors), block_bounds, index_, prepared->candidates);
}

}  // namespace zoq_scoring::wand
