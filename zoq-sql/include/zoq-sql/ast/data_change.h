// The data-change statements: InsertStmt with its ON CONFLICT clause (OnConflict,
// OnConflictAction), UpdateStmt, DeleteStmt, and MergeStmt with its WHEN clauses (MergeWhen).
// Target tables are name texts; column names are bare, as the parser delivers them.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "zoq-core/json/describe.h"
#include "zoq-sql/ast/box.h"
#include "zoq-sql/ast/syntax_tree.h"

namespace zoq_sql::ast {

// SET column = expression.
using Assignment = std::pair<std::string, Expr>;

struct OnConflictAction {
  struct Nothing {};
  struct Update {
    std::vector<Assignment> assignments;
    std::optional<Expr> where;
  };
  using Node = std::variant<Nothing, Update>;
  Node node;

  OnConflictAction() = default;
  template <class A>
    requires is_alternative_v<std::remove_cvref_t<A>, Node>
  OnConflictAction(A&& alternative) : node(std::forward<A>(alternative)) {}  // NOLINT(google-explicit-constructor)
};

constexpr auto json_describe(json::Type<OnConflictAction>) {
  using A = OnConflictAction;
  return json::enumeration<A>("OnConflictAction", &A::node, json::unit<A::Nothing>("Nothing"),
                              json::struct_variant<A::Update>("Update",
                                                              json::field("assignments", &A::Update::assignments),
                                                              json::field("where", &A::Update::where)));
}

struct OnConflict {
  // Empty when the clause names no conflict target.
  std::vector<std::string> conflict_columns;
  OnConflictAction action;
};

constexpr auto json_describe(json::Type<OnConflict>) {
  return json::record<OnConflict>("OnConflict", json::field("conflict_columns", &OnConflict::conflict_columns),
                                  json::field("action", &OnConflict::action));
}

// Either `rows` (VALUES) or `select_source` (INSERT ... SELECT) holds the source.
struct InsertStmt {
  std::string table;
  std::vector<std::string> columns;
  std::vector<CTE> with;
  std::vector<std::vector<Expr>> rows;
  std::optional<Box<SelectStmt>> select_source;
  std::optional<OnConflict> on_conflict;
  std::vector<Projection> returning;
};

constexpr auto json_describe(json::Type<InsertStmt>) {
  using I = InsertStmt;
  return json::record<I>("InsertStmt", json::field("table", &I::table), json::field("columns", &I::columns),
                         json::field("with", &I::with), json::field("rows", &I::rows),
                         json::field("select_source", &I::select_source), json::field("on_conflict", &I::on_conflict),
                         json::field("returning", &I::returning));
}

struct UpdateStmt {
  std::string table;
  std::vector<Assignment> assignments;
  std::optional<Expr> where;
  std::vector<CTE> with;
  // UPDATE ... FROM; may itself be a join.
  std::optional<FromClause> from;
  std::vector<Projection> returning;
};

constexpr auto json_describe(json::Type<UpdateStmt>) {
  using U = UpdateStmt;
  return json::record<U>("UpdateStmt", json::field("table", &U::table), json::field("assignments", &U::assignments),
                         json::field("where", &U::where), json::field("with", &U::with),
                         json::field("from", &U::from), json::field("returning", &U::returning));
}

struct DeleteStmt {
  std::string table;
  std::optional<Expr> where;
  std::vector<CTE> with;
  // DELETE ... USING; may itself be a join.
  std::optional<FromClause> using_clause;
  std::vector<Projection> returning;
};

constexpr auto json_describe(json::Type<DeleteStmt>) {
  using D = DeleteStmt;
  return json::record<D>("DeleteStmt", json::field("table", &D::table), json::field("where", &D::where),
                         json::field("with", &D::with), json::field("using", &D::using_clause),
                         json::field("returning", &D::returning));
}

// One WHEN clause of a MERGE. UPDATE and DELETE exist only for MATCHED clauses, INSERT only for
// NOT MATCHED ones; `condition` is the AND condition after [NOT] MATCHED.
struct MergeWhen {
  struct UpdateMatched {
    std::optional<Expr> condition;
    std::vector<Assignment> assignments;
  };
  struct DeleteMatched {
    std::optional<Expr> condition;
  };
  struct InsertNotMatched {
    std::optional<Expr> condition;
    // Empty when no column list is written.
    std::vector<std::string> columns;
    std::vector<Expr> values;
  };
  struct NothingMatched {
    std::optional<Expr> condition;
  };
  struct NothingNotMatched {
    std::optional<Expr> condition;
  };
  using Node = std::variant<UpdateMatched, DeleteMatched, InsertNotMatched, NothingMatched, NothingNotMatched>;
  Node node;

  MergeWhen() = default;
  template <class A>
    requires is_alternative_v<std::remove_cvref_t<A>, Node>
  MergeWhen(A&& alternative) : node(std::forward<A>(alternative)) {}  // NOLINT(google-explicit-constructor)
};

constexpr auto json_describe(json::Type<MergeWhen>) {
  using M = MergeWhen;
  return json::enumeration<M>(
      "MergeWhen", &M::node,
      json::struct_variant<M::UpdateMatched>("UpdateMatched", json::field("condition", &M::UpdateMatched::condition),
                                             json::field("assignments", &M::UpdateMatched::assignments)),
      json::struct_variant<M::DeleteMatched>("DeleteMatched", json::field("condition", &M::DeleteMatched::condition)),
      json::struct_variant<M::InsertNotMatched>("InsertNotMatched",
                                                json::field("condition", &M::InsertNotMatched::condition),
                                                json::field("columns", &M::InsertNotMatched::columns),
                                                json::field("values", &M::InsertNotMatched::values)),
      json::struct_variant<M::NothingMatched>("NothingMatched",
                                              json::field("condition", &M::NothingMatched::condition)),
      json::struct_variant<M::NothingNotMatched>("NothingNotMatched",
                                                 json::field("condition", &M::NothingNotMatched::condition)));
}

struct MergeStmt {
  std::string target;
  std::optional<std::string> target_alias;
  // The USING source: a table, a subquery or a join.
  FromClause source;
  Expr join_condition;
  std::vector<MergeWhen> when_clauses;
  std::vector<Projection> returning;
};

constexpr auto json_describe(json::Type<MergeStmt>) {
  using M = MergeStmt;
  return json::record<M>("MergeStmt", json::field("target", &M::target), json::field("target_alias", &M::target_alias),
                         json::field("source", &M::source), json::field("join_condition", &M::join_condition),
                         json::field("when_clauses", &M::when_clauses), json::field("returning", &M::returning));
}

void debug_fmt(Formatter& f, const OnConflictAction& v);
void debug_fmt(Formatter& f, const OnConflict& v);
void debug_fmt(Formatter& f, const InsertStmt& v);
void debug_fmt(Formatter& f, const UpdateStmt& v);
void debug_fmt(Formatter& f, const DeleteStmt& v);
void debug_fmt(Formatter& f, const MergeWhen& v);
void debug_fmt(Formatter& f, const MergeStmt& v);

}  // namespace zoq_sql::ast
