#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "compiler/parse_tree.h"
#include "plpgsql/json_validation.h"
#include "plpgsql/parsing.h"

namespace zoq_sql::plpgsql {
namespace {

using error::SQLError;

TEST(FreshDollarTag, SkipsTagsTheBodyHolds) {
  const struct {
    std::string_view body, tag;
  } cases[] = {
      {"BEGIN END", "$__zoq_plpgsql_0$"},
      {"x $__zoq_plpgsql_0$ y", "$__zoq_plpgsql_1$"},
      {"$__zoq_plpgsql_0$$__zoq_plpgsql_1$", "$__zoq_plpgsql_2$"},
      // The closing dollar is part of every tag: tag 10 does not contain tag 1.
      {"$__zoq_plpgsql_10$", "$__zoq_plpgsql_0$"},
      {"$__zoq_plpgsql_0", "$__zoq_plpgsql_0$"},
  };
  for (const auto& c : cases) EXPECT_EQ(parsing::fresh_dollar_tag(c.body), c.tag) << c.body;
}

TEST(DoBlockText, WrapsTheBodyAsAVoidFunction) {
  EXPECT_EQ(parsing::do_block_function_text("BEGIN NULL; END"),
            "CREATE FUNCTION __zoq_do_block__() RETURNS void AS $__zoq_plpgsql_0$BEGIN NULL; "
            "END$__zoq_plpgsql_0$ LANGUAGE plpgsql;");
}

TEST(DoBlockText, ABodyHoldingTheTagStillParsesWhole) {
  // The body quotes the first tag itself; the wrapper must pick another one.
  const std::string body =
      "BEGIN RAISE NOTICE '%', $__zoq_plpgsql_0$ text $__zoq_plpgsql_0$; END";
  auto json = compiler::parse::parse_plpgsql_json(parsing::do_block_function_text(body));
  ASSERT_TRUE(json) << json.error();
  EXPECT_THAT(*json, ::testing::HasSubstr("PLpgSQL_stmt_raise"));
}

TEST(NormalizeCondition, NamesCodesAndOthers) {
  const struct {
    std::string_view name;
    bool allow_others;
    std::string_view normalized;  // empty: refused
  } cases[] = {
      {"Division_By_Zero", false, "division_by_zero"},
      {"NO_DATA_FOUND", true, "no_data_found"},
      {"22012", false, "22012"},
      {"p0001", false, "P0001"},
      {"OTHERS", true, "others"},
      {"others", false, ""},
      {"no_such_condition", true, ""},
      {"2201", false, ""},
      {"220123", false, ""},
      {"22-12", false, ""},
      {"", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = parsing::normalize_condition(c.name, c.allow_others);
    if (c.normalized.empty()) {
      EXPECT_EQ(got, std::unexpected(SQLError::internal(fmt::format(
                         "unrecognized PL/pgSQL exception condition `{}`", c.name))));
    } else {
      EXPECT_EQ(got, std::string(c.normalized));
    }
  }
}

TEST(NormalizePlpgsqlType, TrimsLowersAndDropsTheCatalogPrefix) {
  const struct {
    std::string_view in, out;
  } cases[] = {
      {"pg_catalog.int4", "int4"},
      {"  INT4 ", "int4"},
      {"PG_CATALOG.Numeric(10,2)", "numeric(10,2)"},
      {R"("pg_catalog"."int4")", "pg_catalog.int4"},
      {R"("MyType")", "mytype"},
      {"pg_catalog.", ""},
      {"character varying[]", "character varying[]"},
      {"   ", ""},
      {R"("")", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json_validation::normalize_plpgsql_type(c.in), c.out) << c.in;
  }
}

}  // namespace
}  // namespace zoq_sql::plpgsql
