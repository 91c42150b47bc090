#include "zoq-storage/inverted_index/memory.h"

#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "inverted_index_test_support.h"

namespace zoq_storage::inverted_index {

// Reaches the held counters so that tests can put them at their limits, or break the reverse
// index the way a fault would, without indexing 2^64 documents.
struct MemoryInvertedIndexTestPeer {
  static std::uint64_t& doc_count(MemoryInvertedIndex& i) { return i.doc_count_; }
  static std::uint64_t& field_total(MemoryInvertedIndex& i, const std::string& f) {
    return i.field_total_lengths_[f];
  }
  static std::uint64_t& field_docs(MemoryInvertedIndex& i, const std::string& f) {
    return i.field_doc_counts_[f];
  }
  static std::uint64_t& doc_length(MemoryInvertedIndex& i, DocId id, const std::string& f) {
    return i.doc_lengths_[id][f];
  }
  static void drop_doc_terms(MemoryInvertedIndex& i, DocId id) { i.doc_terms_.erase(id); }
  static void drop_doc_lengths(MemoryInvertedIndex& i, DocId id) { i.doc_lengths_.erase(id); }
  static void drop_posting(MemoryInvertedIndex& i, const std::string& f, const std::string& t, DocId id) {
    auto it = i.postings_.find(FieldTerm(f, t));
    it->second.erase(id);
    if (it->second.empty()) i.postings_.erase(it);
  }
};

namespace {

using Peer = MemoryInvertedIndexTestPeer;
using contract::PostingEntry;
using test::Analyzer;
using test::broken;
using test::commas;
using test::dump;
using test::keyword;
using test::whitespace;

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

std::vector<std::uint32_t> positions(const InvertedIndex& index, std::string_view field,
                                     std::string_view term, DocId id) {
  auto list = index.get_posting_list(field, term);
  EXPECT_TRUE(list);
  const auto* entry = list->get_entry(id);
  return entry ? entry->payload.positions : std::vector<std::uint32_t>{};
}

TEST(MemoryInvertedIndex, IndexesPositionsLengthsAndTotals) {
  MemoryInvertedIndex index(whitespace());
  ASSERT_TRUE(index.add_document(7, {{"body", "a b a"}}));

  EXPECT_EQ(positions(index, "body", "a", 7), (std::vector<std::uint32_t>{0, 2}));
  EXPECT_EQ(positions(index, "body", "b", 7), (std::vector<std::uint32_t>{1}));
  auto list = index.get_posting_list("body", "a");
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ(list->entries()[0].payload.score, 0.0);
  EXPECT_TRUE(list->entries()[0].payload.fields.empty());

  EXPECT_EQ(*index.get_term_freq(7, "body", "a"), 2u);
  EXPECT_EQ(*index.get_term_freq(7, "body", "zzz"), 0u);
  EXPECT_EQ(*index.get_doc_length(7, "body"), 3u);
  EXPECT_EQ(*index.total_field_length("body"), 3u);
  EXPECT_EQ(*index.field_doc_count("body"), 1u);
  EXPECT_EQ(*index.doc_count(), 1u);
  EXPECT_EQ(*index.doc_freq("body", "a"), 1u);
}

TEST(MemoryInvertedIndex, PositionsNumberTheAnalyzersTokens) {
  // Stop words leave no gap: positions count the analyzer's output, not the words of the text.
  MemoryInvertedIndex index(zoq_analysis::analyzer::standard_analyzer("english"));
  ASSERT_TRUE(index.add_document(1, {{"body", "The Running Dogs run"}}));
  EXPECT_EQ(*index.vocabulary_terms("body"), (std::vector<std::string>{"dog", "run"}));
  EXPECT_EQ(positions(index, "body", "run", 1), (std::vector<std::uint32_t>{0, 2}));
  EXPECT_EQ(positions(index, "body", "dog", 1), (std::vector<std::uint32_t>{1}));
  EXPECT_EQ(*index.get_doc_length(1, "body"), 3u);
}

TEST(MemoryInvertedIndex, PositionsStayAscendingAndDistinctOverManyRepeats) {
  MemoryInvertedIndex index(whitespace());
  ASSERT_TRUE(index.add_document(1, {{"body", "x y x x z x"}}));
  EXPECT_EQ(positions(index, "body", "x", 1), (std::vector<std::uint32_t>{0, 2, 3, 5}));
  EXPECT_EQ(*index.get_term_freq(1, "body", "x"), 4u);
  std::vector<std::pair<DocId, std::uint64_t>> seen;
  ASSERT_TRUE(index.for_each_term_freq("body", "x", [&](DocId id, std::uint64_t tf) { seen.emplace_back(id, tf); }));
  EXPECT_EQ(seen, (std::vector<std::pair<DocId, std::uint64_t>>{{1, 4}}));
}

TEST(MemoryInvertedIndex, PostingsComeInAscendingDocumentOrder) {
  MemoryInvertedIndex index(whitespace());
  for (DocId id : {30, 10, 20}) ASSERT_TRUE(index.add_document(id, {{"body", "w"}}));
  std::vector<DocId> ids;
  ASSERT_TRUE(index.for_each_posting("body", "w", [&](const PostingEntry& e) { ids.push_back(e.doc_id); }));
  EXPECT_EQ(ids, (std::vector<DocId>{10, 20, 30}));
  std::vector<DocId> listed;
  auto list = index.get_posting_list("body", "w");
  for (const auto& e : list->entries()) listed.push_back(e.doc_id);
  EXPECT_EQ(listed, ids);
}

TEST(MemoryInvertedIndex, ReplacingADocumentWithdrawsItsOldVersion) {
  MemoryInvertedIndex index(whitespace());
  ASSERT_TRUE(index.add_document(1, {{"body", "a b a"}}));
  ASSERT_TRUE(index.add_document(2, {{"body", "b c"}}));
  ASSERT_TRUE(index.add_document(1, {{"title", "c"}}));

  EXPECT_EQ(*index.doc_count(), 2u);
  EXPECT_EQ(*index.field_names(), (std::vector<std::string>{"body", "title"}));
  EXPECT_EQ(*index.doc_freq("body", "a"), 0u);
  EXPECT_EQ(*index.vocabulary_terms("body"), (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(*index.total_field_length("body"), 2u);
  EXPECT_EQ(*index.field_doc_count("body"), 1u);
  EXPECT_EQ(*index.get_doc_length(1, "body"), 0u);
  EXPECT_EQ(*index.get_doc_length(1, "title"), 1u);

  // Replacing the last document of a field takes the field away.
  ASSERT_TRUE(index.add_document(2, {{"title", "d e"}}));
  EXPECT_EQ(*index.field_names(), (std::vector<std::string>{"title"}));
  EXPECT_EQ(*index.total_field_length("body"), 0u);
  EXPECT_EQ(*index.posting_count("body"), 0u);
  EXPECT_EQ(*index.total_field_length("title"), 3u);
  EXPECT_EQ(*index.doc_count(), 2u);
}

TEST(MemoryInvertedIndex, EmptyFieldMapUnindexesTheDocument) {
  MemoryInvertedIndex index(whitespace());
  ASSERT_TRUE(index.add_document(5, {}));
  EXPECT_EQ(*index.doc_count(), 0u);
  ASSERT_TRUE(index.add_document(5, {{"body", "a"}}));
  ASSERT_TRUE(index.add_document(6, {{"body", "a"}}));
  ASSERT_TRUE(index.add_document(5, {}));
  EXPECT_EQ(*index.doc_count(), 1u);
  EXPECT_EQ(*index.doc_freq("body", "a"), 1u);
  EXPECT_EQ(*index.get_doc_length(5, "body"), 0u);
  EXPECT_EQ(*index.total_field_length("body"), 1u);
}

TEST(MemoryInvertedIndex, FieldWithoutTokensCountsButHasNoPosting) {
  MemoryInvertedIndex index(whitespace());
  ASSERT_TRUE(index.add_document(1, {{"body", ""}, {"title", "t"}}));
  EXPECT_EQ(*index.get_doc_length(1, "body"), 0u);
  EXPECT_EQ(*index.field_doc_count("body"), 1u);
  EXPECT_EQ(*index.field_names(), (std::vector<std::string>{"body", "title"}));
  EXPECT_EQ(*index.posting_count("body"), 0u);
  EXPECT_TRUE(index.vocabulary_terms("body")->empty());
  EXPECT_EQ(*index.doc_length_count(std::nullopt), 2u);

  // A document whose only field is empty is still indexed.
  ASSERT_TRUE(index.add_document(2, {{"body", "   "}}));
  EXPECT_EQ(*index.doc_count(), 2u);
  EXPECT_EQ(*index.field_doc_count("body"), 2u);
}

TEST(MemoryInvertedIndex, RemovingDocuments) {
  MemoryInvertedIndex index(whitespace());
  ASSERT_TRUE(index.remove_document(99));  // never added
  ASSERT_TRUE(index.add_document(1, {{"body", "a b"}, {"title", "a"}}));
  ASSERT_TRUE(index.add_document(2, {{"body", "a c c"}}));
  const std::string before_one = dump(index, {1, 2});

  ASSERT_TRUE(index.add_document(3, {{"body", "z"}, {"note", "n"}}));
  ASSERT_TRUE(index.remove_document(3));
  EXPECT_EQ(dump(index, {1, 2}), before_one);
  ASSERT_TRUE(index.remove_document(3));  // a second removal changes nothing
  EXPECT_EQ(dump(index, {1, 2}), before_one);

  ASSERT_TRUE(index.remove_document(1));
  EXPECT_EQ(*index.doc_count(), 1u);
  EXPECT_EQ(*index.field_names(), (std::vector<std::string>{"body"}));
  EXPECT_EQ(*index.total_field_length("body"), 3u);
  EXPECT_EQ(*index.doc_freq("body", "a"), 1u);
  EXPECT_EQ(*index.doc_freq("body", "b"), 0u);
  EXPECT_EQ(*index.term_count(std::nullopt), 2u);

  ASSERT_TRUE(index.remove_document(2));
  EXPECT_EQ(dump(index, {1, 2}), "docs=0\n");
  EXPECT_EQ(*index.posting_count(std::nullopt), 0u);
}

TEST(MemoryInvertedIndex, ClearKeepsAnalyzers) {
  MemoryInvertedIndex index(whitespace());
  ASSERT_TRUE(index.set_field_analyzer("tags", commas(), AnalyzerPhase::Both));
  ASSERT_TRUE(index.add_document(1, {{"tags", "x,y"}, {"body", "p q"}}));
  ASSERT_TRUE(index.clear());
  EXPECT_EQ(dump(index, {1}), "docs=0\n");
  EXPECT_EQ(*index.term_count(std::nullopt), 0u);
  EXPECT_EQ(index.get_field_analyzer("tags"), commas());
  ASSERT_TRUE(index.add_document(1, {{"tags", "x,y"}}));
  EXPECT_EQ(*index.vocabulary_terms("tags"), (std::vector<std::string>{"x", "y"}));
}

TEST(MemoryInvertedIndex, StatisticsOverSeveralFields) {
  MemoryInvertedIndex index(whitespace());
  ASSERT_TRUE(index.add_document(1, {{"body", "a b c"}, {"title", "a"}}));
  ASSERT_TRUE(index.add_document(2, {{"body", "a d"}}));

  auto stats = index.stats();
  ASSERT_TRUE(stats);
  EXPECT_EQ(stats->total_docs, 2u);
  EXPECT_DOUBLE_EQ(stats->avg_doc_length, 3.0);  // (5 + 1) / 2
  EXPECT_EQ(stats->doc_freq("body", "a"), 2u);
  EXPECT_EQ(stats->doc_freq("title", "a"), 1u);
  EXPECT_EQ(stats->doc_freqs.size(), 5u);

  EXPECT_EQ(*index.posting_count("body"), 5u);
  EXPECT_EQ(*index.posting_count(std::nullopt), 6u);
  EXPECT_EQ(*index.doc_length_count("body"), 2u);
  EXPECT_EQ(*index.doc_length_count("title"), 1u);
  EXPECT_EQ(*index.doc_length_count("nope"), 0u);
  EXPECT_EQ(*index.doc_length_count(std::nullopt), 3u);
  EXPECT_EQ(*index.term_count("body"), 4u);
  EXPECT_EQ(*index.term_count("title"), 1u);
  EXPECT_EQ(*index.term_count(std::nullopt), 4u);  // "a" of both fields counts once
  EXPECT_EQ(*index.vocabulary_terms("body"), (std::vector<std::string>{"a", "b", "c", "d"}));

  auto body = index.field_stats("body");
  EXPECT_EQ(body->total_docs, 2u);
  EXPECT_DOUBLE_EQ(body->avg_doc_length, 2.5);
  EXPECT_EQ(body->doc_freqs, stats->doc_freqs);
  auto title = index.field_stats_scalar("title");
  EXPECT_EQ(title->total_docs, 1u);
  EXPECT_DOUBLE_EQ(title->avg_doc_length, 1.0);
  EXPECT_TRUE(title->doc_freqs.empty());

  auto none = index.field_stats("nope");
  EXPECT_EQ(none->total_docs, 0u);
  EXPECT_EQ(none->avg_doc_length, 0.0);
  EXPECT_EQ(none->doc_freqs, stats->doc_freqs);
}

TEST(MemoryInvertedIndex, StatsOfAnEmptyIndex) {
  MemoryInvertedIndex index(whitespace());
  auto stats = index.stats();
  ASSERT_TRUE(stats);
  EXPECT_EQ(stats->total_docs, 0u);
  EXPECT_EQ(stats->avg_doc_length, 0.0);
  EXPECT_TRUE(stats->doc_freqs.empty());
  EXPECT_TRUE(index.field_names()->empty());
  EXPECT_TRUE(index.get_posting_list("body", "a")->empty());
}

TEST(MemoryInvertedIndex, FieldsAreIndexedWithTheirIndexPhaseAnalyzer) {
  MemoryInvertedIndex index(whitespace());
  ASSERT_TRUE(index.set_field_analyzer("tags", commas(), AnalyzerPhase::Index));
  ASSERT_TRUE(index.set_field_analyzer("name", keyword(), AnalyzerPhase::Search));
  ASSERT_TRUE(index.add_document(1, {{"tags", "red car,blue"}, {"name", "New York"}}));
  EXPECT_EQ(*index.vocabulary_terms("tags"), (std::vector<std::string>{"blue", "red car"}));
  // A search-only binding does not change indexing.
  EXPECT_EQ(*index.vocabulary_terms("name"), (std::vector<std::string>{"New", "York"}));
}

TEST(MemoryInvertedIndex, AnalyzerBindingsByPhase) {
  struct Case {
    const char* name;
    std::vector<std::pair<Analyzer, AnalyzerPhase>> bindings;
    bool remove_after;
    Analyzer index_side, search_side;
  } cases[] = {
      {"none", {}, false, whitespace(), whitespace()},
      {"index only", {{keyword(), AnalyzerPhase::Index}}, false, keyword(), keyword()},
      {"search only", {{keyword(), AnalyzerPhase::Search}}, false, whitespace(), keyword()},
      {"both", {{keyword(), AnalyzerPhase::Both}}, false, keyword(), keyword()},
      {"index then search", {{keyword(), AnalyzerPhase::Index}, {commas(), AnalyzerPhase::Search}}, false,
       keyword(), commas()},
      {"both then index", {{keyword(), AnalyzerPhase::Both}, {commas(), AnalyzerPhase::Index}}, false,
       commas(), keyword()},
      {"both then removed", {{keyword(), AnalyzerPhase::Both}}, true, whitespace(), whitespace()},
  };
  for (const auto& c : cases) {
    MemoryInvertedIndex index(whitespace());
    for (const auto& [analyzer, phase] : c.bindings) ASSERT_TRUE(index.set_field_analyzer("f", analyzer, phase));
    if (c.remove_after) {
      ASSERT_TRUE(index.remove_field_analyzers("f"));
    }
    EXPECT_EQ(index.get_field_analyzer("f"), c.index_side) << c.name;
    EXPECT_EQ(index.get_search_analyzer("f"), c.search_side) << c.name;
    EXPECT_EQ(index.get_field_analyzer("other"), whitespace()) << c.name;
    EXPECT_EQ(index.analyzer(), whitespace()) << c.name;
  }
}

TEST(MemoryInvertedIndex, FailedAnalysisChangesNothing) {
  MemoryInvertedIndex index(whitespace());
  ASSERT_TRUE(index.set_field_analyzer("bad", broken(), AnalyzerPhase::Index));
  ASSERT_TRUE(index.add_document(1, {{"body", "a b"}}));
  const std::string before = dump(index, {1, 2});

  for (DocId id : {1, 2}) {
    auto refused = index.add_document(id, {{"body", "c"}, {"bad", "x"}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, backend::StorageBackendErrorKind::Analysis);
    EXPECT_TRUE(refused.error().display().starts_with("text analysis failed: invalid pattern tokenizer "
                                                      "regular expression `(`: "))
        << refused.error().display();
    EXPECT_EQ(dump(index, {1, 2}), before);
  }
}

TEST(MemoryInvertedIndex, RebuildReplacesEverythingOrNothing) {
  MemoryInvertedIndex index(whitespace());
  ASSERT_TRUE(index.set_field_analyzer("bad", broken(), AnalyzerPhase::Index));
  ASSERT_TRUE(index.set_field_analyzer("tags", commas(), AnalyzerPhase::Both));
  ASSERT_TRUE(index.add_document(1, {{"body", "old text"}}));
  ASSERT_TRUE(index.add_document(9, {{"body", "gone"}}));
  const std::string before = dump(index, {1, 2, 3, 9});

  std::vector<IndexedDocument> failing = {
      {1, {{"body", "new"}}}, {2, {{"body", "two"}}}, {3, {{"bad", "x"}}}, {4, {{"body", "four"}}}};
  auto refused = index.try_rebuild_documents(std::move(failing));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, backend::StorageBackendErrorKind::Analysis);
  EXPECT_EQ(dump(index, {1, 2, 3, 9}), before);

  std::vector<IndexedDocument> docs = {
      {2, {{"body", "first"}}}, {3, {}}, {2, {{"tags", "a,b"}}}, {1, {{"body", "one one"}}}};
  ASSERT_TRUE(index.try_rebuild_documents(std::move(docs)));
  EXPECT_EQ(*index.doc_count(), 2u);
  EXPECT_EQ(*index.get_doc_length(9, "body"), 0u);
  EXPECT_EQ(*index.get_doc_length(3, "body"), 0u);
  // The later entry of id 2 replaced the earlier one, with the bindings still in force.
  EXPECT_EQ(*index.vocabulary_terms("body"), (std::vector<std::string>{"one"}));
  EXPECT_EQ(*index.vocabulary_terms("tags"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(*index.get_term_freq(1, "body", "one"), 2u);
  EXPECT_EQ(*index.total_field_length("body"), 2u);
  EXPECT_EQ(index.get_search_analyzer("tags"), commas());
}

TEST(MemoryInvertedIndex, SnapshotsAreIndependentCopies) {
  MemoryInvertedIndex index(whitespace());
  ASSERT_TRUE(index.set_field_analyzer("tags", commas(), AnalyzerPhase::Index));
  ASSERT_TRUE(index.add_document(1, {{"body", "a b"}, {"tags", "x,y"}}));
  ASSERT_TRUE(index.add_document(2, {{"body", "b"}}));

  auto snap = index.snapshot();
  ASSERT_TRUE(snap);
  const std::string at_snapshot = dump(**snap, {1, 2, 3});
  auto writable = index.writable_snapshot();
  ASSERT_TRUE(writable);

  ASSERT_TRUE(index.add_document(3, {{"body", "c"}}));
  ASSERT_TRUE(index.add_document(1, {{"title", "t"}}));
  ASSERT_TRUE(index.remove_document(2));
  ASSERT_TRUE(index.set_field_analyzer("tags", keyword(), AnalyzerPhase::Both));
  EXPECT_EQ(dump(**snap, {1, 2, 3}), at_snapshot);
  EXPECT_EQ((*snap)->get_field_analyzer("tags"), commas());
  EXPECT_EQ((*snap)->get_search_analyzer("tags"), commas());

  // Changes to the writable copy stay there.
  const std::string source = dump(index, {1, 2, 3, 4});
  ASSERT_TRUE((*writable)->add_document(4, {{"body", "d"}}));
  ASSERT_TRUE((*writable)->clear());
  EXPECT_EQ(dump(index, {1, 2, 3, 4}), source);
  EXPECT_EQ(dump(**snap, {1, 2, 3}), at_snapshot);
}

TEST(MemoryInvertedIndex, SnapshotIsReadWhileTheSourceChanges) {
  MemoryInvertedIndex index(whitespace());
  for (DocId id = 0; id < 50; ++id) ASSERT_TRUE(index.add_document(id, {{"body", "a b c"}}));
  auto snap = index.snapshot();
  ASSERT_TRUE(snap);
  const std::string at_snapshot = dump(**snap, {0, 1});
  std::thread reader([&] {
    for (int i = 0; i < 50; ++i) EXPECT_EQ((*snap)->doc_freq("body", "a").value(), 50u);
  });
  for (DocId id = 0; id < 50; ++id) ASSERT_TRUE(index.remove_document(id));
  reader.join();
  EXPECT_EQ(dump(**snap, {0, 1}), at_snapshot);
}

TEST(MemoryInvertedIndex, CounterOverflowsAreRefusedAndChangeNothing) {
  struct Case {
    const char* counter;
    std::function<void(MemoryInvertedIndex&)> seed;
    DocumentFields fields;
  } cases[] = {
      {"document count", [](auto& i) { Peer::doc_count(i) = kMax; }, {{"title", "x"}}},
      {"total field length", [](auto& i) { Peer::field_total(i, "body") = kMax - 1; }, {{"body", "p q"}}},
      {"field document count", [](auto& i) { Peer::field_docs(i, "body") = kMax; }, {{"body", "p"}}},
  };
  for (const auto& c : cases) {
    MemoryInvertedIndex index(whitespace());
    ASSERT_TRUE(index.add_document(1, {{"body", "a"}}));
    c.seed(index);
    const std::string before = dump(index, {1, 2});
    auto refused = index.add_document(2, c.fields);
    ASSERT_FALSE(refused) << c.counter;
    EXPECT_EQ(refused.error().display(), fmt::format("inverted-index {} overflow or corruption", c.counter));
    EXPECT_EQ(dump(index, {1, 2}), before) << c.counter;
  }
}

TEST(MemoryInvertedIndex, ReplacementAtTheLimitFitsBecauseTheOldVersionIsWithdrawn) {
  MemoryInvertedIndex index(whitespace());
  ASSERT_TRUE(index.add_document(1, {{"body", "a b"}}));
  Peer::doc_count(index) = kMax;
  Peer::field_docs(index, "body") = kMax;
  Peer::field_total(index, "body") = kMax;
  ASSERT_TRUE(index.add_document(1, {{"body", "c d"}}));
  EXPECT_EQ(*index.doc_count(), kMax);
  EXPECT_EQ(*index.total_field_length("body"), kMax);
  EXPECT_EQ(*index.field_doc_count("body"), kMax);
}

TEST(MemoryInvertedIndex, UnderflowsFromCorruptCountersAreRefused) {
  struct Case {
    const char* counter;
    std::function<void(MemoryInvertedIndex&)> seed;
  } cases[] = {
      {"document count", [](auto& i) { Peer::doc_count(i) = 0; }},
      {"total field length", [](auto& i) { Peer::field_total(i, "body") = 1; }},
      {"field document count", [](auto& i) { Peer::field_docs(i, "body") = 0; }},
  };
  for (const auto& c : cases) {
    for (bool replace : {false, true}) {
      MemoryInvertedIndex index(whitespace());
      ASSERT_TRUE(index.add_document(1, {{"body", "a b"}}));
      c.seed(index);
      const std::string before = dump(index, {1});
      auto refused = replace ? index.add_document(1, {{"body", "z"}}) : index.remove_document(1);
      ASSERT_FALSE(refused) << c.counter << " replace=" << replace;
      EXPECT_EQ(refused.error().display(), fmt::format("inverted-index {} overflow or corruption", c.counter));
      EXPECT_EQ(dump(index, {1}), before);
    }
  }
}

TEST(MemoryInvertedIndex, SumsOverCountersRefuseToWrap) {
  MemoryInvertedIndex index(whitespace());
  ASSERT_TRUE(index.add_document(1, {{"body", "a"}, {"title", "b"}}));
  Peer::field_total(index, "body") = kMax;
  Peer::field_docs(index, "title") = kMax;
  Peer::doc_length(index, 1, "title") = kMax;

  auto stats = index.stats();
  ASSERT_FALSE(stats);
  EXPECT_EQ(stats.error().display(), "inverted-index total document length overflow or corruption");
  auto rows = index.doc_length_count(std::nullopt);
  ASSERT_FALSE(rows);
  EXPECT_EQ(rows.error().display(), "inverted-index document-length row count overflow or corruption");
  auto total = index.get_total_doc_length(1);
  ASSERT_FALSE(total);
  EXPECT_EQ(total.error().display(), "inverted-index document length overflow or corruption");
  // Single-counter reads still answer.
  EXPECT_EQ(*index.doc_length_count("title"), kMax);
}

TEST(MemoryInvertedIndex, BrokenReverseIndexIsReported) {
  struct Case {
    const char* name;
    std::function<void(MemoryInvertedIndex&)> damage;
    const char* on_add;
    const char* on_remove;
  } cases[] = {
      {"lengths only", [](auto& i) { Peer::drop_doc_terms(i, 1); },
       "inverted-index document 1 has inconsistent reverse-index state",
       "inverted-index document 1 has lengths but no reverse postings"},
      {"terms only", [](auto& i) { Peer::drop_doc_lengths(i, 1); },
       "inverted-index document 1 has inconsistent reverse-index state",
       "inverted-index document 1 has reverse postings but no lengths"},
      {"posting missing", [](auto& i) { Peer::drop_posting(i, "body", "b", 1); },
       "inverted-index document 1 references a missing posting",
       "inverted-index document 1 references a missing posting"},
  };
  for (const auto& c : cases) {
    MemoryInvertedIndex index(whitespace());
    ASSERT_TRUE(index.add_document(1, {{"body", "a b"}}));
    ASSERT_TRUE(index.add_document(2, {{"body", "a"}}));
    c.damage(index);
    const std::string before = dump(index, {1, 2});
    auto add = index.add_document(1, {{"body", "c"}});
    ASSERT_FALSE(add) << c.name;
    EXPECT_EQ(add.error().display(), c.on_add);
    auto remove = index.remove_document(1);
    ASSERT_FALSE(remove) << c.name;
    EXPECT_EQ(remove.error().display(), c.on_remove);
    EXPECT_EQ(dump(index, {1, 2}), before) << c.name;
  }
}

}  // namespace
}  // namespace zoq_storage::inverted_index
