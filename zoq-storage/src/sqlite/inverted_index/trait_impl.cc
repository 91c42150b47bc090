// The index's operations as the rest of the engine calls them: document writes, reads and
// statistics, each mapped onto connection scopes of the engine's connection handle.
#include <limits>
#include <set>
#include <type_traits>

#include "sqlite/inverted_index/mutation.h"
#include "sqlite/inverted_index/reads.h"
#include "try.h"
#include "zoq-storage/sqlite/inverted_index/codec.h"
#include "zoq-storage/sqlite/inverted_index/sqlite_inverted_index.h"

namespace zoq_storage::sqlite::inverted_index {

using backend::StorageBackendError;
using connection::SQLiteError;

namespace {

template <class T>
StorageResult<T> lift(SQLiteResult<T> result) {
  if (!result) return std::unexpected(StorageBackendError(std::move(result.error())));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

constexpr std::string_view kDocCount =
    "SELECT COUNT(DISTINCT doc_id) FROM _doc_lengths\n"
    "             WHERE table_name = ?1";
constexpr std::string_view kFieldTermCount =
    "SELECT COUNT(DISTINCT term) FROM _postings\n"
    "             WHERE table_name = ?1 AND field = ?2";
constexpr std::string_view kTermCount = "SELECT COUNT(DISTINCT term) FROM _postings WHERE table_name = ?1";
constexpr std::string_view kFieldPostingCount =
    "SELECT COUNT(*) FROM _postings\n"
    "             WHERE table_name = ?1 AND field = ?2";
constexpr std::string_view kPostingCount = "SELECT COUNT(*) FROM _postings WHERE table_name = ?1";
constexpr std::string_view kFieldLengthCount =
    "SELECT COUNT(*) FROM _doc_lengths\n"
    "             WHERE table_name = ?1 AND field = ?2";
constexpr std::string_view kLengthCount = "SELECT COUNT(*) FROM _doc_lengths WHERE table_name = ?1";

}  // namespace

// ---- writes ------------------------------------------------------------------------------

StorageResult<void> SQLiteInvertedIndex::add_document(DocId doc_id, DocumentFields fields) {
  auto id = codec::encode_doc_id(doc_id);
  if (!id) return lift(SQLiteResult<void>(std::unexpected(std::move(id.error()))));
  auto document = analyze_fields(fields);
  if (!document) return lift(SQLiteResult<void>(std::unexpected(std::move(document.error()))));
  return lift(connection_.with_mut(
      [&](Connection& conn) { return mutation::add_document_inner(conn, table_name_, *id, *document); }));
}

StorageResult<void> SQLiteInvertedIndex::remove_document(DocId doc_id) {
  auto id = codec::encode_doc_id(doc_id);
  if (!id) return lift(SQLiteResult<void>(std::unexpected(std::move(id.error()))));
  return lift(
      connection_.with_mut([&](Connection& conn) { return mutation::remove_document_inner(conn, table_name_, *id); }));
}

StorageResult<void> SQLiteInvertedIndex::clear() {
  return lift(connection_.with_mut([&](Connection& conn) { return mutation::clear_inner(conn, table_name_); }));
}

StorageResult<void> SQLiteInvertedIndex::try_rebuild_documents(std::vector<IndexedDocument> documents) {
  auto staged = [&]() -> SQLiteResult<std::pair<std::map<std::int64_t, StagedDocument>,
                                                std::map<std::string, std::uint64_t>>> {
    std::map<std::int64_t, StagedDocument> by_id;
    for (const auto& [doc_id, fields] : documents) {
      if (fields.empty()) continue;
      ZOQ_TRY_ASSIGN(id, codec::encode_doc_id(doc_id));
      ZOQ_TRY_ASSIGN(document, analyze_fields(fields));
      by_id.insert_or_assign(id, std::move(document));
    }
    std::map<std::string, std::uint64_t> totals;
    for (const auto& [_, document] : by_id) {
      for (const auto& [field, field_data] : document) {
        std::uint64_t& total = totals[field];
        if (field_data.token_count > std::numeric_limits<std::uint64_t>::max() - total) {
          return std::unexpected(SQLiteError::storage_backend("corrupt inverted index: total field length overflow"));
        }
        total += field_data.token_count;
      }
    }
    return std::pair(std::move(by_id), std::move(totals));
  }();
  if (!staged) return lift(SQLiteResult<void>(std::unexpected(std::move(staged.error()))));
  return lift(connection_.with_mut([&](Connection& conn) {
    return mutation::rebuild_documents_inner(conn, table_name_, staged->first, staged->second);
  }));
}

// ---- reads -------------------------------------------------------------------------------

StorageResult<PostingList> SQLiteInvertedIndex::get_posting_list(std::string_view field,
                                                                 std::string_view term) const {
  return lift(connection_.with([&](Connection& conn) { return reads::posting_list(conn, table_name_, field, term); }));
}

StorageResult<std::vector<PostingList>> SQLiteInvertedIndex::get_posting_lists_bulk(
    std::string_view field, const std::vector<std::string>& terms) const {
  if (terms.empty()) return std::vector<PostingList>();
  const std::set<std::string> distinct(terms.begin(), terms.end());
  auto by_term = lift(
      connection_.with([&](Connection& conn) { return reads::posting_lists_bulk(conn, table_name_, field, distinct); }));
  if (!by_term) return std::unexpected(std::move(by_term.error()));
  std::vector<PostingList> lists;
  lists.reserve(terms.size());
  for (const auto& term : terms) {
    auto it = by_term->find(term);
    lists.push_back(it == by_term->end() ? PostingList() : PostingList(it->second));
  }
  return lists;
}

StorageResult<void> SQLiteInvertedIndex::for_each_term_freq(std::string_view field, std::string_view term,
                                                            const TermFreqVisitor& visit) const {
  return lift(connection_.with(
      [&](Connection& conn) { return reads::for_each_term_freq(conn, table_name_, field, term, visit); }));
}

StorageResult<std::uint64_t> SQLiteInvertedIndex::doc_freq(std::string_view field, std::string_view term) const {
  return lift(connection_.with([&](Connection& conn) { return reads::doc_freq(conn, table_name_, field, term); }));
}

StorageResult<std::uint64_t> SQLiteInvertedIndex::get_term_freq(DocId doc_id, std::string_view field,
                                                                std::string_view term) const {
  auto id = codec::encode_doc_id(doc_id);
  if (!id) return lift(SQLiteResult<std::uint64_t>(std::unexpected(std::move(id.error()))));
  return lift(
      connection_.with([&](Connection& conn) { return reads::term_freq(conn, table_name_, field, term, *id); }));
}

StorageResult<std::vector<std::string>> SQLiteInvertedIndex::vocabulary_terms(std::string_view field) const {
  return lift(terms_for_field(field));
}

StorageResult<std::vector<std::string>> SQLiteInvertedIndex::field_names() const {
  return lift(connection_.with([&](Connection& conn) { return reads::field_names(conn, table_name_); }));
}

StorageResult<std::map<DocId, std::uint64_t>> SQLiteInvertedIndex::get_doc_lengths_bulk(
    const std::vector<DocId>& doc_ids, std::string_view field) const {
  if (doc_ids.empty()) return std::map<DocId, std::uint64_t>();
  // A caller's out-of-range id is refused before the connection scope, so it does not
  // abort an open transaction.
  for (DocId id : doc_ids) {
    if (auto checked = codec::encode_doc_id(id); !checked) return std::unexpected(StorageBackendError(checked.error()));
  }
  return lift(
      connection_.with([&](Connection& conn) { return reads::doc_lengths_bulk(conn, table_name_, field, doc_ids); }));
}

StorageResult<std::vector<ScoringInputs>> SQLiteInvertedIndex::get_scoring_inputs_bulk(
    const std::vector<DocId>& doc_ids, std::string_view field, const std::vector<std::string>& terms) const {
  if (doc_ids.empty()) return std::vector<ScoringInputs>();
  auto lengths = get_doc_lengths_bulk(doc_ids, field);
  if (!lengths) return std::unexpected(std::move(lengths.error()));
  std::vector<ScoringInputs> inputs;
  inputs.reserve(doc_ids.size());
  for (DocId id : doc_ids) {
    auto it = lengths->find(id);
    inputs.emplace_back(it == lengths->end() ? 0 : it->second, std::vector<std::uint64_t>(terms.size(), 0));
  }
  if (terms.empty()) return inputs;
  std::map<std::uint64_t, std::vector<std::size_t>> places;
  for (std::size_t i = 0; i < doc_ids.size(); ++i) places[doc_ids[i]].push_back(i);
  std::vector<std::vector<std::uint64_t>> freqs(doc_ids.size(), std::vector<std::uint64_t>(terms.size(), 0));
  auto filled = lift(connection_.with(
      [&](Connection& conn) { return reads::fill_term_freqs(conn, table_name_, field, terms, places, freqs); }));
  if (!filled) return std::unexpected(std::move(filled.error()));
  for (std::size_t i = 0; i < inputs.size(); ++i) inputs[i].second = std::move(freqs[i]);
  return inputs;
}

// ---- statistics --------------------------------------------------------------------------

StorageResult<std::uint64_t> SQLiteInvertedIndex::doc_count() const {
  return lift(connection_.with(
      [&](Connection& conn) { return reads::count(conn, kDocCount, "document count", table_name_, std::nullopt); }));
}

StorageResult<std::uint64_t> SQLiteInvertedIndex::term_count(std::optional<std::string_view> field) const {
  return lift(connection_.with([&](Connection& conn) {
    return reads::count(conn, field ? kFieldTermCount : kTermCount, "term count", table_name_, field);
  }));
}

StorageResult<std::uint64_t> SQLiteInvertedIndex::posting_count(std::optional<std::string_view> field) const {
  return lift(connection_.with([&](Connection& conn) {
    return reads::count(conn, field ? kFieldPostingCount : kPostingCount, "posting count", table_name_, field);
  }));
}

StorageResult<std::uint64_t> SQLiteInvertedIndex::doc_length_count(std::optional<std::string_view> field) const {
  return lift(connection_.with([&](Connection& conn) {
    return reads::count(conn, field ? kFieldLengthCount : kLengthCount, "document length count", table_name_, field);
  }));
}

StorageResult<std::uint64_t> SQLiteInvertedIndex::get_doc_length(DocId doc_id, std::string_view field) const {
  auto id = codec::encode_doc_id(doc_id);
  if (!id) return lift(SQLiteResult<std::uint64_t>(std::unexpected(std::move(id.error()))));
  return lift(connection_.with([&](Connection& conn) { return reads::doc_length(conn, table_name_, *id, field); }));
}

StorageResult<std::uint64_t> SQLiteInvertedIndex::total_field_length(std::string_view field) const {
  return lift(
      connection_.with([&](Connection& conn) { return reads::total_field_length(conn, table_name_, field); }));
}

StorageResult<IndexStats> SQLiteInvertedIndex::stats() const {
  auto n = doc_count();
  if (!n) return std::unexpected(std::move(n.error()));
  IndexStats stats;
  stats.total_docs = *n;
  if (*n > 0) {
    auto total =
        lift(connection_.with([&](Connection& conn) { return reads::total_indexed_length(conn, table_name_); }));
    if (!total) return std::unexpected(std::move(total.error()));
    stats.avg_doc_length = static_cast<double>(*total) / static_cast<double>(*n);
  }
  auto freqs = lift(connection_.with([&](Connection& conn) { return reads::doc_freqs(conn, table_name_); }));
  if (!freqs) return std::unexpected(std::move(freqs.error()));
  for (auto& [key, freq] : *freqs) stats.set_doc_freq(std::move(key.first), std::move(key.second), freq);
  return stats;
}

StorageResult<std::shared_ptr<const InvertedIndex>> SQLiteInvertedIndex::snapshot() const {
  return std::shared_ptr<const InvertedIndex>(std::make_shared<SQLiteInvertedIndex>(*this));
}

}  // namespace zoq_storage::sqlite::inverted_index
