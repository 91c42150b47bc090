// Generated trees of every kind go to JSON and back unchanged, print the same debug text in
// both layouts before and after, and copy into equal trees.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "ast_outcome.h"

namespace zoq_sql::ast::testing {
namespace {

using expressions::BinaryOp;
using expressions::Expr;
using expressions::FrameBound;
using expressions::FrameMode;
using expressions::NullsOrder;
using expressions::OrderBy;
using expressions::Projection;
using expressions::WindowFrame;
using expressions::WindowSpec;

class Generator {
 public:
  explicit Generator(unsigned seed) : rng_(seed) {}

  Expr expr(int depth) {
    if (depth <= 0) return leaf();
    switch (pick(20)) {
      case 0: return Expr();
      case 1: return Expr(Expr::Column{text()});
      case 2: return Expr(Expr::QualifiedColumn{text(), text(), flip() ? text() : std::string()});
      case 3: return literal();
      case 4: return Expr(Expr::Param{pick(3) == 0 ? ~0ULL : pick(100)});
      case 5: {
        Expr::Func f{text(), exprs(depth - 1), flip(), order_bys(depth - 1), std::nullopt};
        if (flip()) f.filter = Box<Expr>(expr(depth - 1));
        return Expr(std::move(f));
      }
      case 6: return Expr(Expr::Array{exprs(depth - 1)});
      case 7: return Expr(Expr::Binary{static_cast<BinaryOp>(pick(10)), expr(depth - 1), expr(depth - 1)});
      case 8: return Expr(Expr::Not{expr(depth - 1)});
      case 9: return Expr(Expr::And{exprs(depth - 1)});
      case 10: return Expr(Expr::Or{exprs(depth - 1)});
      case 11: return Expr(Expr::IsNull{expr(depth - 1), flip()});
      case 12: return Expr(Expr::Between{expr(depth - 1), expr(depth - 1), expr(depth - 1)});
      case 13: return Expr(Expr::InList{expr(depth - 1), exprs(depth - 1), flip()});
      case 14: return Expr(Expr::WindowCall{text(), exprs(depth - 1), window(depth - 1)});
      case 15: {
        Expr::Case c;
        if (flip()) c.base = Box<Expr>(expr(depth - 1));
        for (unsigned i = pick(3); i > 0; --i) c.when.emplace_back(expr(depth - 1), expr(depth - 1));
        if (flip()) c.else_branch = Box<Expr>(expr(depth - 1));
        return Expr(std::move(c));
      }
      case 16: return Expr(Expr::Cast{expr(depth - 1), text()});
      case 17: return Expr(Expr::ScalarSubquery{select(depth - 1)});
      case 18: return Expr(Expr::Exists{select(depth - 1), flip()});
      default: return Expr(Expr::InSubquery{expr(depth - 1), select(depth - 1), flip()});
    }
  }

  SelectStmt select(int depth) {
    SelectStmt s;
    if (depth <= 0) return s;
    for (unsigned i = pick(3); i > 0; --i) {
      s.projections.push_back({expr(depth - 1), flip() ? std::optional<std::string>(text()) : std::nullopt});
    }
    if (flip()) s.from = from(depth - 1);
    if (flip()) s.where = expr(depth - 1);
    s.group_by = exprs(depth - 1);
    for (unsigned i = pick(3); i > 0; --i) s.grouping_sets.push_back(exprs(depth - 1));
    if (flip()) s.having = expr(depth - 1);
    s.order_by = order_bys(depth - 1);
    if (flip()) s.limit = expr(depth - 1);
    if (flip()) s.offset = expr(depth - 1);
    for (unsigned i = pick(2); i > 0; --i) {
      s.with.push_back(CTE{text(), texts(), flip(), select(depth - 1)});
    }
    if (pick(3) == 0) {
      SetOp op;
      op.kind = static_cast<SetOpKind>(pick(3));
      op.all = flip();
      if (flip()) op.left = Box<SelectStmt>(select(depth - 1));
      op.right = select(depth - 1);
      op.combined_order_by = order_bys(depth - 1);
      if (flip()) op.combined_limit = expr(depth - 1);
      if (flip()) op.combined_offset = expr(depth - 1);
      s.set_op = Box<SetOp>(std::move(op));
    }
    s.distinct = flip();
    s.distinct_on = exprs(depth - 1);
    return s;
  }

  FromClause from(int depth) {
    auto alias = [&] { return flip() ? std::optional<std::string>(text()) : std::nullopt; };
    if (depth <= 0) return FromClause(FromClause::Table{text(), alias()});
    switch (pick(5)) {
      case 0: return FromClause(FromClause::Table{text(), alias()});
      case 1: {
        FromClause::Join j{from(depth - 1), from(depth - 1), static_cast<JoinKind>(pick(5)), std::nullopt, flip()};
        if (flip()) j.on = expr(depth - 1);
        return FromClause(std::move(j));
      }
      case 2: {
        FromClause::Values v;
        for (unsigned i = pick(3); i > 0; --i) v.rows.push_back(exprs(depth - 1));
        v.alias = alias();
        v.column_aliases = texts();
        return FromClause(std::move(v));
      }
      case 3: return FromClause(FromClause::Function{text(), exprs(depth - 1), alias(), texts(), texts()});
      default: return FromClause(FromClause::Subquery{select(depth - 1), alias(), texts()});
    }
  }

 private:
  unsigned pick(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(rng_); }
  bool flip() { return pick(2) == 0; }

  std::string text() {
    static const char* const kTexts[] = {"a", "t.x", "Mixed \"Q\"", "back\\slash", "tab\there", "nl\n",
                                         "ctl\x01\x1f", "del\x7f", "caf\xc3\xa9", "", "\xe2\x80\x8b"};
    return kTexts[pick(std::size(kTexts))];
  }
  std::vector<std::string> texts() {
    std::vector<std::string> out;
    for (unsigned i = pick(3); i > 0; --i) out.push_back(text());
    return out;
  }
  Expr literal() {
    static const char* const kLiterals[] = {
        R"({"Literal":null})",      R"({"Literal":true})",        R"({"Literal":-9223372036854775808})",
        R"({"Literal":1.5e-7})",    R"({"Literal":"x\u0000y"})",  R"({"Literal":[1,[2,[]],{"k":null}]})",
        R"({"Literal":{}})",        R"({"Literal":0.1})",         R"({"Literal":1e300})"};
    return read<Expr>(kLiterals[pick(std::size(kLiterals))]);
  }
  Expr leaf() {
    switch (pick(4)) {
      case 0: return Expr();
      case 1: return Expr(Expr::Column{text()});
      case 2: return Expr(Expr::Param{pick(1000)});
      default: return literal();
    }
  }
  std::vector<Expr> exprs(int depth) {
    std::vector<Expr> out;
    for (unsigned i = pick(3); i > 0; --i) out.push_back(expr(depth));
    return out;
  }
  std::vector<OrderBy> order_bys(int depth) {
    std::vector<OrderBy> out;
    for (unsigned i = pick(3); i > 0; --i) {
      out.push_back({expr(depth), flip(), pick(3) == 0 ? std::nullopt : std::optional(static_cast<NullsOrder>(pick(2)))});
    }
    return out;
  }
  FrameBound bound(int depth) {
    switch (pick(5)) {
      case 0: return FrameBound(FrameBound::UnboundedPreceding{});
      case 1: return FrameBound(FrameBound::UnboundedFollowing{});
      case 2: return FrameBound(FrameBound::CurrentRow{});
      case 3: return FrameBound(FrameBound::Preceding{expr(depth)});
      default: return FrameBound(FrameBound::Following{expr(depth)});
    }
  }
  WindowSpec window(int depth) {
    WindowSpec w{exprs(depth), order_bys(depth), std::nullopt};
    if (flip()) w.frame = WindowFrame{static_cast<FrameMode>(pick(3)), bound(depth), bound(depth)};
    return w;
  }

  std::mt19937 rng_;
};

template <class T>
void check_round_trip(const T& tree) {
  const std::string json = zoq_core::json::to_json(tree);
  auto back = zoq_core::json::from_json<T>(json);
  ASSERT_TRUE(back) << back.error().display() << "\n" << json;
  EXPECT_EQ(zoq_core::json::to_json(*back), json);
  EXPECT_EQ(debug(*back), debug(tree));
  EXPECT_EQ(debug_pretty(*back), debug_pretty(tree));
  auto parsed = zoq_core::json::parse(json);
  ASSERT_TRUE(parsed);
  auto from_tree = zoq_core::json::from_content<T>(*parsed);
  ASSERT_TRUE(from_tree);
  EXPECT_EQ(zoq_core::json::to_json(*from_tree), json);
  const T copy = tree;
  EXPECT_EQ(zoq_core::json::to_json(copy), json);
  auto stored = to_stored_json(tree);
  ASSERT_TRUE(stored) << stored.error().display();
  EXPECT_EQ(*stored, json);
}

TEST(AstRoundTrip, GeneratedTrees) {
  for (unsigned seed = 1; seed <= 150; ++seed) {
    Generator g(seed);
    SCOPED_TRACE(seed);
    check_round_trip(g.expr(5));
    check_round_trip(g.select(4));
    check_round_trip(g.from(4));
  }
}

}  // namespace
}  // namespace zoq_sql::ast::testing
