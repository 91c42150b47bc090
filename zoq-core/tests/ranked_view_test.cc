#include "zoq-core/ranked_view.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "zoq-core/cancel.h"
#include "zoq-core/types/index_stats.h"

namespace zoq_core::ranked_view {
namespace {

PostingEntry scored(std::uint64_t id, double score) { return PostingEntry{id, {{}, score, {}}}; }

std::vector<std::uint64_t> ids(const std::vector<PostingEntry>& entries) {
  std::vector<std::uint64_t> out;
  for (const auto& e : entries) out.push_back(e.doc_id);
  return out;
}

TEST(RankedView, SelectTopK) {
  const PostingList list = PostingList::from_unsorted({scored(9, 0.5), scored(4, 0.9), scored(2, 0.9), scored(1, 0.1)});
  struct Case {
    std::size_t k;
    std::vector<std::uint64_t> expected;
  };
  const std::vector<Case> cases = {{0, {}}, {1, {2}}, {2, {2, 4}}, {3, {2, 4, 9}}, {4, {1, 2, 4, 9}}, {9, {1, 2, 4, 9}}};
  for (const auto& c : cases) {
    EXPECT_EQ(ids(RankedView(list).select_top_k(c.k)), c.expected) << "k=" << c.k;
    RankedView ranked(list);
    ranked.rank_entries();
    EXPECT_EQ(ids(std::move(ranked).select_top_k(c.k)), c.expected) << "ranked, k=" << c.k;
  }
}

TEST(RankedView, TotalOrderOfScores) {
  const double inf = std::numeric_limits<double>::infinity();
  const double pos_nan = std::bit_cast<double>(0x7ff8000000000000ull);
  const double neg_nan = std::bit_cast<double>(0xfff8000000000000ull);
  EXPECT_EQ(ids(RankedView(PostingList({scored(1, 0.0), scored(2, -0.0)})).select_top_k(1)),
            (std::vector<std::uint64_t>{1}));
  EXPECT_EQ(ids(RankedView(PostingList({scored(1, 0.0), scored(2, -0.0)})).select_top_k(1)),
            (std::vector<std::uint64_t>{1}));
  const PostingList l({scored(1, inf), scored(2, pos_nan), scored(3, -inf), scored(4, neg_nan), scored(5, 1.0)});
  RankedView v(l);
  v.rank_entries();
  std::vector<std::uint64_t> order;
  for (const auto* e : *v.ranking()) order.push_back(e->doc_id);
  EXPECT_EQ(order, (std::vector<std::uint64_t>{2, 1, 5, 3, 4}));
}

TEST(Cancellation, SharedFlag) {
  const cancel::CancellationToken token;
  EXPECT_TRUE(token.check().has_value());
  const cancel::CancellationToken copy = token;
  std::thread([copy] { copy.cancel(); }).join();
  for (const auto* t : {&token, &copy}) {
    auto r = t->check();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().display(), "canceling statement due to user request");
  }
  EXPECT_EQ(debug_text::to_debug_string(cancel::QueryCancelled{}), "QueryCancelled");
  EXPECT_TRUE(cancel::CancellationToken().check().has_value());
}

TEST(IndexStats, DocFreq) {
  types::index_stats::IndexStats stats;
  EXPECT_EQ(stats.doc_freq("body", "cat"), 0u);
  stats.set_doc_freq("body", "cat", 3);
  stats.set_doc_freq("body", "cat", 5);
  stats.set_doc_freq("title", "cat", 1);
  EXPECT_EQ(stats.doc_freq("body", "cat"), 5u);
  EXPECT_EQ(stats.doc_freq("title", "cat"), 1u);
  EXPECT_EQ(stats.doc_freq("body", "dog"), 0u);
  EXPECT_EQ(stats.doc_freqs.begin()->first.second, "cat");
}

}  // namespace
}  // namespace zoq_core::ranked_view
