// The walks over stored schema expressions: column and relation renames, the reference tests,
// relation-reference matching and the binding of sequence names in defaults.
#include <gtest/gtest.h>

#include "engine_test_support.h"
#include "zoq-core/json/codec.h"
#include "zoq-engine/schema_expr.h"
#include "zoq-sql/compiler/dispatch.h"

namespace zoq_engine::engine_table_storage {
namespace {

using testing::ScratchDir;
using testing::open_engine;

Expr parse(const std::string& text) {
  auto statements = zoq_sql::compiler::dispatch::compile("SELECT " + text);
  EXPECT_TRUE(statements) << text << ": " << (statements ? "" : statements.error().to_string());
  if (!statements || statements->size() != 1) return Expr();
  const auto* select = std::get_if<zoq_sql::ast::Box<zoq_sql::ast::SelectStmt>>(&(*statements)[0].node);
  EXPECT_TRUE(select);
  return select ? (*select)->projections.at(0).expr : Expr();
}

std::string json(const Expr& e) { return zoq_core::json::to_json(e); }

const RelationIdentity kT{"public", "t"};

TEST(SchemaExpr, RenamesColumnsAndRelations) {
  struct Case {
    const char* name;
    std::string before;
    std::function<StorageResult<void>(Expr&)> rename;
    std::string after;
  };
  const std::vector<Case> cases = {
      {"own column, bare and qualified", "a + t.a + 1", [](Expr& e) { return rename_schema_expr_column(e, "a", "b"); },
       "b + t.b + 1"},
      {"own column inside calls and CASE", "coalesce(a, CASE WHEN a > 0 THEN x.a END) BETWEEN a AND 9",
       [](Expr& e) { return rename_schema_expr_column(e, "a", "b"); },
       "coalesce(b, CASE WHEN b > 0 THEN x.b END) BETWEEN b AND 9"},
      {"other table: only qualifiers naming the relation", "t.a > 0 AND u.a > 0 AND a > 0 AND public.t.a > 1",
       [](Expr& e) { return rename_schema_expr_qualified_column(e, kT, "a", "b"); },
       "t.b > 0 AND u.a > 0 AND a > 0 AND public.t.b > 1"},
      {"relation qualifier", "t.a + u.a + a", [](Expr& e) { return rename_schema_expr_relation(e, kT, "v"); },
       "v.a + u.a + a"},
      {"a bare qualifier stays bare", "t.a + u.a", [](Expr& e) { return rename_schema_expr_relation(e, kT, "public.v"); },
       "v.a + u.a"},
  };
  for (const auto& c : cases) {
    Expr e = parse(c.before);
    ASSERT_TRUE(c.rename(e)) << c.name;
    EXPECT_EQ(json(e), json(parse(c.after))) << c.name;
  }
  Expr e = parse("t.a + 1");
  ASSERT_TRUE(rename_schema_expr_column(e, "a", "b"));
  const auto& lhs = *std::get<Expr::Binary>(e.node).lhs;
  EXPECT_EQ(std::get<Expr::QualifiedColumn>(lhs.node).key, "t.b");
}

TEST(SchemaExpr, RefusesWhatItCannotRewrite) {
  constexpr std::string_view kSubquery = "schema expression contains a subquery whose dependencies cannot be rewritten safely";
  constexpr std::string_view kStar = "schema expression contains `*` and cannot be rewritten safely";
  const std::vector<std::pair<std::string, std::string_view>> cases = {
      {"a > 0 AND EXISTS (SELECT 1 FROM u)", kSubquery},
      {"(SELECT max(x) FROM u) > a", kSubquery},
      {"a IN (SELECT x FROM u)", kSubquery},
      {"count(*) > 0", kStar},
  };
  for (const auto& [text, message] : cases) {
    Expr e = parse(text);
    auto r = rename_schema_expr_column(e, "zzz", "y");
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().display(), message) << text;
    EXPECT_TRUE(schema_expr_references_column(parse(text), "unrelated")) << text;
  }
  Expr e = parse("t.a > (SELECT 1)");
  EXPECT_FALSE(rename_schema_expr_relation(e, kT, "v"));
}

TEST(SchemaExpr, ReferenceTests) {
  EXPECT_TRUE(schema_expr_references_column(parse("x + 1 > a"), "a"));
  EXPECT_TRUE(schema_expr_references_column(parse("other.a > 0"), "a"));
  EXPECT_FALSE(schema_expr_references_column(parse("x + 1 > b"), "a"));
  EXPECT_TRUE(schema_expr_references_relation(parse("x > t.y"), kT));
  EXPECT_FALSE(schema_expr_references_relation(parse("x > u.y"), kT));
  EXPECT_FALSE(schema_expr_references_relation(parse("t > 0"), kT)) << "unqualified columns never count";
  EXPECT_TRUE(schema_expr_references_relation(parse("EXISTS (SELECT 1)"), kT));
}

TEST(SchemaExpr, StoredRelationReferences) {
  const RelationIdentity other{"other", "t"};
  struct Case {
    std::string text;
    bool public_t;
    bool other_t;
  };
  const std::vector<Case> cases = {
      {"t", true, true},
      {"other.t", false, true},
      {"public.t", true, false},
      {"u", false, false},
      {"\"unterminated", true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(stored_relation_reference_matches(c.text, kT), c.public_t) << c.text;
    EXPECT_EQ(stored_relation_reference_matches(c.text, other), c.other_t) << c.text;
  }
}

TEST(SchemaExpr, SequenceNamesAreBoundAndReadBack) {
  ScratchDir dir;
  auto e = open_engine(dir.file("db.sqlite"));
  ASSERT_TRUE(e->create_sequence("myseq", 1, 1, false));
  struct Case {
    std::string written;
    std::string stored;
  };
  const std::vector<Case> cases = {
      {"nextval('myseq')", "nextval('public.myseq')"},
      {"nextval('myseq'::regclass)", "nextval('public.myseq'::regclass)"},
      {"PG_CATALOG.NEXTVAL('myseq')", "PG_CATALOG.NEXTVAL('public.myseq')"},
      {"1 + setval('myseq', currval('myseq'))", "1 + setval('public.myseq', currval('public.myseq'))"},
      {"nextval(some_column)", "nextval(some_column)"},
      {"myschema.nextval('myseq')", "myschema.nextval('myseq')"},
      {"upper('myseq')", "upper('myseq')"},
  };
  for (const auto& c : cases) {
    Expr expr = parse(c.written);
    ASSERT_TRUE(bind_sequence_references_in_expr(*e, expr)) << c.written;
    EXPECT_EQ(json(expr), json(parse(c.stored))) << c.written;
    ASSERT_TRUE(resolve_stored_sequence_references_in_expr(*e, expr)) << c.written;
    Expr again = parse(c.written);
    ASSERT_TRUE(bind_sequence_references_in_expr(*e, again));
    Expr bound = expr;
    ASSERT_TRUE(bind_sequence_references_in_expr(*e, bound));
    EXPECT_EQ(json(bound), json(again)) << "reading back and binding again is stable: " << c.written;
  }
  Expr missing = parse("nextval('missing')");
  auto r = bind_sequence_references_in_expr(*e, missing);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "Sequence `missing` does not exist");
}

TEST(SchemaExpr, EngineDefaultsGoThroughTheSeams) {
  ScratchDir dir;
  const auto path = dir.file("db.sqlite");
  {
    auto e = open_engine(path);
    ASSERT_TRUE(e->create_sequence("ids", 1, 1, false));
    ASSERT_TRUE(e->create_table("t", "", {}));
    zoq_sql::ast::ColumnDef c;
    c.name = "id";
    c.ty = zoq_sql::ast::ColumnType::Integer{};
    c.default_value = parse("nextval('ids')");
    ASSERT_TRUE(e->try_register_column("t", c));
    auto stored = e->try_table("t").value()->columns.copy();
    EXPECT_EQ(json(*stored.at(0).default_value), json(parse("nextval('public.ids')")));
    zoq_sql::ast::ColumnDef bad = c;
    bad.name = "other";
    bad.default_value = parse("nextval('nope')");
    auto refused = e->try_register_column("t", bad);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), "Sequence `nope` does not exist");
  }
  auto e = open_engine(path);
  auto d = e->try_column_default_expr("t", "id");
  ASSERT_TRUE(d && *d);
  Expr rebound = **d;
  ASSERT_TRUE(bind_sequence_references_in_expr(*e, rebound));
  EXPECT_EQ(json(rebound), json(parse("nextval('public.ids')")));
}

}  // namespace
}  // namespace zoq_engine::engine_table_storage
