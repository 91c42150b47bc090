// WHERE over one table as a selection of documents: the ids data changes act on, and the
// AND/OR/NOT algebra of selections, checked against SELECT over the same rows.
#include "sql/where_eval.h"
#include "sql_roads_test_support.h"

namespace zoq_engine::testing {
namespace {

using zoq_engine::sql::select::CteScope;
using zoq_engine::sql::select::ScalarExpr;
namespace we = zoq_engine::sql::where_eval;
using zoq_sql::ast::expressions::BinaryOp;

ScalarExpr col(std::string name) { return ScalarExpr::Column{std::move(name)}; }
ScalarExpr lit(Value v) { return ScalarExpr::Literal{std::move(v)}; }
ScalarExpr cmp(BinaryOp op, ScalarExpr a, ScalarExpr b) { return ScalarExpr::Binary{op, std::move(a), std::move(b)}; }
ScalarExpr is_null(ScalarExpr e) { return ScalarExpr::IsNull{std::move(e), false}; }
ScalarExpr not_(ScalarExpr e) { return ScalarExpr::Not{std::move(e)}; }
ScalarExpr and_(std::vector<ScalarExpr> v) { return ScalarExpr::And{std::move(v)}; }
ScalarExpr or_(std::vector<ScalarExpr> v) { return ScalarExpr::Or{std::move(v)}; }

class WhereEval : public QueryRoads {
 protected:
  void SetUp() override {
    QueryRoads::SetUp();
    std::vector<std::vector<Value>> rows;
    for (int i = 1; i <= 40; ++i) {
      rows.push_back({Value::integer(i), i % 6 == 0 ? Value::null() : Value::integer(i % 4)});
    }
    make_table("t", {{"id", integer_type(), true}, {"k", integer_type()}}, rows);
  }

  std::string ids(const ScalarExpr& where) {
    CteScope scope;
    auto r = we::collect_where_doc_ids(*engine, "t", where, {}, scope);
    if (!r) return "error: " + r.error().to_string();
    std::string out = "id";
    for (auto id : *r) out += "|" + std::to_string(id);
    return out;
  }

  std::string entries(const ScalarExpr& where) {
    CteScope scope;
    auto r = we::execute_mixed_where_expr(*engine, "t", where, {}, scope);
    if (!r) return "error: " + r.error().to_string();
    std::string out = "id";
    for (const auto& e : *r) out += "|" + std::to_string(e.doc_id);
    return out;
  }
};

TEST_F(WhereEval, DocumentIdsMatchSelect) {
  const std::vector<std::pair<ScalarExpr, std::string>> cases = {
      {cmp(BinaryOp::Equal, col("id"), lit(Value::integer(7))), "id = 7"},
      {cmp(BinaryOp::Greater, col("id"), lit(Value::integer(35))), "id > 35"},
      {and_({cmp(BinaryOp::Less, col("id"), lit(Value::integer(20))), cmp(BinaryOp::Equal, col("k"), lit(Value::integer(1)))}),
       "id < 20 AND k = 1"},
      {or_({cmp(BinaryOp::Equal, col("id"), lit(Value::integer(3))), is_null(col("k"))}), "id = 3 OR k IS NULL"},
      {not_(cmp(BinaryOp::Equal, col("k"), lit(Value::integer(2)))), "NOT (k = 2)"},
      {not_(is_null(col("k"))), "NOT (k IS NULL)"},
      {and_({}), "true"},
      {or_({}), "false"},
  };
  for (const auto& [expr, sql] : cases) {
    const auto select = run_general("SELECT id FROM t WHERE " + sql + " ORDER BY id");
    EXPECT_EQ(ids(expr), select) << sql;
    EXPECT_EQ(entries(expr), select) << sql;
  }
}

TEST_F(WhereEval, NullFreeShapes) {
  EXPECT_TRUE(we::expr_is_null_free(is_null(col("k"))));
  EXPECT_TRUE(we::expr_is_null_free(not_(not_(lit(Value::boolean(true))))));
  EXPECT_TRUE(we::expr_is_null_free(and_({})));
  EXPECT_FALSE(we::expr_is_null_free(lit(Value::null())));
  EXPECT_FALSE(we::expr_is_null_free(cmp(BinaryOp::Equal, col("k"), lit(Value::integer(1)))));
  EXPECT_FALSE(we::expr_is_null_free(or_({is_null(col("k")), col("k")})));
}

TEST_F(WhereEval, JsonPathFullTextMatch) {
  const std::vector<ScalarExpr> path = {col("doc"), lit(Value::str("  $.title"))};
  const std::vector<ScalarExpr> plain = {col("doc"), lit(Value::str("title"))};
  EXPECT_TRUE(we::is_jsonpath_fts_match("FTS_match", path));
  EXPECT_FALSE(we::is_jsonpath_fts_match("fts_match", plain));
  EXPECT_FALSE(we::is_jsonpath_fts_match("fts_matches", path));
  EXPECT_FALSE(we::is_jsonpath_fts_match("fts_match", std::vector<ScalarExpr>{col("doc")}));
}

}  // namespace
}  // namespace zoq_engine::testing
