// Copying and dropping trees without recursion. A tree can be far deeper than the call stack
// allows (the compiler and the binder build trees programmatically; only the JSON reader bounds
// depth), so the three types through which every chain of children passes (Expr, SelectStmt,
// FromClause), and Statement, which nests through EXPLAIN and PREPARE bodies and routine bodies,
// never copy or destroy their children on the call stack of their own copy or destruction:
//
// - Copying: the outermost copy runs a loop. A copy constructor called while the loop runs
//   leaves its object as an empty shell and queues (source, shell); the loop fills queued shells
//   one at a time. Filling constructs the children in their final place (variant emplacement,
//   vector and optional construction), so a queued shell never moves before it is filled.
// - Destroying: the outermost destructor runs a loop. A destructor called while the loop runs
//   moves its node's contents into the loop's work list instead of destroying them; the loop
//   destroys the listed contents one at a time, which hands their children to the list in turn.
//
// The loops live on the stack of the outermost call; a thread-local pointer (trivially
// destructible, so usable at any point of a thread's life) lets nested calls find them.
#include <memory>
#include <new>
#include <variant>
#include <vector>

#include "zoq-sql/ast/statement.h"
#include "zoq-sql/ast/syntax_tree.h"

namespace zoq_sql::ast {

using expressions::Expr;

struct TreeAccess {
  static void fill(const Expr& src, Expr& shell) {
    std::visit([&](const auto& alt) { shell.node.template emplace<std::remove_cvref_t<decltype(alt)>>(alt); },
               src.node);
  }
  static void fill(const FromClause& src, FromClause& shell) {
    std::visit([&](const auto& alt) { shell.node.template emplace<std::remove_cvref_t<decltype(alt)>>(alt); },
               src.node);
  }
  static void fill(const Statement& src, Statement& shell) {
    std::visit([&](const auto& alt) { shell.node.template emplace<std::remove_cvref_t<decltype(alt)>>(alt); },
               src.node);
  }
  static void fill(const SelectStmt& src, SelectStmt& shell) {
    // Member-wise assignment into empty members constructs every element in place.
    static_cast<SelectStmtFields&>(shell) = static_cast<const SelectStmtFields&>(src);
  }
  template <class T>
  static void fill_erased(const void* src, void* shell) {
    fill(*static_cast<const T*>(src), *static_cast<T*>(shell));
  }
};

namespace {

struct PendingCopy {
  void (*fill)(const void*, void*);
  const void* src;
  void* shell;
};

struct CopyLoop {
  std::vector<PendingCopy> pending;
};

thread_local CopyLoop* current_copy = nullptr;

// `shell` is a freshly default-constructed object.
template <class T>
void copy_into(const T& src, T& shell) {
  if (current_copy) {
    current_copy->pending.push_back({&TreeAccess::fill_erased<T>, &src, &shell});
    return;
  }
  CopyLoop loop;
  current_copy = &loop;
  try {
    TreeAccess::fill(src, shell);
    while (!loop.pending.empty()) {
      const PendingCopy next = loop.pending.back();
      loop.pending.pop_back();
      next.fill(next.src, next.shell);
    }
  } catch (...) {
    // The partly built copy unwinds on its own; the queue points into it.
    current_copy = nullptr;
    throw;
  }
  current_copy = nullptr;
}

struct TeardownLoop {
  std::vector<Expr::Node> exprs;
  std::vector<SelectStmtFields> selects;
  std::vector<FromClause::Node> froms;
  std::vector<Statement::Node> statements;
};

thread_local TeardownLoop* current_teardown = nullptr;

template <class Item>
void drop_later(std::vector<Item>& list, Item& contents) noexcept {
  try {
    list.push_back(std::move(contents));
  } catch (...) {
    // No room to queue it: the contents are destroyed the ordinary way, with their owner.
  }
}

void drain(TeardownLoop& loop) noexcept {
  for (;;) {
    if (!loop.exprs.empty()) {
      Expr::Node contents = std::move(loop.exprs.back());
      loop.exprs.pop_back();
      continue;  // `contents` is destroyed here and queues its children
    }
    if (!loop.selects.empty()) {
      SelectStmtFields contents = std::move(loop.selects.back());
      loop.selects.pop_back();
      continue;
    }
    if (!loop.froms.empty()) {
      FromClause::Node contents = std::move(loop.froms.back());
      loop.froms.pop_back();
      continue;
    }
    if (!loop.statements.empty()) {
      Statement::Node contents = std::move(loop.statements.back());
      loop.statements.pop_back();
      continue;
    }
    return;
  }
}

// Called from the destructor of the object that owns `contents`.
template <class Item>
void tear_down(Item& contents, std::vector<Item> TeardownLoop::*list) noexcept {
  if (current_teardown) {
    drop_later(current_teardown->*list, contents);
    return;
  }
  TeardownLoop loop;
  current_teardown = &loop;
  {
    Item local = std::move(contents);
  }
  drain(loop);
  current_teardown = nullptr;
}

bool has_children(const Expr::Node& node) {
  return !(std::holds_alternative<Expr::Star>(node) || std::holds_alternative<Expr::Column>(node) ||
           std::holds_alternative<Expr::QualifiedColumn>(node) || std::holds_alternative<Expr::Literal>(node) ||
           std::holds_alternative<Expr::Param>(node));
}

// The kinds that can hold another statement: EXPLAIN and PREPARE directly, a routine definition
// through a body of statements. Any other kind's children end their own chains.
bool holds_statements(const Statement::Node& node) {
  return std::holds_alternative<Statement::Explain>(node) || std::holds_alternative<Statement::Prepare>(node) ||
         std::holds_alternative<Box<CreateFunction>>(node);
}

}  // namespace

// ---- Expr ----

namespace expressions {

Expr::Expr() = default;
Expr::Expr(const Expr& other) { copy_into(other, *this); }
Expr::Expr(Expr&& other) noexcept = default;
Expr& Expr::operator=(const Expr& other) {
  if (this != &other) {
    Expr copy(other);
    node = std::move(copy.node);
  }
  return *this;
}
Expr& Expr::operator=(Expr&& other) noexcept = default;
Expr::~Expr() {
  if (has_children(node)) tear_down(node, &TeardownLoop::exprs);
}

}  // namespace expressions

// ---- FromClause ----

FromClause::FromClause() = default;
FromClause::FromClause(const FromClause& other) { copy_into(other, *this); }
FromClause::FromClause(FromClause&& other) noexcept = default;
FromClause& FromClause::operator=(const FromClause& other) {
  if (this != &other) {
    FromClause copy(other);
    node = std::move(copy.node);
  }
  return *this;
}
FromClause& FromClause::operator=(FromClause&& other) noexcept = default;
FromClause::~FromClause() {
  if (!std::holds_alternative<Table>(node)) tear_down(node, &TeardownLoop::froms);
}

// ---- SelectStmt ----

SelectStmt::SelectStmt() = default;
SelectStmt::SelectStmt(const SelectStmt& other) { copy_into(other, *this); }
SelectStmt::SelectStmt(SelectStmt&& other) noexcept = default;
SelectStmt& SelectStmt::operator=(const SelectStmt& other) {
  if (this != &other) {
    SelectStmt copy(other);
    static_cast<SelectStmtFields&>(*this) = std::move(static_cast<SelectStmtFields&>(copy));
  }
  return *this;
}
SelectStmt& SelectStmt::operator=(SelectStmt&& other) noexcept = default;
SelectStmt::~SelectStmt() { tear_down(static_cast<SelectStmtFields&>(*this), &TeardownLoop::selects); }

// ---- Statement ----

Statement::Statement() : node(TransactionStmt(TransactionStmt::Begin{})) {}
Statement::Statement(const Statement& other) { copy_into(other, *this); }
Statement::Statement(Statement&& other) noexcept = default;
Statement& Statement::operator=(const Statement& other) {
  if (this != &other) {
    Statement copy(other);
    node = std::move(copy.node);
  }
  return *this;
}
Statement& Statement::operator=(Statement&& other) noexcept = default;
Statement::~Statement() {
  if (holds_statements(node)) tear_down(node, &TeardownLoop::statements);
}

}  // namespace zoq_sql::ast
