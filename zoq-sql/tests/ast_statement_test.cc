// The Statement enumeration: its 31 kinds in both JSON forms, the reading faults of a
// statement object, statement lists, nested statements, debug layouts and a round trip over
// one statement of every kind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ast_outcome.h"
#include "zoq-sql/ast/statement.h"

namespace zoq_sql::ast::testing {
namespace {

constexpr std::string_view kAllKinds =
    "one of `CreateTable`, `CreateIndex`, `Insert`, `Select`, `Update`, `Delete`, `Drop`, `AlterTable`, "
    "`CreateView`, `CreateSchema`, `SetVariable`, `ShowVariable`, `Discard`, `Explain`, `Analyze`, `Truncate`, "
    "`Transaction`, `CreateSequence`, `AlterSequence`, `CreateTableAs`, `Prepare`, `Execute`, `Deallocate`, "
    "`Values`, `CreateForeignServer`, `CreateForeignTable`, `Merge`, `CreateFunction`, `DropFunction`, `DoBlock`, "
    "`Call`";

const std::string kQ(kEmptyBlock);

TEST(AstStatement, ReadingFaultsAndDefaults) {
  const std::string explain_body = R"({"ShowVariable":{"name":"x"}})";
  const BuiltCase cases[] = {
      {R"({"Transaction":"Begin"})", R"({"Transaction":"Begin"})"},
      {R"("Select")", "invalid type: unit variant, expected newtype variant at line 1 column 8"},
      {R"("Values")", "invalid type: unit variant, expected struct variant at line 1 column 8"},
      {R"({"Vacuum":{}})", "unknown variant `Vacuum`, expected " + std::string(kAllKinds) + " at line 1 column 9"},
      {"{}", "expected value at line 1 column 2"},
      {"[]", "expected value at line 1 column 1"},
      {"5", "expected value at line 1 column 1"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {R"({"Deallocate":{}})", R"({"Deallocate":{"name":null}})"},
      {R"({"Deallocate":{"name":null}})", R"({"Deallocate":{"name":null}})"},
      {R"({"Analyze":{}})", R"({"Analyze":{"table":null}})"},
      {R"({"Explain":{"analyze":true,"verbose":false,"body":)" + explain_body + "}}",
       R"({"Explain":{"analyze":true,"verbose":false,"format":null,"body":)" + explain_body + "}}"},
      {R"({"Explain":{"verbose":false,"body":)" + explain_body + "}}", "missing field `analyze` at line 1 column 65"},
      {R"({"Call":["p",[]]})", R"({"Call":{"name":"p","args":[]}})"},
      {R"({"Call":["p"]})", "invalid length 1, expected struct variant Statement::Call with 2 elements at line 1 column 13"},
      {R"({"ShowVariable":{"name":"search_path","extra":1}})", R"({"ShowVariable":{"name":"search_path"}})"},
      {R"({"Select":)" + kQ + R"(,"Values":{"rows":[]}})", "expected value at line 1 column 199"},
      {R"({"Discard":{"target":"Temp"}})", R"({"Discard":{"target":"Temp"}})"},
      {R"({"Discard":{"target":"temp"}})",
       "unknown variant `temp`, expected one of `All`, `Plans`, `Sequences`, `Temp` at line 1 column 27"},
      {R"({"Values":"x"})", "invalid type: string \"x\", expected struct variant Statement::Values at line 1 column 13"},
      {R"({"Truncate":{"tables":["notes","messages"],"cascade":true}})",
       R"({"Truncate":{"tables":["notes","messages"],"cascade":true}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome<Statement>(c.text), c.expected) << c.text;
}

// One statement of every kind, in the writer's form.
std::vector<std::string> every_kind() {
  const std::string expr = R"({"Binary":{"op":"Add","lhs":{"Param":1},"rhs":{"Literal":2}}})";
  const std::string col =
      R"({"name":"id","ty":"Integer","primary_key":true,"not_null":true,"auto_increment":true,"unique":false})";
  return {
      R"({"CreateTable":{"name":"notes","columns":[)" + col +
          R"(],"if_not_exists":true,"checks":[],"foreign_keys":[],"key_constraints":[]}})",
      R"({"CreateIndex":{"name":null,"table":"t","access_method":"btree","columns":["a"],"if_not_exists":false,)"
      R"("options":[]}})",
      R"({"Insert":{"table":"t","columns":[],"with":[],"rows":[[)" + expr +
          R"(]],"select_source":null,"on_conflict":null,"returning":[]}})",
      R"({"Select":)" + kQ + "}",
      R"({"Update":{"table":"t","assignments":[["a",)" + expr +
          R"(]],"where":null,"with":[],"from":null,"returning":[]}})",
      R"({"Delete":{"table":"t","where":)" + expr + R"(,"with":[],"using":null,"returning":[]}})",
      R"({"Drop":{"kind":"Index","names":["idx"],"if_exists":false,"cascade":false}})",
      R"({"AlterTable":{"table":"t","if_exists":false,"action":{"RenameTable":{"to":"\"T 2\""}}}})",
      R"({"CreateView":{"name":"sales.daily","body":)" + kQ + R"(,"or_replace":true}})",
      R"({"CreateSchema":{"name":"s","if_not_exists":false}})",
      R"({"SetVariable":{"name":"search_path","value":"public,\"Other\""}})",
      R"({"ShowVariable":{"name":"search_path"}})",
      R"({"Discard":{"target":"All"}})",
      R"({"Explain":{"analyze":false,"verbose":false,"format":null,"body":{"Select":)" + kQ + "}}}",
      R"({"Analyze":{"table":"t"}})",
      R"({"Truncate":{"tables":["notes","messages"],"cascade":true}})",
      R"({"Transaction":{"Savepoint":"s1"}})",
      R"({"CreateSequence":{"name":"s","if_not_exists":false,"start":-1,"increment":-1}})",
      R"({"AlterSequence":{"name":"s","if_exists":false,"restart":{"With":-3},"increment":2,"start":null}})",
      R"({"CreateTableAs":{"name":"t","if_not_exists":false,"body":)" + kQ + "}}",
      R"({"Prepare":{"name":"p","body":{"Deallocate":{"name":"q"}}}})",
      R"({"Execute":{"name":"p","params":[)" + expr + "]}}",
      R"({"Deallocate":{"name":null}})",
      R"({"Values":{"rows":[[)" + expr + R"(],[]]}})",
      R"({"CreateForeignServer":{"name":"s","fdw_type":"duckdb_fdw","options":[["path","x.db"]],"if_not_exists":false}})",
      R"({"CreateForeignTable":{"name":"f","server_name":"s","columns":[)" + col +
          R"(],"options":[],"if_not_exists":false}})",
      R"({"Merge":{"target":"t","target_alias":null,"source":{"Table":{"name":"s","alias":null}},"join_condition":)" +
          expr + R"(,"when_clauses":[{"NothingMatched":{"condition":null}}],"returning":[]}})",
      R"({"CreateFunction":{"name":"public.f","or_replace":false,"is_procedure":false,"params":[],)"
      R"("returns":"None","language":"sql","body":{"Statements":[{"Transaction":"Commit"}]},)"
      R"("volatility":"Volatile","strict":false}})",
      R"({"DropFunction":{"is_procedure":true,"if_exists":false,"cascade":false,"items":[{"name":"p","arg_types":[]}]}})",
      R"({"DoBlock":{"language":"plpgsql","body":"BEGIN\n  NULL;\nEND"}})",
      R"({"Call":{"name":"s.p","args":[)" + expr + "]}}",
  };
}

TEST(AstStatement, EveryKindRoundTrips) {
  const auto kinds = every_kind();
  ASSERT_EQ(kinds.size(), 31u);
  std::string list = "[";
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    EXPECT_EQ(outcome<Statement>(kinds[i]), kinds[i]);
    auto s = read<Statement>(kinds[i]);
    EXPECT_EQ(s.node.index(), i) << kinds[i];
    // Debug text is stable across a copy and a second reading.
    Statement copy = s;
    EXPECT_EQ(debug(copy), debug(read<Statement>(zoq_core::json::to_json(s))));
    EXPECT_EQ(debug_pretty(copy), debug_pretty(s));
    list += (i ? "," : "") + kinds[i];
  }
  list += "]";
  EXPECT_EQ(outcome<std::vector<Statement>>(list), list);
  EXPECT_EQ(outcome<std::vector<Statement>>("[]"), "[]");
  EXPECT_EQ(outcome<std::vector<Statement>>(R"([{"Transaction":"Begin"},"Values"])"),
            "invalid type: unit variant, expected struct variant at line 1 column 34");
}

TEST(AstStatement, NestedStatementsStayIndependent) {
  const std::string text =
      R"({"Explain":{"analyze":true,"verbose":true,"format":"json","body":{"Explain":{"analyze":false,)"
      R"("verbose":false,"format":null,"body":{"Prepare":{"name":"p","body":{"Transaction":"Rollback"}}}}}}})";
  auto s = read<Statement>(text);
  EXPECT_EQ(zoq_core::json::to_json(s), text);
  Statement copy = s;
  auto& inner = std::get<Statement::Explain>(std::get<Statement::Explain>(copy.node).body->node);
  std::get<Statement::Prepare>(inner.body->node).name = "changed";
  EXPECT_EQ(zoq_core::json::to_json(s), text);
  EXPECT_NE(zoq_core::json::to_json(copy), text);
}

TEST(AstStatement, DebugLayouts) {
  EXPECT_EQ(debug(read<Statement>(R"({"ShowVariable":{"name":"search_path"}})")),
            R"(ShowVariable { name: "search_path" })");
  EXPECT_EQ(debug(read<Statement>(R"({"Deallocate":{}})")), "Deallocate { name: None }");
  EXPECT_EQ(debug(read<Statement>(R"({"Transaction":"Begin"})")), "Transaction(Begin)");
  EXPECT_EQ(debug(std::vector<Statement>{read<Statement>(R"({"Transaction":"Commit"})")}), "[Transaction(Commit)]");
  EXPECT_EQ(debug_pretty(read<Statement>(
                R"({"Explain":{"analyze":false,"verbose":true,"format":null,"body":{"Transaction":{"Savepoint":"s"}}}})")),
            "Explain {\n"
            "    analyze: false,\n"
            "    verbose: true,\n"
            "    format: None,\n"
            "    body: Transaction(\n"
            "        Savepoint(\n"
            "            \"s\",\n"
            "        ),\n"
            "    ),\n"
            "}");
  EXPECT_EQ(debug_pretty(read<Statement>(R"({"Truncate":{"tables":[],"cascade":false}})")),
            "Truncate {\n"
            "    tables: [],\n"
            "    cascade: false,\n"
            "}");
}

TEST(AstStatement, NestingLimit) {
  // Each EXPLAIN opens two objects: the statement's and its fields'.
  auto nested = [](int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += R"({"Explain":{"analyze":false,"verbose":false,"format":null,"body":)";
    text += R"({"Deallocate":[null]})";
    for (int i = 0; i < depth; ++i) text += "}}";
    return text;
  };
  // 62 EXPLAINs and the innermost statement's object and array: 126 levels.
  EXPECT_EQ(message<Statement>(nested(62)), nested(62).replace(nested(62).find("[null]"), 6, R"({"name":null})"));
  EXPECT_EQ(message<Statement>(nested(63)), "recursion limit exceeded");
  // An unknown key's value does not count.
  std::string skipped = R"({"ShowVariable":{"name":"x","extra":)" + std::string(300, '[') + std::string(300, ']') + "}}";
  EXPECT_EQ(message<Statement>(skipped), R"({"ShowVariable":{"name":"x"}})");
}

}  // namespace
}  // namespace zoq_sql::ast::testing
