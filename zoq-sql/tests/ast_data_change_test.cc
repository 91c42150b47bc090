// INSERT, UPDATE, DELETE and MERGE records: JSON forms with their optional fields, conflict
// actions, WHEN clauses, faults and deep copies.
#include <gtest/gtest.h>

#include <string>

#include "ast_outcome.h"
#include "zoq-sql/ast/statement.h"

namespace zoq_sql::ast::testing {
namespace {

TEST(AstDataChange, Insert) {
  constexpr std::string_view kValues =
      R"({"table":"t","columns":["a"],"with":[],"rows":[[{"Literal":1}],[{"Literal":2}]],"select_source":null,)"
      R"("on_conflict":null,"returning":[]})";
  const std::string from_select = std::string(R"({"table":"s.t","columns":[],"with":[],"rows":[],"select_source":)") +
                                  std::string(kEmptyBlock) + R"(,"on_conflict":null,"returning":[]})";
  const BuiltCase cases[] = {
      {std::string(kValues), std::string(kValues)},
      {from_select, from_select},
      {R"({"table":"t","columns":["a"],"with":[],"rows":[],"returning":[]})",
       R"({"table":"t","columns":["a"],"with":[],"rows":[],"select_source":null,"on_conflict":null,"returning":[]})"},
      {R"({"table":"t","columns":[],"rows":[],"returning":[]})", "missing field `with`"},
      {R"(["t",[],[],[],null,null])", "invalid length 6, expected struct InsertStmt with 7 elements"},
      {R"(["t",[],[],[],null,{"conflict_columns":[],"action":"Nothing"},[]])",
       R"({"table":"t","columns":[],"with":[],"rows":[],"select_source":null,)"
       R"("on_conflict":{"conflict_columns":[],"action":"Nothing"},"returning":[]})"},
      {R"({"table":"t","columns":[],"with":[],"rows":null,"returning":[]})", "invalid type: null, expected a sequence"},
  };
  for (const auto& c : cases) EXPECT_EQ(message<InsertStmt>(c.text), c.expected) << c.text;
}

TEST(AstDataChange, OnConflict) {
  const Case cases[] = {
      {R"({"conflict_columns":[],"action":"Nothing"})", R"({"conflict_columns":[],"action":"Nothing"})"},
      {R"({"conflict_columns":["id"],"action":{"Update":{"assignments":[["n",{"Column":"n"}]]}}})",
       R"({"conflict_columns":["id"],"action":{"Update":{"assignments":[["n",{"Column":"n"}]],"where":null}}})"},
      {R"({"conflict_columns":["id"],"action":{"Update":[[],"Star"]}})",
       R"({"conflict_columns":["id"],"action":{"Update":{"assignments":[],"where":"Star"}}})"},
      {R"({"conflict_columns":[],"action":{"Update":[[]]}})",
       "invalid length 1, expected struct variant OnConflictAction::Update with 2 elements"},
      {R"({"conflict_columns":[],"action":"Update"})", "invalid type: unit variant, expected struct variant"},
      {R"({"conflict_columns":[],"action":"Ignore"})", "unknown variant `Ignore`, expected `Nothing` or `Update`"},
      {R"({"action":"Nothing"})", "missing field `conflict_columns`"},
  };
  for (const auto& c : cases) EXPECT_EQ(message<OnConflict>(c.text), c.expected) << c.text;
}

TEST(AstDataChange, UpdateAndDelete) {
  const Case updates[] = {
      {R"({"table":"t","assignments":[["a",{"Literal":1}]],"with":[],"returning":[]})",
       R"({"table":"t","assignments":[["a",{"Literal":1}]],"where":null,"with":[],"from":null,"returning":[]})"},
      {R"({"table":"t","assignments":[["a"]],"with":[],"returning":[]})", "invalid length 1, expected a tuple of size 2"},
      {R"({"table":"t","assignments":[["a","Star","Star"]],"with":[],"returning":[]})", "trailing characters"},
      {R"({"table":"t","assignments":[],"with":[],"from":{"Table":{"name":"u","alias":null}},"returning":[]})",
       R"({"table":"t","assignments":[],"where":null,"with":[],"from":{"Table":{"name":"u","alias":null}},)"
       R"("returning":[]})"},
      {R"({"table":"t","assignments":[],"with":[]})", "missing field `returning`"},
  };
  for (const auto& c : updates) EXPECT_EQ(message<UpdateStmt>(c.text), c.expected) << c.text;

  const Case deletes[] = {
      {R"({"table":"t","with":[],"returning":[{"expr":"Star","alias":null}]})",
       R"({"table":"t","where":null,"with":[],"using":null,"returning":[{"expr":"Star","alias":null}]})"},
      {R"(["t",null,[],null])", "invalid length 4, expected struct DeleteStmt with 5 elements"},
      {R"({"table":"t","returning":[]})", "missing field `with`"},
  };
  for (const auto& c : deletes) EXPECT_EQ(message<DeleteStmt>(c.text), c.expected) << c.text;
}

TEST(AstDataChange, Merge) {
  const Case whens[] = {
      {R"({"DeleteMatched":{"condition":null}})", R"({"DeleteMatched":{"condition":null}})"},
      {R"({"DeleteMatched":{}})", R"({"DeleteMatched":{"condition":null}})"},
      {R"({"NothingNotMatched":[null]})", R"({"NothingNotMatched":{"condition":null}})"},
      {R"({"UpdateMatched":{"assignments":[["a","Star"]]}})",
       R"({"UpdateMatched":{"condition":null,"assignments":[["a","Star"]]}})"},
      {R"({"UpdateMatched":{"condition":"Star"}})", "missing field `assignments`"},
      {R"({"InsertNotMatched":[null,["a"]]})",
       "invalid length 2, expected struct variant MergeWhen::InsertNotMatched with 3 elements"},
      {R"({"InsertNotMatched":{"values":[{"Literal":1}],"columns":[]}})",
       R"({"InsertNotMatched":{"condition":null,"columns":[],"values":[{"Literal":1}]}})"},
      {R"("DeleteMatched")", "invalid type: unit variant, expected struct variant"},
      {R"({"DeleteNotMatched":{}})",
       "unknown variant `DeleteNotMatched`, expected one of `UpdateMatched`, `DeleteMatched`, `InsertNotMatched`, "
       "`NothingMatched`, `NothingNotMatched`"},
  };
  for (const auto& c : whens) EXPECT_EQ(message<MergeWhen>(c.text), c.expected) << c.text;

  constexpr std::string_view kMerge =
      R"({"target":"t","target_alias":"x","source":{"Table":{"name":"s","alias":null}},)"
      R"("join_condition":{"Binary":{"op":"Equal","lhs":{"Column":"a"},"rhs":{"Column":"b"}}},)"
      R"("when_clauses":[{"DeleteMatched":{"condition":null}}],"returning":[]})";
  EXPECT_EQ(message<MergeStmt>(kMerge), kMerge);
  EXPECT_EQ(message<MergeStmt>(R"({"target":"t","source":{"Table":["s",null]},"join_condition":"Star",)"
                               R"("when_clauses":[],"returning":[]})"),
            R"({"target":"t","target_alias":null,"source":{"Table":{"name":"s","alias":null}},"join_condition":"Star",)"
            R"("when_clauses":[],"returning":[]})");
  EXPECT_EQ(message<MergeStmt>(R"({"target":"t","source":null,"join_condition":"Star","when_clauses":[],"returning":[]})"),
            "expected value");
}

TEST(AstDataChange, CopyIsIndependent) {
  auto u = read<UpdateStmt>(R"({"table":"t","assignments":[["a",{"Literal":1}]],"with":[],"returning":[]})");
  UpdateStmt copy = u;
  copy.assignments[0].second = Expr(Expr::Column{"b"});
  copy.assignments[0].first = "z";
  EXPECT_EQ(zoq_core::json::to_json(u),
            R"({"table":"t","assignments":[["a",{"Literal":1}]],"where":null,"with":[],"from":null,"returning":[]})");
  EXPECT_EQ(debug(read<OnConflictAction>(R"("Nothing")")), "Nothing");
}

}  // namespace
}  // namespace zoq_sql::ast::testing
