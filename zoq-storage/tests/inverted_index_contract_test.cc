#include "zoq-storage/inverted_index/contract.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "inverted_index_test_support.h"
#include "zoq-storage/inverted_index/memory.h"

namespace zoq_storage::inverted_index {
namespace {

using contract::Analyzer;
using contract::AnalyzerPhase;
using contract::IndexStats;
using contract::PostingList;
using contract::DocId;
using contract::InvertedIndex;
using contract::parse_analyzer_phase;
using contract::PostingEntry;
using contract::ScoringInputs;
using test::whitespace;

TEST(AnalyzerPhase, ParsesExactNames) {
  struct Case {
    const char* text;
    std::optional<AnalyzerPhase> phase;
  } cases[] = {
      {"index", AnalyzerPhase::Index}, {"search", AnalyzerPhase::Search}, {"query", AnalyzerPhase::Search},
      {"both", AnalyzerPhase::Both},   {"Index", std::nullopt},           {" index", std::nullopt},
      {"index ", std::nullopt},        {"", std::nullopt},                {"BOTH", std::nullopt},
  };
  for (const auto& c : cases) {
    auto parsed = parse_analyzer_phase(c.text);
    if (c.phase) {
      ASSERT_TRUE(parsed) << c.text;
      EXPECT_EQ(*parsed, *c.phase) << c.text;
    } else {
      ASSERT_FALSE(parsed) << c.text;
      EXPECT_EQ(parsed.error(), fmt::format("phase must be 'index'|'search'|'both', got `{}`", c.text));
    }
  }
  EXPECT_EQ(static_cast<int>(AnalyzerPhase::Index), 0);
  EXPECT_EQ(static_cast<int>(AnalyzerPhase::Search), 1);
  EXPECT_EQ(static_cast<int>(AnalyzerPhase::Both), 2);
}

TEST(CounterError, NamesTheCounter) {
  auto e = counter_error("posting count");
  EXPECT_EQ(e.kind, backend::StorageBackendErrorKind::Other);
  EXPECT_EQ(e.display(), "inverted-index posting count overflow or corruption");
}

// Keeps every shared body of the interface, so that each one runs over a real index.
class SharedBodies final : public InvertedIndex {
 public:
  explicit SharedBodies(MemoryInvertedIndex& inner) : inner_(inner) {}
  const Analyzer& analyzer() const override { return inner_.analyzer(); }
  StorageResult<void> add_document(DocId id, contract::DocumentFields f) override {
    return inner_.add_document(id, std::move(f));
  }
  StorageResult<void> remove_document(DocId id) override { return inner_.remove_document(id); }
  StorageResult<void> clear() override { return inner_.clear(); }
  StorageResult<void> try_rebuild_documents(std::vector<contract::IndexedDocument> d) override {
    return inner_.try_rebuild_documents(std::move(d));
  }
  StorageResult<PostingList> get_posting_list(std::string_view f, std::string_view t) const override {
    return inner_.get_posting_list(f, t);
  }
  StorageResult<void> for_each_term_freq(std::string_view f, std::string_view t,
                                         const contract::TermFreqVisitor& v) const override {
    return inner_.for_each_term_freq(f, t, v);
  }
  StorageResult<std::uint64_t> doc_freq(std::string_view f, std::string_view t) const override {
    return inner_.doc_freq(f, t);
  }
  StorageResult<std::uint64_t> get_doc_length(DocId id, std::string_view f) const override {
    return inner_.get_doc_length(id, f);
  }
  StorageResult<std::uint64_t> get_term_freq(DocId id, std::string_view f, std::string_view t) const override {
    return inner_.get_term_freq(id, f, t);
  }
  StorageResult<std::uint64_t> doc_count() const override { return inner_.doc_count(); }
  StorageResult<std::uint64_t> total_field_length(std::string_view f) const override {
    return inner_.total_field_length(f);
  }
  StorageResult<std::vector<std::string>> vocabulary_terms(std::string_view f) const override {
    return inner_.vocabulary_terms(f);
  }
  StorageResult<IndexStats> stats() const override { return inner_.stats(); }
  StorageResult<std::uint64_t> posting_count(std::optional<std::string_view> f) const override {
    return inner_.posting_count(f);
  }
  StorageResult<std::uint64_t> doc_length_count(std::optional<std::string_view> f) const override {
    return inner_.doc_length_count(f);
  }
  StorageResult<std::uint64_t> term_count(std::optional<std::string_view> f) const override {
    return inner_.term_count(f);
  }
  StorageResult<std::shared_ptr<const InvertedIndex>> snapshot() const override { return inner_.snapshot(); }
  StorageResult<std::vector<std::string>> field_names() const override { return inner_.field_names(); }
  StorageResult<void> set_field_analyzer(std::string_view f, Analyzer a, AnalyzerPhase p) override {
    return inner_.set_field_analyzer(f, std::move(a), p);
  }
  StorageResult<void> remove_field_analyzers(std::string_view f) override {
    return inner_.remove_field_analyzers(f);
  }
  Analyzer get_field_analyzer(std::string_view f) const override { return inner_.get_field_analyzer(f); }
  Analyzer get_search_analyzer(std::string_view f) const override { return inner_.get_search_analyzer(f); }

 private:
  MemoryInvertedIndex& inner_;
};

class SharedBodiesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(memory_.add_document(1, {{"body", "a b a"}, {"title", "a c"}}));
    ASSERT_TRUE(memory_.add_document(2, {{"title", "b a a a"}}));
    ASSERT_TRUE(memory_.add_document(3, {{"body", "c"}}));
  }
  MemoryInvertedIndex memory_{whitespace()};
  SharedBodies index_{memory_};
};

TEST_F(SharedBodiesTest, SumsOverFields) {
  EXPECT_EQ(*index_.doc_freq_any_field("a"), 3u);  // body: 1; title: 1, 2
  EXPECT_EQ(*index_.doc_freq_any_field("zzz"), 0u);
  EXPECT_EQ(*index_.get_total_doc_length(1), 5u);
  EXPECT_EQ(*index_.get_total_doc_length(42), 0u);
  EXPECT_EQ(*index_.get_total_term_freq(1, "a"), 3u);
  EXPECT_EQ(*index_.get_total_term_freq(2, "a"), 3u);
  EXPECT_EQ(*index_.field_doc_count("title"), 2u);
}

TEST_F(SharedBodiesTest, UnionOfATermsListsOverFieldsMergesPositions) {
  auto list = index_.get_posting_list_any_field("a");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ(list->entries()[0].doc_id, 1u);
  // body positions 0, 2 and title position 0, freed of the duplicate.
  EXPECT_EQ(list->entries()[0].payload.positions, (std::vector<std::uint32_t>{0, 2}));
  EXPECT_EQ(list->entries()[1].doc_id, 2u);
  EXPECT_EQ(list->entries()[1].payload.positions, (std::vector<std::uint32_t>{1, 2, 3}));
  EXPECT_TRUE(index_.get_posting_list_any_field("zzz")->empty());
}

TEST_F(SharedBodiesTest, BulkReadsAnswerEveryRequestedId) {
  auto lengths = index_.get_doc_lengths_bulk({3, 1, 99, 1}, "body");
  ASSERT_TRUE(lengths);
  EXPECT_EQ(*lengths, (std::map<DocId, std::uint64_t>{{1, 3}, {3, 1}, {99, 0}}));

  auto freqs = index_.get_term_freqs_bulk({2, 1, 7}, "title", "a");
  ASSERT_TRUE(freqs);
  EXPECT_EQ(*freqs, (std::map<DocId, std::uint64_t>{{1, 1}, {2, 3}, {7, 0}}));

  auto inputs = index_.get_scoring_inputs_bulk({2, 1, 2, 50}, "title", {"a", "b", "zzz"});
  ASSERT_TRUE(inputs);
  EXPECT_EQ(*inputs, (std::vector<ScoringInputs>{
                         {4, {3, 1, 0}}, {2, {1, 0, 0}}, {4, {3, 1, 0}}, {0, {0, 0, 0}}}));

  auto lists = index_.get_posting_lists_bulk("body", {"c", "zzz", "a"});
  ASSERT_TRUE(lists);
  ASSERT_EQ(lists->size(), 3u);
  EXPECT_EQ((*lists)[0].size(), 1u);
  EXPECT_EQ((*lists)[0].entries()[0].doc_id, 3u);
  EXPECT_TRUE((*lists)[1].empty());
  EXPECT_EQ((*lists)[2].entries()[0].payload.positions, (std::vector<std::uint32_t>{0, 2}));
}

TEST_F(SharedBodiesTest, PostingVisitAndFieldStatistics) {
  std::vector<std::pair<DocId, std::size_t>> seen;
  ASSERT_TRUE(index_.for_each_posting("title", "a", [&](const PostingEntry& e) {
    seen.emplace_back(e.doc_id, e.payload.positions.size());
  }));
  EXPECT_EQ(seen, (std::vector<std::pair<DocId, std::size_t>>{{1, 1}, {2, 3}}));

  auto title = index_.field_stats("title");
  ASSERT_TRUE(title);
  EXPECT_EQ(title->total_docs, 2u);
  EXPECT_DOUBLE_EQ(title->avg_doc_length, 3.0);
  EXPECT_EQ(title->doc_freq("body", "c"), 1u);
  auto scalar = index_.field_stats_scalar("body");
  ASSERT_TRUE(scalar);
  EXPECT_EQ(scalar->total_docs, 2u);
  EXPECT_DOUBLE_EQ(scalar->avg_doc_length, 2.0);
  EXPECT_TRUE(scalar->doc_freqs.empty());
}

TEST_F(SharedBodiesTest, NoPersistedBlockMaximaAndNoWritableSnapshot) {
  struct Unit final : block_max_index::BlockMaxScorer {
    double score(std::uint64_t, std::uint64_t, std::uint64_t) const override { return 1.0; }
  } scorer;
  auto rebuilt = index_.rebuild_persisted_block_max("body", scorer, "bm25:1.2:0.75");
  ASSERT_TRUE(rebuilt);
  EXPECT_FALSE(*rebuilt);
  auto maxes = index_.persisted_block_max_scores("body", "a", "bm25:1.2:0.75");
  ASSERT_TRUE(maxes);
  EXPECT_FALSE(maxes->has_value());

  auto writable = index_.writable_snapshot();
  ASSERT_FALSE(writable);
  EXPECT_EQ(writable.error().display(), "writable inverted-index snapshots are not supported by this backend");
  // The in-memory index hands one out.
  EXPECT_TRUE(memory_.writable_snapshot());
}

TEST_F(SharedBodiesTest, TryOperationsAreThePlainOnes) {
  ASSERT_TRUE(index_.try_add_document(4, {{"body", "d"}}));
  EXPECT_EQ(*memory_.doc_count(), 4u);
  ASSERT_TRUE(index_.try_remove_document(1));
  EXPECT_EQ(*memory_.doc_count(), 3u);
  EXPECT_EQ(*memory_.get_doc_length(1, "body"), 0u);
  ASSERT_TRUE(index_.try_clear());
  EXPECT_EQ(*memory_.doc_count(), 0u);
}

}  // namespace
}  // namespace zoq_storage::inverted_index
