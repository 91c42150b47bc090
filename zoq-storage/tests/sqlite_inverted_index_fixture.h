// A migrated, encrypted engine database and a SQLite full-text index over one of its tables,
// for the tests of the index's writes, reads, statistics and block maxima.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalog_test_support.h"
#include "test_support.h"
#include "zoq-storage/backend.h"
#include "zoq-storage/catalog.h"
#include "zoq-storage/sqlite/inverted_index/sqlite_inverted_index.h"

namespace zoq_storage::testing {

using sqlite::inverted_index::SQLiteInvertedIndex;
using zoq_analysis::analyzer::Analyzer;
using Fields = std::map<std::string, std::string>;

class InvertedIndexFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    auto db = ManagedConnection::open_encrypted(dir_.file("engine.db"), "index test key");
    ASSERT_TRUE(db) << db.error().display();
    auto catalog = sqlite::catalog::Catalog::open(*db);
    ASSERT_TRUE(catalog) << catalog.error().display();
    backend_ = std::make_shared<backend::SQLiteStorageBackend>(catalog->connection());
    index_ = make_index("docs");
  }

  std::unique_ptr<SQLiteInvertedIndex> make_index(const std::string& table) const {
    return std::make_unique<SQLiteInvertedIndex>(db(), table, Analyzer());
  }
  const ManagedConnection& db() const { return backend_->connection(); }
  SQLiteInvertedIndex& idx() { return *index_; }

  // The table's rows of the shared tables, rendered "field|term|doc|hex(positions)",
  // "doc|field|length" and "field|total".
  std::vector<std::string> postings(const std::string& table = "docs") const {
    return rows(db(), "SELECT field, term, doc_id, hex(positions) FROM _postings WHERE table_name = '" + table +
                          "' ORDER BY field, term, doc_id");
  }
  std::vector<std::string> lengths(const std::string& table = "docs") const {
    return rows(db(), "SELECT doc_id, field, length FROM _doc_lengths WHERE table_name = '" + table +
                          "' ORDER BY doc_id, field");
  }
  std::vector<std::string> totals(const std::string& table = "docs") const {
    return rows(db(), "SELECT field, total_length FROM _field_stats WHERE table_name = '" + table +
                          "' ORDER BY field");
  }
  // Everything the index of `table` keeps, for comparisons before and after a failed write.
  std::vector<std::string> state(const std::string& table = "docs") const {
    std::vector<std::string> all;
    for (auto part : {postings(table), lengths(table), totals(table),
                      rows(db(), "SELECT name FROM sqlite_master WHERE type = 'table' AND name LIKE '\\_%' ESCAPE '\\' "
                                 "ORDER BY name")}) {
      all.insert(all.end(), part.begin(), part.end());
      all.push_back("--");
    }
    return all;
  }
  void add(std::uint64_t id, Fields fields, const std::string& table = "docs") {
    auto r = table == "docs" ? idx().add_document(id, std::move(fields))
                             : make_index(table)->add_document(id, std::move(fields));
    ASSERT_TRUE(r) << r.error().display();
  }
  int count_tables(const std::string& name) const {
    auto n = db().with([&](Connection& c) -> SQLiteResult<std::int64_t> {
      auto stmt = c.prepare("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?1");
      if (!stmt) return std::unexpected(stmt.error());
      if (auto b = stmt->bind(1, name); !b) return std::unexpected(b.error());
      if (auto s = stmt->step(); !s) return std::unexpected(s.error());
      return stmt->read_int64(0);
    });
    EXPECT_TRUE(n);
    return n ? static_cast<int>(*n) : -1;
  }

  ScratchDir dir_;
  std::shared_ptr<backend::SQLiteStorageBackend> backend_;
  std::unique_ptr<SQLiteInvertedIndex> index_;
};

// A block-max scorer whose score is a function given by the test.
class FnScorer : public block_max_index::BlockMaxScorer {
 public:
  explicit FnScorer(std::function<double(std::uint64_t, std::uint64_t, std::uint64_t)> fn) : fn_(std::move(fn)) {}
  double score(std::uint64_t tf, std::uint64_t dl, std::uint64_t df) const override { return fn_(tf, dl, df); }

 private:
  std::function<double(std::uint64_t, std::uint64_t, std::uint64_t)> fn_;
};

// Tokens are the pieces between matches of `separator`.
inline Analyzer pattern_analyzer(const std::string& separator) {
  using zoq_analysis::tokenizer::Tokenizer;
  return Analyzer(Tokenizer(Tokenizer::Kind(zoq_analysis::tokenizer::Pattern{separator})), {});
}

template <class R>
std::string outcome_of(const R& r) {
  return r ? std::string("ok") : r.error().display();
}

}  // namespace zoq_storage::testing
