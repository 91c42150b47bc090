// Writes of the SQLite full-text index: the rows they leave, their atomicity, and their place
// in an open session transaction.
#include "sqlite_inverted_index_fixture.h"
#include "zoq-storage/sqlite/inverted_index/codec.h"

namespace zoq_storage::testing {
namespace {

namespace codec = sqlite::inverted_index::codec;

TEST(InvertedIndexCodec, PositionsBlobsAreLittleEndianWords) {
  EXPECT_EQ(codec::positions_to_blob({1, 258}), std::string("\x01\x00\x00\x00\x02\x01\x00\x00", 8));
  EXPECT_EQ(codec::positions_to_blob({}), "");
  EXPECT_EQ(codec::blob_to_positions(std::string("\x01\x00\x00\x00\x02\x01\x00\x00", 8)),
            (std::vector<std::uint32_t>{1, 258}));
  EXPECT_EQ(codec::blob_to_positions(codec::positions_to_blob({0, 0xffffffffu})),
            (std::vector<std::uint32_t>{0, 0xffffffffu}));
}

TEST(InvertedIndexCodec, CountersStayInTheSignedRange) {
  EXPECT_EQ(codec::encode_index_counter("document length", 9223372036854775807ull).value(), INT64_MAX);
  EXPECT_EQ(codec::encode_index_counter("document length", 9223372036854775808ull).error().display(),
            "storage backend error: document length 9223372036854775808 exceeds the SQLite INTEGER range");
  EXPECT_EQ(codec::decode_index_usize("block index", -2).error().display(),
            "storage backend error: corrupt inverted index: invalid block index -2");
  EXPECT_EQ(codec::decode_index_usize("block index", 7).value(), 7u);
  EXPECT_EQ(codec::quote_ident("a\"b"), "\"a\"\"b\"");
}

TEST_F(InvertedIndexFixture, PositionsAreTokenNumbersPerTerm) {
  add(1, {{"body", "a b a"}});
  EXPECT_EQ(postings(), (std::vector<std::string>{"body|a|1|0000000002000000", "body|b|1|01000000"}));
  EXPECT_EQ(lengths(), std::vector<std::string>{"1|body|3"});
  EXPECT_EQ(totals(), std::vector<std::string>{"body|3"});
  EXPECT_EQ(count_tables("_skip_docs_body"), 1);
  EXPECT_EQ(count_tables("_blockmax_docs_body"), 1);
}

TEST_F(InvertedIndexFixture, ReplacingADocumentLeavesOnlyItsSecondVersion) {
  add(1, {{"body", "x y"}, {"title", "t"}});
  add(2, {{"body", "x x x"}});
  add(1, {{"body", "z"}});
  EXPECT_EQ(postings(), (std::vector<std::string>{"body|x|2|000000000100000002000000", "body|z|1|00000000"}));
  EXPECT_EQ(lengths(), (std::vector<std::string>{"1|body|1", "2|body|3"}));
  // title lost its only document, so its totals row went; body sums both documents.
  EXPECT_EQ(totals(), std::vector<std::string>{"body|4"});

  // An empty field map withdraws the document; the other document keeps the field's total.
  add(1, {});
  EXPECT_EQ(lengths(), std::vector<std::string>{"2|body|3"});
  EXPECT_EQ(totals(), std::vector<std::string>{"body|3"});
}

TEST_F(InvertedIndexFixture, EmptyTextCountsAsAPresentField) {
  add(1, {{"body", "a"}});
  add(2, {{"body", ""}, {"note", "   "}});
  EXPECT_EQ(lengths(), (std::vector<std::string>{"1|body|1", "2|body|0", "2|note|0"}));
  EXPECT_EQ(totals(), (std::vector<std::string>{"body|1", "note|0"}));
  EXPECT_EQ(postings(), std::vector<std::string>{"body|a|1|00000000"});
  EXPECT_TRUE(idx().has_field("note").value());
  ASSERT_TRUE(idx().remove_document(2));
  EXPECT_FALSE(idx().has_field("note").value());
  EXPECT_EQ(totals(), std::vector<std::string>{"body|1"});
}

TEST_F(InvertedIndexFixture, RemovingAnUnknownIdChangesNothingButTheBlockMaxima) {
  add(1, {{"body", "a"}});
  ASSERT_TRUE(exec(db(), "INSERT INTO \"_blockmax_docs_body\" VALUES ('a', 0, 1.5, 'fp')"));
  const auto before = state();
  ASSERT_TRUE(idx().remove_document(99));
  EXPECT_EQ(state(), before);
  EXPECT_EQ(one(db(), "SELECT COUNT(*) FROM \"_blockmax_docs_body\""), "0");
}

TEST_F(InvertedIndexFixture, OutOfRangeIdsAreRefusedBeforeAnyStatement) {
  add(1, {{"body", "a"}});
  const auto before = state();
  const std::string message =
      "storage backend error: document id 9223372036854775808 exceeds the SQLite INTEGER range";
  constexpr std::uint64_t kTooBig = 9223372036854775808ull;
  EXPECT_EQ(outcome_of(idx().add_document(kTooBig, {{"new", "b"}})), message);
  EXPECT_EQ(outcome_of(idx().remove_document(kTooBig)), message);
  EXPECT_EQ(outcome_of(idx().try_rebuild_documents({{2, {{"new", "b"}}}, {kTooBig, {{"new", "c"}}}})), message);
  EXPECT_EQ(outcome_of(idx().get_term_freq(kTooBig, "body", "a")), message);
  EXPECT_EQ(outcome_of(idx().get_doc_length(kTooBig, "body")), message);
  EXPECT_EQ(outcome_of(idx().get_doc_lengths_bulk({1, kTooBig}, "body")), message);
  EXPECT_EQ(state(), before);
  EXPECT_TRUE(idx().add_document(9223372036854775807ull, {{"body", "top"}}));
  EXPECT_EQ(idx().get_doc_length(9223372036854775807ull, "body").value(), 1u);
}

TEST_F(InvertedIndexFixture, CorruptTotalsFailAddAndRemoveWithoutChanges) {
  add(1, {{"body", "a b c"}});
  ASSERT_TRUE(exec(db(), "UPDATE _field_stats SET total_length = 2"));
  const auto before = state();
  const std::string underflow = "storage backend error: corrupt inverted index: total field length underflow";
  EXPECT_EQ(outcome_of(idx().add_document(1, {{"body", "d"}, {"fresh", "e"}})), underflow);
  EXPECT_EQ(outcome_of(idx().remove_document(1)), underflow);
  EXPECT_EQ(state(), before);

  ASSERT_TRUE(exec(db(), "UPDATE _field_stats SET total_length = -1"));
  EXPECT_EQ(outcome_of(idx().add_document(2, {{"body", "d"}})),
            "storage backend error: corrupt inverted index: negative total field length -1");
  ASSERT_TRUE(exec(db(), "UPDATE _field_stats SET total_length = 3; UPDATE _doc_lengths SET length = -4"));
  EXPECT_EQ(outcome_of(idx().remove_document(1)),
            "storage backend error: corrupt inverted index: negative document length -4");
}

TEST_F(InvertedIndexFixture, AFailingStatementUndoesTheWholeWrite) {
  add(1, {{"body", "old words"}});
  ASSERT_TRUE(exec(db(), "INSERT INTO \"_blockmax_docs_body\" VALUES ('old', 0, 1.5, 'fp');"
                         "CREATE TRIGGER refuse_boom BEFORE INSERT ON _postings WHEN NEW.term = 'boom' "
                         "BEGIN SELECT RAISE(ABORT, 'boom refused'); END"));
  const auto before = state();
  // The failure comes after the field tables were created, the maxima emptied, the old rows
  // deleted and the new length written.
  EXPECT_EQ(outcome_of(idx().add_document(1, {{"body", "new"}, {"extra", "zzz boom"}})),
            "sqlite error: boom refused");
  EXPECT_EQ(state(), before);
  EXPECT_EQ(one(db(), "SELECT max_score FROM \"_blockmax_docs_body\""), "1.5");
  EXPECT_EQ(count_tables("_blockmax_docs_extra"), 0);

  EXPECT_EQ(outcome_of(idx().try_rebuild_documents({{5, {{"body", "fine"}}}, {6, {{"other", "boom"}}}})),
            "sqlite error: boom refused");
  EXPECT_EQ(state(), before);
}

TEST_F(InvertedIndexFixture, AnalysisFailureStopsTheWriteBeforeTheDatabase) {
  add(1, {{"body", "a"}});
  ASSERT_TRUE(idx().set_field_analyzer("code", pattern_analyzer("("),
                                       zoq_storage::inverted_index::contract::AnalyzerPhase::Index));
  const auto before = state();
  auto r = idx().add_document(2, {{"body", "b"}, {"code", "x"}});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().display().starts_with("text analysis failed: ")) << r.error().display();
  ASSERT_TRUE(r.error().sqlite_error);
  EXPECT_EQ(r.error().sqlite_error->kind, sqlite::connection::SQLiteErrorKind::Analysis);
  EXPECT_FALSE(idx().try_rebuild_documents({{2, {{"code", "x"}}}}));
  EXPECT_EQ(state(), before);
}

TEST_F(InvertedIndexFixture, RebuildReplacesTheTableIndexWithTheBatch) {
  add(1, {{"body", "gone"}});
  add(1, {{"body", "gone"}}, "other");
  ASSERT_TRUE(exec(db(), "INSERT INTO \"_blockmax_docs_body\" VALUES ('gone', 0, 1.5, 'fp')"));
  ASSERT_TRUE(idx().try_rebuild_documents({{3, {{"body", "first"}}},
                                           {2, {}},
                                           {3, {{"body", "later one"}, {"tag", ""}}},
                                           {4, {{"body", "x"}}}}));
  EXPECT_EQ(postings(), (std::vector<std::string>{"body|later|3|00000000", "body|one|3|01000000", "body|x|4|00000000"}));
  EXPECT_EQ(lengths(), (std::vector<std::string>{"3|body|2", "3|tag|0", "4|body|1"}));
  EXPECT_EQ(totals(), (std::vector<std::string>{"body|3", "tag|0"}));
  EXPECT_EQ(one(db(), "SELECT COUNT(*) FROM \"_blockmax_docs_body\""), "0");
  EXPECT_EQ(count_tables("_skip_docs_tag"), 1);
  // Another table's rows are not touched.
  EXPECT_EQ(lengths("other"), std::vector<std::string>{"1|body|1"});

  ASSERT_TRUE(idx().try_rebuild_documents({{7, {}}}));
  EXPECT_TRUE(postings().empty());
  EXPECT_TRUE(lengths().empty());
  EXPECT_TRUE(totals().empty());
}

TEST_F(InvertedIndexFixture, ClearEmptiesRowsAndMaximaButKeepsTablesAndBindings) {
  add(1, {{"body", "a"}});
  add(1, {{"body", "a"}}, "other");
  ASSERT_TRUE(idx().set_field_analyzer("body", pattern_analyzer(","),
                                       zoq_storage::inverted_index::contract::AnalyzerPhase::Both));
  ASSERT_TRUE(exec(db(), "INSERT INTO \"_blockmax_docs_body\" VALUES ('a', 0, 1.5, 'fp')"));
  ASSERT_TRUE(idx().clear());
  EXPECT_TRUE(postings().empty());
  EXPECT_TRUE(lengths().empty());
  EXPECT_TRUE(totals().empty());
  EXPECT_EQ(count_tables("_skip_docs_body"), 1);
  EXPECT_EQ(one(db(), "SELECT COUNT(*) FROM \"_blockmax_docs_body\""), "0");
  EXPECT_EQ(idx().get_field_analyzer("body"), pattern_analyzer(","));
  EXPECT_EQ(lengths("other"), std::vector<std::string>{"1|body|1"});
}

TEST_F(InvertedIndexFixture, WritesInsideASessionTransactionRollBackWithIt) {
  add(1, {{"body", "kept"}});
  const auto before = state();
  ASSERT_TRUE(backend_->begin_transaction());
  add(2, {{"fresh", "inside"}});
  ASSERT_TRUE(idx().remove_document(1));
  // The transaction's own reads see its writes.
  EXPECT_EQ(idx().doc_count().value(), 1u);
  EXPECT_EQ(idx().get_posting_list("fresh", "inside").value().size(), 1u);
  ASSERT_TRUE(backend_->rollback_transaction());
  EXPECT_EQ(state(), before);
  EXPECT_EQ(count_tables("_skip_docs_fresh"), 0);

  ASSERT_TRUE(backend_->begin_transaction());
  add(3, {{"body", "committed"}});
  ASSERT_TRUE(backend_->commit_transaction());
  EXPECT_EQ(idx().doc_count().value(), 2u);
}

TEST_F(InvertedIndexFixture, AFailedWriteAbortsTheSessionTransaction) {
  ASSERT_TRUE(exec(db(), "CREATE TRIGGER refuse_boom BEFORE INSERT ON _postings WHEN NEW.term = 'boom' "
                         "BEGIN SELECT RAISE(ABORT, 'boom refused'); END"));
  ASSERT_TRUE(backend_->begin_transaction());
  add(1, {{"body", "fine"}});
  EXPECT_EQ(outcome_of(idx().add_document(2, {{"body", "boom"}})), "sqlite error: boom refused");
  EXPECT_EQ(outcome_of(idx().doc_count()),
            "sqlite transaction was aborted by an earlier storage error: sqlite error: boom refused");
  EXPECT_FALSE(backend_->commit_transaction());
  EXPECT_EQ(idx().doc_count().value(), 0u);
}

TEST_F(InvertedIndexFixture, FieldTablesFollowQuotesAndOlderLayouts) {
  add(1, {{"say \"hi\"", "a"}});
  EXPECT_EQ(count_tables("_blockmax_docs_say \"hi\""), 1);
  EXPECT_EQ(one(db(), "SELECT COUNT(*) FROM pragma_table_info('_blockmax_docs_say \"hi\"') "
                      "WHERE name = 'scorer_fingerprint'"),
            "1");

  ASSERT_TRUE(exec(db(), "CREATE TABLE \"_blockmax_docs_old\" (term TEXT NOT NULL, block_idx INTEGER NOT NULL, "
                         "max_score REAL NOT NULL, PRIMARY KEY (term, block_idx));"
                         "INSERT INTO \"_blockmax_docs_old\" VALUES ('t', 0, 2.0)"));
  EXPECT_FALSE(idx().persisted_block_max_scores("old", "t", "fp").value().has_value());
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(idx().ensure_aux_tables("old"));
  EXPECT_EQ(rows(db(), "SELECT term, block_idx, max_score, '[' || scorer_fingerprint || ']' FROM \"_blockmax_docs_old\""),
            std::vector<std::string>{"t|0|2.0|[]"});
  EXPECT_EQ(count_tables("_skip_docs_old"), 1);
}

TEST_F(InvertedIndexFixture, AnalyzerBindingsByPhase) {
  using zoq_storage::inverted_index::contract::AnalyzerPhase;
  const Analyzer comma = pattern_analyzer(",");
  const Analyzer semi = pattern_analyzer(";");
  ASSERT_TRUE(idx().set_field_analyzer("a", comma, AnalyzerPhase::Index));
  ASSERT_TRUE(idx().set_field_analyzer("b", semi, AnalyzerPhase::Search));
  EXPECT_EQ(idx().get_search_analyzer("a"), comma);
  EXPECT_EQ(idx().get_field_analyzer("b"), Analyzer());
  EXPECT_EQ(idx().get_search_analyzer("b"), semi);
  add(1, {{"a", "x y,z"}});
  EXPECT_EQ(postings(), (std::vector<std::string>{"a|x y|1|00000000", "a|z|1|01000000"}));
  ASSERT_TRUE(idx().remove_field_analyzers("a"));
  ASSERT_TRUE(idx().remove_field_analyzers("never"));
  EXPECT_EQ(idx().get_field_analyzer("a"), Analyzer());
  EXPECT_EQ(idx().get_search_analyzer("a"), Analyzer());
}

TEST_F(InvertedIndexFixture, BackendHandsOutIndexesOverTheSameTables) {
  auto first = backend_->inverted_index("docs", pattern_analyzer(","));
  ASSERT_TRUE(first->add_document(4, {{"body", "p,q"}}));
  EXPECT_EQ(first->analyzer(), pattern_analyzer(","));
  auto second = backend_->inverted_index("docs", Analyzer());
  EXPECT_EQ(second->doc_freq("body", "q").value(), 1u);
  EXPECT_EQ(second->get_field_analyzer("body"), Analyzer());
  EXPECT_EQ(idx().doc_count().value(), 1u);
}

}  // namespace
}  // namespace zoq_storage::testing
