// A catalog over a fresh database file of its own, for the tests of the catalog operations.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "catalog_test_support.h"
#include "test_support.h"
#include "zoq-storage/catalog.h"

namespace zoq_storage::testing {

class CatalogFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    auto db = sqlite::connection::ManagedConnection::open(dir_.file("catalog.db"));
    ASSERT_TRUE(db) << db.error().display();
    auto catalog = sqlite::catalog::Catalog::open(*db);
    ASSERT_TRUE(catalog) << catalog.error().display();
    catalog_.emplace(std::move(*catalog));
  }
  const sqlite::catalog::Catalog& cat() const { return *catalog_; }
  const sqlite::connection::ManagedConnection& db() const { return catalog_->connection(); }
  std::string count(const std::string& table, const std::string& where = "1") const {
    return one(db(), "SELECT COUNT(*) FROM " + table + " WHERE " + where);
  }

  ScratchDir dir_;
  std::optional<sqlite::catalog::Catalog> catalog_;
};

// The display text of a failed result, or "ok".
template <class R>
std::string outcome(const R& r) {
  return r ? std::string("ok") : r.error().display();
}

}  // namespace zoq_storage::testing
