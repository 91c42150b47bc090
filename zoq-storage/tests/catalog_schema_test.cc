#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "catalog_test_support.h"
#include "test_support.h"
#include "zoq-storage/catalog.h"

namespace zoq_storage::sqlite::catalog {
namespace {

using zoq_storage::testing::one;
using zoq_storage::testing::rows;
using zoq_storage::testing::ScratchDir;

std::string dump_schema(const ManagedConnection& db) {
  std::string out;
  for (const auto& line : rows(db, "SELECT type || ' ' || name || ' ON ' || tbl_name || char(10) || sql || ';' "
                                   "FROM sqlite_master WHERE sql IS NOT NULL ORDER BY type, name")) {
    out += line + "\n\n";
  }
  return out;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The database file is the format: a new catalog must hold exactly the stored DDL.
TEST(CatalogSchema, NewDatabaseMatchesTheGoldenSchema) {
  ScratchDir dir;
  for (const bool encrypted : {false, true}) {
    const auto path = dir.file(encrypted ? "golden-enc.db" : "golden.db");
    auto db = encrypted ? ManagedConnection::open_encrypted(path, "golden key") : ManagedConnection::open(path);
    ASSERT_TRUE(db) << db.error().display();
    auto catalog = Catalog::open(*db);
    ASSERT_TRUE(catalog) << catalog.error().display();
    const std::string golden_path = std::string(PELK_TEST_DATA_DIR) + "/catalog_schema_v21.sql";
    const std::string actual = dump_schema(*db);
    if (std::getenv("PELK_WRITE_GOLDEN")) std::ofstream(golden_path) << actual;
    EXPECT_EQ(actual, read_file(golden_path));
  }
}

}  // namespace
}  // namespace zoq_storage::sqlite::catalog
