// Reads, statistics, snapshots and persisted block maxima of the SQLite full-text index, and
// the catalog's clean-up of its per-field tables.
#include <algorithm>
#include <cmath>
#include <set>
#include <limits>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "sqlite/inverted_index/block_max.h"
#include "sqlite_inverted_index_fixture.h"
#include "zoq-storage/catalog_lifecycle.h"
#include "zoq-storage/inverted_index/memory.h"

namespace zoq_storage::testing {
namespace {

using backend::StorageResult;
using zoq_storage::inverted_index::MemoryInvertedIndex;
using zoq_storage::inverted_index::contract::AnalyzerPhase;
using zoq_storage::inverted_index::contract::IndexedDocument;
using zoq_storage::inverted_index::contract::InvertedIndex;
using zoq_storage::inverted_index::contract::PostingList;

std::string render(const PostingList& list) {
  std::string out;
  for (const auto& e : list.entries()) {
    out += fmt::format("{}:[{}]@{} ", e.doc_id, fmt::join(e.payload.positions, ","), e.payload.score);
  }
  return out;
}

template <class T>
T ok(StorageResult<T> r) {
  EXPECT_TRUE(r) << r.error().display();
  return r ? std::move(*r) : T{};
}

// Everything the two indexes answer about their documents, rendered as lines that must
// agree. The field list is sorted (only the in-memory index promises an order) and absent
// bulk lengths count as 0 (only the in-memory index lists them).
std::vector<std::string> observe(const InvertedIndex& index, const std::vector<std::uint64_t>& ids) {
  std::vector<std::string> out;
  auto fields = ok(index.field_names());
  std::sort(fields.begin(), fields.end());
  out.push_back(fmt::format("fields {}", fmt::join(fields, ",")));
  out.push_back(fmt::format("docs {} postings {} terms {} lengths {}", ok(index.doc_count()),
                            ok(index.posting_count(std::nullopt)), ok(index.term_count(std::nullopt)),
                            ok(index.doc_length_count(std::nullopt))));
  const auto stats = ok(index.stats());
  out.push_back(fmt::format("stats {} {}", stats.total_docs, stats.avg_doc_length));
  for (const auto& [key, df] : stats.doc_freqs) out.push_back(fmt::format("df {} {} {}", key.first, key.second, df));
  std::set<std::string> all_terms;
  for (const auto& field : fields) {
    const auto scalar = ok(index.field_stats_scalar(field));
    out.push_back(fmt::format("field {} total {} docs {} postings {} terms {} avg {}", field,
                              ok(index.total_field_length(field)), ok(index.field_doc_count(field)),
                              ok(index.posting_count(field)), ok(index.term_count(field)), scalar.avg_doc_length));
    auto terms = ok(index.vocabulary_terms(field));
    out.push_back(fmt::format("vocabulary {}", fmt::join(terms, ",")));
    terms.push_back("absent");
    const auto lists = ok(index.get_posting_lists_bulk(field, terms));
    for (std::size_t i = 0; i < terms.size(); ++i) {
      all_terms.insert(terms[i]);
      out.push_back(fmt::format("list {} {} = {} df {}", field, terms[i], render(lists[i]),
                                ok(index.doc_freq(field, terms[i]))));
      EXPECT_EQ(render(lists[i]), render(ok(index.get_posting_list(field, terms[i]))));
      std::string visited;
      EXPECT_TRUE(index.for_each_term_freq(field, terms[i], [&](std::uint64_t id, std::uint64_t tf) {
        visited += fmt::format("{}x{} ", id, tf);
      }));
      out.push_back("freqs " + visited);
      for (const auto& [id, tf] : ok(index.get_term_freqs_bulk(ids, field, terms[i]))) {
        out.push_back(fmt::format("tf {} {} {} = {}", id, field, terms[i], tf));
      }
    }
    const auto inputs = ok(index.get_scoring_inputs_bulk(ids, field, terms));
    for (std::size_t i = 0; i < ids.size(); ++i) {
      out.push_back(fmt::format("inputs {} {} = {} [{}]", ids[i], field, inputs[i].first,
                                fmt::join(inputs[i].second, ",")));
    }
    auto lengths = ok(index.get_doc_lengths_bulk(ids, field));
    for (auto id : ids) {
      out.push_back(fmt::format("length {} {} = {} / {}", id, field, lengths.contains(id) ? lengths[id] : 0,
                                ok(index.get_doc_length(id, field))));
    }
  }
  for (const auto& term : all_terms) {
    out.push_back(fmt::format("any {} = {} df {}", term, render(ok(index.get_posting_list_any_field(term))),
                              ok(index.doc_freq_any_field(term))));
  }
  for (auto id : ids) {
    out.push_back(fmt::format("doc {} total length {}", id, ok(index.get_total_doc_length(id))));
  }
  return out;
}

struct Step {
  enum Kind { Add, Remove, Rebuild, Clear } kind;
  std::uint64_t id = 0;
  Fields fields;
  std::vector<IndexedDocument> batch;
};

TEST_F(InvertedIndexFixture, ReadsAgreeWithTheInMemoryIndex) {
  const std::vector<std::pair<std::string, std::vector<Step>>> cases = {
      {"adds and replacements",
       {{Step::Add, 1, {{"body", "the cat sat on the mat"}, {"title", "cat"}}},
        {Step::Add, 2, {{"body", "a dog and a cat"}}},
        {Step::Add, 3, {{"body", ""}, {"title", "mat mat mat"}}},
        {Step::Add, 1, {{"body", "cat cat"}, {"tags", "x y x"}}}}},
      {"removals",
       {{Step::Add, 5, {{"body", "one two"}, {"title", "two"}}},
        {Step::Add, 6, {{"body", "two three"}}},
        {Step::Remove, 5, {}},
        {Step::Remove, 99, {}},
        {Step::Add, 6, {}}}},
      {"rebuild then add",
       {{Step::Add, 1, {{"body", "gone"}}},
        {Step::Rebuild, 0, {}, {{4, {{"body", "b a b"}}}, {2, {}}, {4, {{"body", "c c"}, {"t", "c"}}}, {3, {{"t", "c d"}}}}},
        {Step::Add, 2, {{"t", "d d e"}}}}},
      {"clear", {{Step::Add, 1, {{"body", "a"}}}, {Step::Clear}, {Step::Add, 2, {{"body", "b b"}}}}},
  };
  const std::vector<std::uint64_t> ids = {4, 1, 2, 3, 5, 6, 1, 99};
  for (const auto& [name, steps] : cases) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(idx().clear());
    MemoryInvertedIndex memory{Analyzer()};
    for (const auto& step : steps) {
      for (InvertedIndex* index : {static_cast<InvertedIndex*>(&memory), static_cast<InvertedIndex*>(&idx())}) {
        switch (step.kind) {
          case Step::Add: ASSERT_TRUE(index->add_document(step.id, step.fields)); break;
          case Step::Remove: ASSERT_TRUE(index->remove_document(step.id)); break;
          case Step::Rebuild: ASSERT_TRUE(index->try_rebuild_documents(step.batch)); break;
          case Step::Clear: ASSERT_TRUE(index->clear()); break;
        }
      }
    }
    EXPECT_EQ(observe(idx(), ids), observe(memory, ids));
  }
}

TEST_F(InvertedIndexFixture, BulkPostingListsFollowTheRequestedTerms) {
  std::string text;
  std::vector<std::string> terms;
  for (int i = 0; i < 1801; ++i) {
    terms.push_back(fmt::format("t{:04}", i));
    text += terms.back() + " ";
  }
  add(1, {{"body", text}});
  add(2, {{"body", "t0900 t0000"}});
  EXPECT_EQ(ok(idx().get_posting_lists_bulk("body", {})).size(), 0u);
  const auto some = ok(idx().get_posting_lists_bulk("body", {"t0900", "nope", "t0000", "t0900"}));
  ASSERT_EQ(some.size(), 4u);
  EXPECT_EQ(render(some[0]), "1:[900]@0 2:[0]@0 ");
  EXPECT_EQ(render(some[1]), "");
  EXPECT_EQ(render(some[2]), "1:[0]@0 2:[1]@0 ");
  EXPECT_EQ(render(some[3]), render(some[0]));
  // Three statements' worth of terms, given in reverse, come back in the given order.
  std::vector<std::string> reversed(terms.rbegin(), terms.rend());
  const auto all = ok(idx().get_posting_lists_bulk("body", reversed));
  ASSERT_EQ(all.size(), reversed.size());
  for (std::size_t i = 0; i < reversed.size(); ++i) {
    const std::uint32_t position = static_cast<std::uint32_t>(reversed.size() - 1 - i);
    ASSERT_FALSE(all[i].empty()) << reversed[i];
    EXPECT_EQ(all[i].entries()[0].payload.positions, std::vector<std::uint32_t>{position}) << reversed[i];
  }
  // Lengths of more ids than one statement binds.
  std::vector<std::uint64_t> ids;
  for (std::uint64_t id = 0; id < 1000; ++id) ids.push_back(id);
  EXPECT_EQ(ok(idx().get_doc_lengths_bulk(ids, "body")), (std::map<std::uint64_t, std::uint64_t>{{1, 1801}, {2, 2}}));
  EXPECT_EQ(ok(idx().get_doc_lengths_bulk({2, 1, 2}, "body")), (std::map<std::uint64_t, std::uint64_t>{{1, 1801}, {2, 2}}));
}

TEST_F(InvertedIndexFixture, ScoringInputsKeepTheRequestOrder) {
  ASSERT_TRUE(exec(db(), "INSERT INTO _doc_lengths VALUES ('docs', 7, 'body', 10);"
                         "INSERT INTO _postings VALUES ('docs', 'body', 'x', 7, x'0000000004000000'),"
                         " ('docs', 'body', 'y', 5, x'03000000'), ('docs', 'body', 'y', 8, x'03000000')"));
  const auto inputs = ok(idx().get_scoring_inputs_bulk({7, 5, 7}, "body", {"x", "y"}));
  using Inputs = std::vector<std::pair<std::uint64_t, std::vector<std::uint64_t>>>;
  EXPECT_EQ(inputs, (Inputs{{10, {2, 0}}, {0, {0, 1}}, {10, {2, 0}}}));
  EXPECT_EQ(ok(idx().get_scoring_inputs_bulk({7, 5}, "body", {})), (Inputs{{10, {}}, {0, {}}}));
  EXPECT_TRUE(ok(idx().get_scoring_inputs_bulk({}, "body", {"x"})).empty());
}

TEST_F(InvertedIndexFixture, AnyFieldReadsCombineFields) {
  ASSERT_TRUE(exec(db(), "INSERT INTO _doc_lengths VALUES ('docs', 1, 'a', 4), ('docs', 1, 'b', 8);"
                         "INSERT INTO _postings VALUES ('docs', 'a', 'w', 1, x'0000000003000000'),"
                         " ('docs', 'b', 'w', 1, x'0300000007000000'),"
                         " ('docs', 'orphan', 'w', 2, x'00000000')"));
  EXPECT_EQ(render(ok(idx().get_posting_list_any_field("w"))), "1:[0,3,7]@0 ");
  EXPECT_EQ(ok(idx().get_total_term_freq(1, "w")), 4u);
  EXPECT_EQ(ok(idx().doc_freq_any_field("w")), 2u);
  EXPECT_EQ(ok(idx().get_total_doc_length(1)), 12u);

  auto empty = make_index("nothing");
  EXPECT_EQ(ok(empty->get_total_term_freq(9223372036854775808ull, "w")), 0u);
  EXPECT_EQ(ok(empty->get_total_doc_length(9223372036854775808ull)), 0u);
  EXPECT_EQ(outcome_of(idx().get_total_term_freq(9223372036854775808ull, "w")),
            "storage backend error: document id 9223372036854775808 exceeds the SQLite INTEGER range");
}

TEST_F(InvertedIndexFixture, CorruptRowsFailTheReads) {
  add(1, {{"body", "x y"}});
  struct Case {
    std::string sql;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"INSERT INTO _postings VALUES ('docs', 'body', 'x', 3, x'000000000100')",
       "storage backend error: invalid posting positions payload"},
      {"INSERT INTO _postings VALUES ('docs', 'body', 'x', -1, x'00000000')",
       "storage backend error: corrupt inverted index: negative document id -1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    ASSERT_TRUE(exec(db(), c.sql));
    EXPECT_EQ(outcome_of(idx().get_posting_list("body", "x")), c.message);
    EXPECT_EQ(outcome_of(idx().get_posting_lists_bulk("body", {"x"})), c.message);
    EXPECT_EQ(outcome_of(idx().for_each_term_freq("body", "x", [](std::uint64_t, std::uint64_t) {})), c.message);
    // The bad row belongs to a document nobody asked for.
    EXPECT_EQ(outcome_of(idx().get_scoring_inputs_bulk({1}, "body", {"x"})), c.message);
    ASSERT_TRUE(exec(db(), "DELETE FROM _postings WHERE doc_id <> 1"));
  }
  ASSERT_TRUE(exec(db(), "UPDATE _doc_lengths SET length = -1"));
  EXPECT_EQ(outcome_of(idx().get_doc_length(1, "body")),
            "storage backend error: corrupt inverted index: negative document length -1");
  EXPECT_EQ(outcome_of(idx().get_doc_lengths_bulk({1}, "body")),
            "storage backend error: corrupt inverted index: negative document length -1");
  ASSERT_TRUE(exec(db(), "UPDATE _doc_lengths SET length = 2; UPDATE _field_stats SET total_length = -3"));
  EXPECT_EQ(outcome_of(idx().total_field_length("body")),
            "storage backend error: corrupt inverted index: negative total field length -3");
  EXPECT_EQ(outcome_of(idx().stats()),
            "storage backend error: corrupt inverted index: negative total indexed length -3");
}

TEST_F(InvertedIndexFixture, StatisticsOfTwoDocuments) {
  const auto empty = ok(idx().stats());
  EXPECT_EQ(empty.total_docs, 0u);
  EXPECT_EQ(empty.avg_doc_length, 0.0);
  EXPECT_TRUE(empty.doc_freqs.empty());
  EXPECT_EQ(ok(idx().term_count("a")) + ok(idx().posting_count(std::nullopt)) + ok(idx().doc_length_count("a")), 0u);

  add(1, {{"a", "p q r"}, {"b", "p s s s"}});
  add(2, {{"a", "q q q q q"}});
  EXPECT_EQ(ok(idx().doc_count()), 2u);
  EXPECT_EQ(ok(idx().doc_length_count(std::nullopt)), 3u);
  EXPECT_EQ(ok(idx().term_count(std::nullopt)), 4u);  // p counts once over both fields
  EXPECT_EQ(ok(idx().term_count("a")), 3u);
  EXPECT_EQ(ok(idx().posting_count(std::nullopt)), 6u);
  const auto stats = ok(idx().stats());
  EXPECT_EQ(stats.avg_doc_length, 6.0);
  EXPECT_EQ(stats.doc_freq("a", "q"), 2u);
  EXPECT_EQ(stats.doc_freq("b", "p"), 1u);
  const auto b = ok(idx().field_stats("b"));
  EXPECT_EQ(b.total_docs, 1u);
  EXPECT_EQ(b.avg_doc_length, 4.0);
  EXPECT_EQ(b.doc_freqs, stats.doc_freqs);
  const auto scalar = ok(idx().field_stats_scalar("b"));
  EXPECT_EQ(scalar.total_docs, 1u);
  EXPECT_EQ(scalar.avg_doc_length, 4.0);
  EXPECT_TRUE(scalar.doc_freqs.empty());
  EXPECT_EQ(ok(idx().get_doc_length(2, "b")), 0u);
  EXPECT_EQ(ok(idx().total_field_length("missing")), 0u);
}

TEST_F(InvertedIndexFixture, SnapshotsSeeLaterWritesButKeepTheirBindings) {
  add(1, {{"body", "a"}});
  auto snap = ok(idx().snapshot());
  ASSERT_TRUE(snap);
  ASSERT_TRUE(idx().set_field_analyzer("body", pattern_analyzer(","), AnalyzerPhase::Both));
  add(2, {{"body", "b"}});
  EXPECT_EQ(ok(snap->doc_count()), 2u);
  EXPECT_EQ(snap->get_field_analyzer("body"), Analyzer());
  EXPECT_EQ(idx().get_field_analyzer("body"), pattern_analyzer(","));
  EXPECT_EQ(outcome_of(idx().writable_snapshot()), "writable inverted-index snapshots are not supported by this backend");
}

// ---- persisted block maxima ----------------------------------------------------------------

double test_score(std::uint64_t tf, std::uint64_t dl, std::uint64_t df) {
  return static_cast<double>(tf) * 10.0 + static_cast<double>(dl) + static_cast<double>(df) / 1000.0;
}

TEST_F(InvertedIndexFixture, BlockMaximaPerBlockOf128Postings) {
  std::vector<IndexedDocument> batch;
  std::vector<double> expected(3, 0.0);
  for (std::uint64_t id = 1; id <= 300; ++id) {
    const std::uint64_t tf = id % 7 + 1;
    std::string text;
    for (std::uint64_t i = 0; i < tf; ++i) text += "t ";
    text += std::string(id % 3, 'z') + (id % 3 ? " " : "");
    batch.push_back({id, {{"body", text}}});
    const std::uint64_t dl = tf + (id % 3 ? 1 : 0);
    auto& m = expected[(id - 1) / 128];
    m = std::max(m, test_score(tf, dl, 300));
  }
  ASSERT_TRUE(idx().try_rebuild_documents(batch));
  const FnScorer scorer(test_score);
  EXPECT_EQ(ok(idx().rebuild_persisted_block_max("body", scorer, "fp1")), true);
  EXPECT_EQ(ok(idx().persisted_block_max_scores("body", "t", "fp1")), std::optional(expected));
  EXPECT_EQ(ok(idx().persisted_block_max_scores("body", "t", "fp2")), std::nullopt);
  EXPECT_EQ(ok(idx().persisted_block_max_scores("body", "t", "")), std::nullopt);
  EXPECT_EQ(ok(idx().persisted_block_max_scores("never", "t", "fp1")), std::nullopt);
  EXPECT_EQ(rows(db(), "SELECT DISTINCT scorer_fingerprint FROM \"_blockmax_docs_body\""),
            std::vector<std::string>{"fp1"});
}

TEST_F(InvertedIndexFixture, BlockMaxInputsRaiseTermFrequencyAndLength) {
  ASSERT_TRUE(exec(db(), "INSERT INTO _doc_lengths VALUES ('docs', 1, 'body', 7), ('docs', 2, 'body', 2);"
                         "INSERT INTO _postings VALUES ('docs', 'body', 't', 1, x''),"
                         " ('docs', 'body', 't', 2, x'0000000001000000020000000300000004000000')"));
  std::vector<std::string> calls;
  const FnScorer scorer([&](std::uint64_t tf, std::uint64_t dl, std::uint64_t df) {
    calls.push_back(fmt::format("{}/{}/{}", tf, dl, df));
    return 0.0;
  });
  EXPECT_TRUE(ok(idx().rebuild_persisted_block_max("body", scorer, "fp")));
  EXPECT_EQ(calls, (std::vector<std::string>{"1/7/2", "5/5/2"}));
  EXPECT_EQ(ok(idx().persisted_block_max_scores("body", "t", "fp")), std::optional(std::vector<double>{0.0}));
}

TEST_F(InvertedIndexFixture, BlockMaxRefusalsLeaveEarlierTermsWritten) {
  const FnScorer scorer(test_score);
  EXPECT_EQ(outcome_of(idx().rebuild_persisted_block_max("body", scorer, "")),
            "storage backend error: persisted block-max scorer fingerprint must not be empty");
  EXPECT_EQ(count_tables("_blockmax_docs_body"), 0);

  // A field without documents: its table is emptied and the rebuild succeeds.
  ASSERT_TRUE(idx().ensure_aux_tables("body"));
  ASSERT_TRUE(exec(db(), "INSERT INTO \"_blockmax_docs_body\" VALUES ('old', 0, 1.0, 'fp')"));
  EXPECT_TRUE(ok(idx().rebuild_persisted_block_max("body", scorer, "fp")));
  EXPECT_EQ(one(db(), "SELECT COUNT(*) FROM \"_blockmax_docs_body\""), "0");

  add(1, {{"body", "a b c d"}});
  ASSERT_TRUE(idx().rebuild_persisted_block_max("body", scorer, "old"));
  struct Case {
    double bad;
    std::string shown;
  };
  for (const auto& c : std::vector<Case>{{std::numeric_limits<double>::quiet_NaN(), "NaN"},
                                         {-std::numeric_limits<double>::infinity(), "-inf"},
                                         {-1e-7, "-0.0000001"},
                                         {-2.5, "-2.5"}}) {
    int calls = 0;
    const FnScorer second_fails([&](std::uint64_t, std::uint64_t, std::uint64_t) { return ++calls == 2 ? c.bad : 1.0; });
    EXPECT_EQ(outcome_of(idx().rebuild_persisted_block_max("body", second_fails, "new")),
              "storage backend error: block-max score must be finite and non-negative, got " + c.shown);
    EXPECT_EQ(ok(idx().persisted_block_max_scores("body", "a", "new")), std::optional(std::vector<double>{1.0}));
    for (const char* term : {"b", "c", "d"}) {
      EXPECT_EQ(ok(idx().persisted_block_max_scores("body", term, "new")), std::nullopt) << term;
      EXPECT_EQ(ok(idx().persisted_block_max_scores("body", term, "old")), std::nullopt) << term;
    }
  }
}

TEST_F(InvertedIndexFixture, StoredMaximaAreCheckedWhenRead) {
  add(1, {{"body", "t"}});
  struct Case {
    std::string rows;
    std::optional<std::vector<double>> maxima;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"('t', 0, 1.5, 'fp'), ('t', 1, -0.0, 'fp'), ('t', 5, 9.0, 'other')", std::vector<double>{1.5, -0.0}, ""},
      {"('t', 0, 1.5, 'fp'), ('t', 2, 1.0, 'fp')", std::nullopt,
       "storage backend error: corrupt block-max index for `body.t` at block 2"},
      {"('t', 0, 1.5, 'fp'), ('t', 1, -0.5, 'fp')", std::nullopt,
       "storage backend error: corrupt block-max index for `body.t` at block 1"},
      {"('t', -1, 1.5, 'fp')", std::nullopt, "storage backend error: corrupt inverted index: invalid block index -1"},
      {"('t', 0, 'high', 'fp')", std::nullopt, "sqlite error: "},
      {"('u', 0, 1.5, 'fp')", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rows);
    ASSERT_TRUE(exec(db(), "DELETE FROM \"_blockmax_docs_body\"; INSERT INTO \"_blockmax_docs_body\" VALUES " + c.rows));
    auto read = idx().persisted_block_max_scores("body", "t", "fp");
    if (c.error.empty()) {
      ASSERT_TRUE(read) << read.error().display();
      EXPECT_EQ(*read, c.maxima);
    } else {
      ASSERT_FALSE(read);
      EXPECT_TRUE(read.error().display().starts_with(c.error)) << read.error().display();
    }
  }
}

TEST(InvertedIndexBlockMax, NegativeZeroIsAValidMaximum) {
  namespace bm = sqlite::inverted_index::block_max;
  EXPECT_TRUE(bm::is_valid_max(-0.0));
  EXPECT_TRUE(bm::is_valid_max(0.0));
  EXPECT_TRUE(bm::is_valid_max(3.5));
  for (double bad : {-0.5, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    EXPECT_FALSE(bm::is_valid_max(bad)) << bad;
  }
}

TEST_F(InvertedIndexFixture, EveryDocumentWriteHidesTheMaxima) {
  const FnScorer scorer(test_score);
  const std::vector<std::pair<std::string, std::function<StorageResult<void>(SQLiteInvertedIndex&)>>> writes = {
      {"add", [](SQLiteInvertedIndex& i) { return i.add_document(9, {{"other", "q"}}); }},
      {"remove unknown", [](SQLiteInvertedIndex& i) { return i.remove_document(77); }},
      {"rebuild", [](SQLiteInvertedIndex& i) { return i.try_rebuild_documents({{1, {{"body", "t"}}}}); }},
      {"clear", [](SQLiteInvertedIndex& i) { return i.clear(); }},
  };
  for (const auto& [name, write] : writes) {
    SCOPED_TRACE(name);
    add(1, {{"body", "t"}});
    ASSERT_TRUE(idx().rebuild_persisted_block_max("body", scorer, "fp"));
    ASSERT_TRUE(ok(idx().persisted_block_max_scores("body", "t", "fp")).has_value());
    ASSERT_TRUE(write(idx()));
    EXPECT_EQ(ok(idx().persisted_block_max_scores("body", "t", "fp")), std::nullopt);
  }
}

TEST_F(InvertedIndexFixture, InvalidationReachesTablesNamedAfterTheTableAndAnUnderscore) {
  for (const char* table : {"a", "a_b", "ab"}) {
    auto index = make_index(table);
    ASSERT_TRUE(index->add_document(1, {{"f", "t"}}));
    ASSERT_TRUE(exec(db(), fmt::format("INSERT INTO \"_blockmax_{}_f\" VALUES ('t', 0, 1.0, 'fp')", table)));
  }
  ASSERT_TRUE(make_index("a")->remove_document(42));
  EXPECT_EQ(one(db(), "SELECT COUNT(*) FROM \"_blockmax_a_f\""), "0");
  EXPECT_EQ(one(db(), "SELECT COUNT(*) FROM \"_blockmax_a_b_f\""), "0");
  EXPECT_EQ(one(db(), "SELECT COUNT(*) FROM \"_blockmax_ab_f\""), "1");
}

TEST_F(InvertedIndexFixture, DroppingATableDropsOnlyItsOwnFieldTables) {
  // Names the LIKE listing also matches: the tables of an engine table named in other letters,
  // and names with other characters where the prefix has underscores.
  for (const char* name : {"_skip_docs_body", "_blockmax_docs_body", "_skip_DOCS_title", "_blockmax_DOCS_title",
                           "XskipXdocsXbody", "_blockmaxXdocs_body", "_skip_docsXbody"}) {
    ASSERT_TRUE(exec(db(), fmt::format("CREATE TABLE \"{}\" (term TEXT)", name)));
  }
  auto listed = db().with([](Connection& c) { return SQLiteInvertedIndex::fields_with_blockmax_tables(c, "_skip_docs_"); });
  ASSERT_TRUE(listed);
  std::sort(listed->begin(), listed->end());
  EXPECT_EQ(*listed, (std::vector<std::string>{"XskipXdocsXbody", "_skip_DOCS_title", "_skip_docsXbody", "_skip_docs_body"}));

  ASSERT_TRUE(db().with([](Connection& c) { return sqlite::catalog_lifecycle::drop_fts_aux_tables_for_table(c, "docs"); }));
  EXPECT_EQ(rows(db(), "SELECT name FROM sqlite_master WHERE type = 'table' AND name LIKE '%docs%' ORDER BY name"),
            (std::vector<std::string>{"XskipXdocsXbody", "_blockmaxXdocs_body", "_blockmax_DOCS_title",
                                      "_skip_DOCS_title", "_skip_docsXbody"}));
}

}  // namespace
}  // namespace zoq_storage::testing
