// Sequence, transaction and DISCARD records: the two stored forms of the restart clause, the
// defaults of ALTER SEQUENCE and the variant forms of TransactionStmt and DiscardTarget.
#include <gtest/gtest.h>

#include <string>

#include "ast_outcome.h"
#include "zoq-sql/ast/statement.h"

namespace zoq_sql::ast::testing {
namespace {

constexpr std::string_view kUntagged = "data did not match any variant of untagged enum Representation";

std::string alter_with_restart(std::string_view restart) {
  return std::string(R"({"name":"s","restart":)") + std::string(restart) + "}";
}

TEST(AstSequences, RestartForms) {
  const BuiltCase cases[] = {
      {"\"Unchanged\"", "\"Unchanged\""},
      {R"({"Unchanged":null})", "\"Unchanged\""},
      {"\"FromStart\"", "\"FromStart\""},
      {R"({"FromStart":null})", "\"FromStart\""},
      {R"({"With":7})", R"({"With":7})"},
      {R"({"With":-7})", R"({"With":-7})"},
      {R"({"With":9223372036854775807})", R"({"With":9223372036854775807})"},
      {"null", "\"Unchanged\""},
      {"42", R"({"With":42})"},
      {"-3", R"({"With":-3})"},
      {"\"With\"", std::string(kUntagged)},
      {R"({"With":null})", std::string(kUntagged)},
      {R"({"With":7.5})", std::string(kUntagged)},
      {R"({"With":9223372036854775808})", std::string(kUntagged)},
      {R"({"FromStart":7})", std::string(kUntagged)},
      {R"({"With":1,"FromStart":null})", std::string(kUntagged)},
      {R"("Restart")", std::string(kUntagged)},
      {"7.5", std::string(kUntagged)},
      {"18446744073709551615", std::string(kUntagged)},
      {"true", std::string(kUntagged)},
      {"[1]", std::string(kUntagged)},
  };
  for (const auto& c : cases) {
    auto r = zoq_core::json::from_json<AlterSequence>(alter_with_restart(c.text));
    std::string got = r ? zoq_core::json::to_json(r->restart) : r.error().message;
    EXPECT_EQ(got, c.expected) << c.text;
  }
  // The error carries the position where the record's reading stopped (after its closing
  // brace); a syntax fault inside the value is reported as such.
  auto bad = zoq_core::json::from_json<AlterSequence>(R"({"name":"s","restart":true})");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().display(), std::string(kUntagged) + " at line 1 column 27");
  auto broken = zoq_core::json::from_json<AlterSequence>(R"({"name":"s","restart":[1,]})");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().message, "trailing comma");
  // Everywhere else the plain enumeration form holds.
  EXPECT_EQ(message<SequenceRestart>("null"), "expected value");
  EXPECT_EQ(message<SequenceRestart>(R"({"With":-3})"), R"({"With":-3})");
}

TEST(AstSequences, Records) {
  const Case alters[] = {
      {R"({"name":"s"})", R"({"name":"s","if_exists":false,"restart":"Unchanged","increment":null,"start":null})"},
      {R"({"name":"s","start":null,"increment":5})",
       R"({"name":"s","if_exists":false,"restart":"Unchanged","increment":5,"start":null})"},
      {R"({"name":"s","if_exists":null})", "invalid type: null, expected a boolean"},
      {R"({"if_exists":true})", "missing field `name`"},
      {R"(["s",true,{"With":-3},2,5])", R"({"name":"s","if_exists":true,"restart":{"With":-3},"increment":2,"start":5})"},
      {R"(["s"])", "invalid length 3, expected struct AlterSequence with 5 elements"},
      {R"(["s",false,null])", "invalid length 3, expected struct AlterSequence with 5 elements"},
      {R"(["s",false,null,1])", "invalid length 4, expected struct AlterSequence with 5 elements"},
      {R"({"name":"s","start":1.5})", "invalid type: floating point `1.5`, expected i64"},
      {R"({"name":"s","restart":null,"restart":null})", "duplicate field `restart`"},
  };
  for (const auto& c : alters) EXPECT_EQ(message<AlterSequence>(c.text), c.expected) << c.text;

  const Case creates[] = {
      {R"({"name":"s","if_not_exists":false,"start":1,"increment":1})",
       R"({"name":"s","if_not_exists":false,"start":1,"increment":1})"},
      {R"({"name":"s","if_not_exists":false,"start":1})", "missing field `increment`"},
      {R"({"name":"s","if_not_exists":false,"start":1.5,"increment":1})",
       "invalid type: floating point `1.5`, expected i64"},
      {R"(["s",false,-1])", "invalid length 3, expected struct CreateSequence with 4 elements"},
  };
  for (const auto& c : creates) EXPECT_EQ(message<CreateSequence>(c.text), c.expected) << c.text;

  EXPECT_EQ(debug(CreateSequence{"s", false, 1, 1}),
            R"(CreateSequence { name: "s", if_not_exists: false, start: 1, increment: 1 })");
  EXPECT_EQ(debug(SequenceRestart(SequenceRestart::With{5})), "With(5)");
  EXPECT_EQ(debug(SequenceRestart()), "Unchanged");
}

TEST(AstTransactions, Forms) {
  const Case cases[] = {
      {R"("Begin")", R"("Begin")"},
      {R"({"Commit":null})", R"("Commit")"},
      {R"({"Savepoint":"s1"})", R"({"Savepoint":"s1"})"},
      {R"({"RollbackToSavepoint":"a b"})", R"({"RollbackToSavepoint":"a b"})"},
      {R"("Savepoint")", "invalid type: unit variant, expected newtype variant"},
      {R"({"Rollback":false})", "invalid type: boolean `false`, expected unit"},
      {R"("Abort")",
       "unknown variant `Abort`, expected one of `Begin`, `Commit`, `Rollback`, `Savepoint`, `ReleaseSavepoint`, "
       "`RollbackToSavepoint`"},
  };
  for (const auto& c : cases) EXPECT_EQ(message<TransactionStmt>(c.text), c.expected) << c.text;
  EXPECT_EQ(debug(read<TransactionStmt>(R"({"Savepoint":"s1"})")), R"(Savepoint("s1"))");

  const Case targets[] = {
      {R"("Temp")", R"("Temp")"},
      {R"({"Plans":null})", R"("Plans")"},
      {R"("temp")", "unknown variant `temp`, expected one of `All`, `Plans`, `Sequences`, `Temp`"},
  };
  for (const auto& c : targets) EXPECT_EQ(message<DiscardTarget>(c.text), c.expected) << c.text;
  EXPECT_EQ(debug(DiscardTarget::All), "All");
}

}  // namespace
}  // namespace zoq_sql::ast::testing
