// Trees far deeper than the call stack: copying and dropping them must not recurse, and the
// stored-document writer must refuse what the reader could not read back. The deep trees are
// handled on a thread with a small stack, where recursion over their depth would crash.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <functional>
#include <thread>
#include <string>
#include <vector>

#include "ast_outcome.h"
#include "zoq-sql/ast/statement.h"

namespace zoq_sql::ast::testing {
namespace {

using expressions::Expr;

constexpr int kDeep = 100'000;

// Runs `fn` on a thread whose stack is 2 MiB: recursion over 100,000 levels would need several
// times that, while the bounded descent of the stored-document writer fits easily.
void on_small_stack(const std::function<void()>& fn) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, 2 * 1024 * 1024), 0);
  pthread_t thread;
  auto body = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, body, const_cast<std::function<void()>*>(&fn)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

Expr nested_nots(int depth) {
  Expr e;
  for (int i = 0; i < depth; ++i) e = Expr(Expr::Not{Box<Expr>(std::move(e))});
  return e;
}

int count_nots(const Expr& e) {
  int n = 0;
  const Expr* at = &e;
  while (const auto* node = std::get_if<Expr::Not>(&at->node)) {
    ++n;
    at = node->expr.get();
  }
  return std::holds_alternative<Expr::Star>(at->node) ? n : -1;
}

std::string nots_text(int depth) {
  std::string s;
  for (int i = 0; i < depth; ++i) s += R"({"Not":)";
  s += R"("Star")";
  s.append(static_cast<std::size_t>(depth), '}');
  return s;
}

TEST(AstOwnership, DeepNotChainCopiesAndDrops) {
  int copied = 0;
  int original_after = 0;
  bool stored_refused = false;
  on_small_stack([&] {
    Expr e = nested_nots(kDeep);
    {
      Expr copy = e;
      copied = count_nots(copy);
      *std::get<Expr::Not>(copy.node).expr = Expr(Expr::Column{"x"});
    }
    original_after = count_nots(e);
    auto stored = to_stored_json(e);
    stored_refused = !stored && stored.error().message == "recursion limit exceeded";
    Expr assigned;
    assigned = e;
    e = Expr(Expr::Column{"y"});  // drops the old deep tree through assignment
  });
  EXPECT_EQ(copied, kDeep);
  EXPECT_EQ(original_after, kDeep);
  EXPECT_TRUE(stored_refused);
}

TEST(AstOwnership, DeepChainsThroughEveryNestingPath) {
  bool ok = false;
  on_small_stack([&] {
    // Operands held by value in lists.
    Expr ands;
    for (int i = 0; i < kDeep; ++i) {
      Expr::And node;
      node.operands.push_back(std::move(ands));
      ands = Expr(std::move(node));
    }
    // A chain of set operations, each holding the previous block as its left operand.
    SelectStmt unions;
    for (int i = 0; i < kDeep; ++i) {
      SetOp op;
      op.left = Box<SelectStmt>(std::move(unions));
      SelectStmt holder;
      holder.set_op = Box<SetOp>(std::move(op));
      unions = std::move(holder);
    }
    // A long FROM list folded into joins.
    FromClause joins(FromClause::Table{"t0", std::nullopt});
    for (int i = 0; i < kDeep; ++i) {
      FromClause::Join j;
      j.left = Box<FromClause>(std::move(joins));
      j.kind = JoinKind::Cross;
      joins = FromClause(std::move(j));
    }
    // Subqueries inside expressions inside blocks.
    Expr subqueries;
    for (int i = 0; i < kDeep / 2; ++i) {
      SelectStmt block;
      block.where = std::move(subqueries);
      subqueries = Expr(Expr::ScalarSubquery{Box<SelectStmt>(std::move(block))});
    }
    Expr ands_copy = ands;
    SelectStmt unions_copy = unions;
    FromClause joins_copy = joins;
    Expr subqueries_copy = subqueries;
    ok = !to_stored_json(unions_copy) && !to_stored_json(joins_copy) && !to_stored_json(subqueries_copy) &&
         !to_stored_json(ands_copy);
  });
  EXPECT_TRUE(ok);
}

Statement nested_explains(int depth) {
  Statement s(Statement::ShowVariable{"x"});
  for (int i = 0; i < depth; ++i) s = Statement(Statement::Explain{false, false, std::nullopt, std::move(s)});
  return s;
}

// The number of EXPLAINs above a SHOW x, or -1 when the chain ends in anything else.
int count_explains(const Statement& s) {
  int n = 0;
  const Statement* at = &s;
  while (const auto* node = std::get_if<Statement::Explain>(&at->node)) {
    ++n;
    at = node->body.get();
  }
  const auto* show = std::get_if<Statement::ShowVariable>(&at->node);
  return show && show->name == "x" ? n : -1;
}

TEST(AstOwnership, DeepExplainChainCopiesAndDrops) {
  int copied = 0;
  int original_after = 0;
  int assigned_count = 0;
  bool stored_refused = false;
  on_small_stack([&] {
    Statement s = nested_explains(kDeep);
    {
      Statement copy = s;
      copied = count_explains(copy);
      *std::get<Statement::Explain>(copy.node).body = Statement(Statement::Deallocate{});
    }
    original_after = count_explains(s);
    auto stored = to_stored_json(s);
    stored_refused = !stored && stored.error().message == "recursion limit exceeded";
    Statement assigned;
    assigned = s;
    assigned_count = count_explains(assigned);
    s = Statement(Statement::Analyze{});  // drops the old deep chain through assignment
    assigned = Statement(Statement::Analyze{});
  });
  EXPECT_EQ(copied, kDeep);
  EXPECT_EQ(original_after, kDeep);
  EXPECT_EQ(assigned_count, kDeep);
  EXPECT_TRUE(stored_refused);
}

TEST(AstOwnership, DeepStatementChainsThroughPrepareAndRoutineBodies) {
  bool ok = false;
  on_small_stack([&] {
    Statement prepares(Statement::Deallocate{});
    for (int i = 0; i < kDeep; ++i) prepares = Statement(Statement::Prepare{"p", std::move(prepares)});
    // A routine whose body of statements holds a routine definition, and so on.
    Statement routines(Statement::Deallocate{});
    for (int i = 0; i < kDeep / 2; ++i) {
      std::vector<Statement> body;
      body.push_back(std::move(routines));
      CreateFunction def;
      def.body = FunctionBody(FunctionBody::Statements(std::move(body)));
      routines = Statement(Box<CreateFunction>(std::move(def)));
    }
    Statement prepares_copy = prepares;
    Statement routines_copy = routines;
    int depth = 0;
    for (const Statement* at = &prepares_copy; const auto* p = std::get_if<Statement::Prepare>(&at->node);
         at = p->body.get()) {
      ++depth;
    }
    ok = depth == kDeep && !to_stored_json(prepares_copy) && !to_stored_json(routines_copy);
  });
  EXPECT_TRUE(ok);
}

TEST(AstOwnership, NestingLimitOfReaderAndStoredWriter) {
  auto at_limit = zoq_core::json::from_json<Expr>(nots_text(127));
  ASSERT_TRUE(at_limit) << at_limit.error().display();
  EXPECT_EQ(count_nots(*at_limit), 127);
  auto stored = to_stored_json(*at_limit);
  ASSERT_TRUE(stored) << stored.error().display();
  EXPECT_EQ(*stored, nots_text(127));

  EXPECT_EQ(outcome<Expr>(nots_text(128)), "recursion limit exceeded at line 1 column 890");
  // The plain writer writes any tree; only the stored-document writer refuses.
  const Expr over = nested_nots(128);
  EXPECT_EQ(zoq_core::json::to_json(over), nots_text(128));
  auto refused = to_stored_json(over);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "recursion limit exceeded");
}

TEST(AstOwnership, StoredWriterCountsLevelsInsideLiterals) {
  // Few nodes, but a literal whose value nests deeply.
  std::string text = R"({"Not":{"Literal":)" + std::string(120, '[') + std::string(120, ']') + "}}";
  Expr e = read<Expr>(text);
  ASSERT_TRUE(to_stored_json(e));
  for (int i = 0; i < 5; ++i) e = Expr(Expr::Not{Box<Expr>(std::move(e))});
  ASSERT_TRUE(to_stored_json(e));  // 7 objects and 120 arrays
  e = Expr(Expr::Not{Box<Expr>(std::move(e))});
  auto refused = to_stored_json(e);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "recursion limit exceeded");
  // Brackets inside strings are not levels.
  Expr::Func f;
  f.name = std::string(300, '[');
  EXPECT_TRUE(to_stored_json(Expr(std::move(f))));
}

TEST(AstOwnership, StoredWritingLeavesThePlainWriterUnbounded) {
  ASSERT_FALSE(to_stored_json(nested_nots(200)));
  EXPECT_EQ(zoq_core::json::to_json(nested_nots(200)), nots_text(200));
}

TEST(AstOwnership, ConcurrentStoredWritingsKeepTheirOwnBudget) {
  const Expr too_deep = nested_nots(200);
  const Expr fine = nested_nots(100);
  const std::string fine_text = nots_text(100);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        if (to_stored_json(too_deep)) ++wrong;
        auto ok = to_stored_json(fine);
        if (!ok || *ok != fine_text) ++wrong;
        Expr copy = too_deep;
        if (count_nots(copy) != 200) ++wrong;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace zoq_sql::ast::testing
