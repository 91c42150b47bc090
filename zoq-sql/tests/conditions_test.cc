#include "zoq-sql/plpgsql/conditions.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace zoq_sql::plpgsql::conditions {
namespace {

std::vector<std::string> read_lines(const std::string& file) {
  std::ifstream in(std::string(PELK_TEST_DATA_DIR) + "/" + file);
  EXPECT_TRUE(in) << file;
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// What a PostgreSQL 17 server said of each condition (gen_pg17_error_conditions.sh).
struct ServerAnswer {
  std::string name, appendix_code, raise_by_name_code, caught;
};

std::vector<ServerAnswer> server_answers() {
  std::vector<ServerAnswer> out;
  for (const std::string& line : read_lines("pg17_error_conditions.tsv")) {
    ServerAnswer a;
    std::size_t p = 0;
    std::string* fields[] = {&a.name, &a.appendix_code, &a.raise_by_name_code, &a.caught};
    for (std::string* f : fields) {
      const auto tab = line.find('\t', p);
      *f = line.substr(p, tab == std::string::npos ? std::string::npos : tab - p);
      p = tab == std::string::npos ? line.size() : tab + 1;
    }
    out.push_back(a);
  }
  return out;
}

TEST(ConditionTable, HoldsTheListedNamesInOrder) {
  const auto names = read_lines("plpgsql_condition_names.txt");
  const auto table = condition_table();
  ASSERT_EQ(table.size(), 249u);
  ASSERT_EQ(names.size(), table.size());
  for (std::size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(table[i].name, names[i]) << "row " << i;
  }
  EXPECT_EQ(table.front().name, "sql_statement_not_yet_complete");
  EXPECT_EQ(table.front().sqlstate, "03000");
  EXPECT_EQ(table.back().name, "index_corrupted");
  EXPECT_EQ(table.back().sqlstate, "XX002");
}

TEST(ConditionTable, MatchesThePostgres17Appendix) {
  // The server in third_party is a later 17.x release than the grammar the engine parses
  // with; its appendix has one condition more, 22P07, which the table leaves out.
  const auto answers = server_answers();
  const auto table = condition_table();
  std::size_t row = 0;
  for (const ServerAnswer& a : answers) {
    if (a.name == "datum_version_mismatch") {
      EXPECT_EQ(a.appendix_code, "22P07");
      continue;
    }
    ASSERT_LT(row, table.size());
    EXPECT_EQ(table[row].name, a.name) << "row " << row;
    EXPECT_EQ(table[row].sqlstate, a.appendix_code) << a.name;
    // PL/pgSQL itself pairs the name with this code.
    EXPECT_EQ(a.caught, "t") << a.name;
    ++row;
  }
  EXPECT_EQ(row, table.size());
}

TEST(ConditionSqlstate, GivesTheCodePlpgsqlRaisesForEveryName) {
  for (const ServerAnswer& a : server_answers()) {
    if (a.name == "datum_version_mismatch") continue;
    EXPECT_EQ(condition_sqlstate(a.name), a.raise_by_name_code) << a.name;
  }
}

TEST(ConditionSqlstate, FirstRowWinsAndNamesAreCaseSensitive) {
  const struct {
    std::string_view name;
    std::optional<std::string_view> code;
  } cases[] = {
      {"null_value_not_allowed", "22004"},
      {"modifying_sql_data_not_permitted", "2F002"},
      {"prohibited_sql_statement_attempted", "2F003"},
      {"reading_sql_data_not_permitted", "2F004"},
      {"raise_exception", "P0001"},
      {"no_data_found", "P0002"},
      {"too_many_rows", "P0003"},
      {"assert_failure", "P0004"},
      {"plpgsql_error", "P0000"},
      {"transaction_timeout", "25P04"},
      {"idle_session_timeout", "57P05"},
      {"Division_By_Zero", std::nullopt},
      {"NO_DATA_FOUND", std::nullopt},
      {"successful_completion", std::nullopt},  // class 00 is not an error condition
      {"warning", std::nullopt},
      {"others", std::nullopt},
      {"", std::nullopt},
      {"22012", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(condition_sqlstate(c.name), c.code) << c.name;
  }
}

}  // namespace
}  // namespace zoq_sql::plpgsql::conditions
