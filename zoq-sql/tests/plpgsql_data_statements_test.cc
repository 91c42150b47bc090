// PL/pgSQL bodies whose embedded INSERT, UPDATE and DELETE statements are compiled by the
// statement compilers: the lowered statement trees and INTO targets against golden JSON, and the
// binding of those trees through a resolver that knows the columns of the relations they name.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "zoq-core/json/json.h"
#include "zoq-sql/plpgsql/binding.h"
#include "zoq-sql/plpgsql/parsing.h"

namespace zoq_sql::plpgsql {
namespace {

using binding::Value;
using error::SQLError;

// One lowered statement: the embedded statement's JSON, then its INTO target and STRICT flag.
std::string exec_text(const PLpgSQLStmt& stmt) {
  const auto* exec = std::get_if<PLpgSQLStmt::ExecSql>(&stmt.node);
  if (exec == nullptr) return "not an embedded SQL statement";
  std::string out = zoq_core::json::to_json(exec->statement);
  if (exec->target) {
    out += " into";
    if (const auto* rec = std::get_if<IntoTarget::Record>(&exec->target->node)) {
      out += " rec#" + std::to_string(rec->datum);
    } else {
      for (const PLpgSQLRowField& f : std::get<IntoTarget::Row>(exec->target->node).fields) {
        out += " " + f.name + "#" + std::to_string(f.varno);
      }
    }
  }
  if (exec->strict) out += " strict";
  return out;
}

// The embedded SQL statements of the body's outer block, in order.
std::vector<const PLpgSQLStmt*> embedded(const PLpgSQLFunction& f) {
  std::vector<const PLpgSQLStmt*> out;
  for (const PLpgSQLStmt& s : f.action.body) {
    if (std::holds_alternative<PLpgSQLStmt::ExecSql>(s.node)) out.push_back(&s);
  }
  return out;
}

TEST(PlpgsqlDataStatements, EmbeddedDataChangesLowerThroughTheStatementCompilers) {
  // Datum numbers: 0 found, then n, new_id, r (a record), in declaration order after FOUND.
  const std::string_view body = R"(DECLARE n int := 1; new_id int; r record; BEGIN
  INSERT INTO t (id, v) VALUES (n, 'x') RETURNING id INTO new_id;
  UPDATE t SET v = v || '!' WHERE id = n RETURNING id, v INTO STRICT new_id, n;
  UPDATE app.t AS x SET v = 'y' WHERE x.id = new_id RETURNING * INTO r;
  DELETE FROM t WHERE id = new_id;
  INSERT INTO kv (key, value) VALUES ('k', n) ON CONFLICT (key) DO UPDATE SET value = EXCLUDED.value;
END)";
  auto f = parsing::parse_do_block(body);
  ASSERT_TRUE(f) << f.error();
  const auto stmts = embedded(*f);
  ASSERT_EQ(stmts.size(), 5u);

  const std::string expected[] = {
      R"json({"Insert":{"table":"t","columns":["id","v"],"with":[],"rows":[[{"Column":"n"},{"Literal":"x"}]],"select_source":null,"on_conflict":null,"returning":[{"expr":{"Column":"id"},"alias":null}]}} into new_id#2)json",
      R"json({"Update":{"table":"t","assignments":[["v",{"Func":{"name":"concat_op","args":[{"Column":"v"},{"Literal":"!"}],"distinct":false,"order_by":[],"filter":null}}]],"where":{"Binary":{"op":"Equal","lhs":{"Column":"id"},"rhs":{"Column":"n"}}},"with":[],"from":null,"returning":[{"expr":{"Column":"id"},"alias":null},{"expr":{"Column":"v"},"alias":null}]}} into new_id#2 n#1 strict)json",
      R"json({"Update":{"table":"app.t","assignments":[["v",{"Literal":"y"}]],"where":{"Binary":{"op":"Equal","lhs":{"QualifiedColumn":{"qualifier":"x","column":"id","key":"x.id"}},"rhs":{"Column":"new_id"}}},"with":[],"from":null,"returning":[{"expr":"Star","alias":null}]}} into rec#3)json",
      R"json({"Delete":{"table":"t","where":{"Binary":{"op":"Equal","lhs":{"Column":"id"},"rhs":{"Column":"new_id"}}},"with":[],"using":null,"returning":[]}})json",
      R"json({"Insert":{"table":"kv","columns":["key","value"],"with":[],"rows":[[{"Literal":"k"},{"Column":"n"}]],"select_source":null,"on_conflict":{"conflict_columns":["key"],"action":{"Update":{"assignments":[["value",{"QualifiedColumn":{"qualifier":"excluded","column":"value","key":"excluded.value"}}]],"where":null}}},"returning":[]}})json",
  };
  for (std::size_t i = 0; i < stmts.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(exec_text(*stmts[i]), expected[i]);
  }
}

TEST(PlpgsqlDataStatements, RefusalsOfEmbeddedStatementsReachTheRoutine) {
  const struct {
    std::string_view body;
    SQLError error;
  } cases[] = {
      {"BEGIN UPDATE t SET a[2] = 5; END",
       SQLError::unsupported("UPDATE SET target `a` with a subscript or field selection is not supported")},
      {"BEGIN DELETE FROM t USING u, w WHERE t.id = u.id; END",
       SQLError::unsupported("DELETE ... USING with more than one source is not supported")},
      {"BEGIN INSERT INTO t DEFAULT VALUES; END", SQLError::unsupported("INSERT without VALUES")},
      {"BEGIN MERGE INTO t USING s ON t.id = s.id WHEN NOT MATCHED BY SOURCE THEN DELETE; END",
       SQLError::unsupported("MERGE WHEN NOT MATCHED BY SOURCE is not supported")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto f = parsing::parse_do_block(c.body);
    ASSERT_FALSE(f);
    EXPECT_EQ(f.error(), c.error);
    EXPECT_EQ(f.error().sqlstate(), "0A000");
  }
}

// Variables by name; relations with known columns by their name text.
struct ColumnsResolver : binding::VariableResolver {
  std::map<std::string, Value> vars;
  std::map<std::string, std::vector<std::string>> relations;

  binding::Resolution resolve_name(std::string_view name) const override {
    auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::optional<Value>();
    return std::optional<Value>(it->second);
  }
  binding::Resolution resolve_qualified(std::string_view, std::string_view) const override {
    return std::optional<Value>();
  }
  binding::Resolution resolve_param(std::uint64_t) const override { return std::optional<Value>(); }
  std::optional<std::vector<std::string>> relation_columns(std::string_view relation) const override {
    auto it = relations.find(std::string(relation));
    if (it == relations.end()) return std::nullopt;
    return it->second;
  }
};

TEST(PlpgsqlDataStatements, BindingRefusesAVariableNamedLikeAColumnOfTheTarget) {
  ColumnsResolver r;
  r.relations = {{"t", {"id", "v"}}, {"app.\"Items\"", {"id", "n"}}};
  r.vars = {{"n", Value::integer(4)}, {"v", Value::integer(9)}, {"new_id", Value::integer(7)}};

  const struct {
    std::string_view body;
    std::string bound;  // the bound statement's JSON, or the error's display text
  } cases[] = {
      // n is no column of t: it is replaced by its value; the SET target v is a name, no reference.
      {"DECLARE n int; v int; BEGIN UPDATE t SET v = 'a' WHERE id = n; END",
       R"json({"Update":{"table":"t","assignments":[["v",{"Literal":"a"}]],"where":{"Binary":{"op":"Equal","lhs":{"Column":"id"},"rhs":{"Literal":4}}},"with":[],"from":null,"returning":[]}})json"},
      {"DECLARE new_id int; BEGIN DELETE FROM t WHERE id = new_id; END",
       R"json({"Delete":{"table":"t","where":{"Binary":{"op":"Equal","lhs":{"Column":"id"},"rhs":{"Literal":7}}},"with":[],"using":null,"returning":[]}})json"},
      // v is both a variable and a column of the statement's relation.
      {"DECLARE v int; BEGIN UPDATE t SET v = 'a' WHERE id = v; END",
       "column reference \"v\" is ambiguous"},
      {"DECLARE v int; BEGIN DELETE FROM t WHERE id = 1 RETURNING v INTO v; END",
       "column reference \"v\" is ambiguous"},
      {"DECLARE n int; BEGIN INSERT INTO app.\"Items\" (id) SELECT n FROM app.\"Items\"; END",
       "column reference \"n\" is ambiguous"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto f = parsing::parse_do_block(c.body);
    ASSERT_TRUE(f) << f.error();
    const auto stmts = embedded(*f);
    ASSERT_EQ(stmts.size(), 1u);
    const auto& exec = std::get<PLpgSQLStmt::ExecSql>(stmts[0]->node);
    auto bound = binding::bind_statement(exec.statement, r);
    if (bound) {
      EXPECT_EQ(zoq_core::json::to_json(*bound), c.bound);
    } else {
      EXPECT_EQ(bound.error().to_string(), c.bound);
      EXPECT_EQ(bound.error().sqlstate(), binding::kAmbiguousColumnSqlstate);
    }
  }
}

}  // namespace
}  // namespace zoq_sql::plpgsql
