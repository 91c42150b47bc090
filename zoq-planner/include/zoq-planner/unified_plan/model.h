// The unified plan: the one intermediate form between a parsed statement and its execution.
// A statement is lowered into a UnifiedPlan (a query or a command), the optimizer rewrites it in
// place, the statement driver runs it, and a view keeps its QueryPlan in the stored JSON form.
// Every record is a plain owned value: copies are deep, equality is structural, and every record
// has a debug text (EXPLAIN VERBOSE, the catalogs' view definitions).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "zoq-core/debug_text.h"
#include "zoq-core/json/describe.h"
#include "zoq-execution/scalar/scalar_expr.h"
#include "zoq-sql/ast/statement.h"

namespace zoq_planner::unified_plan::model {

namespace json = zoq_core::json;
using zoq_core::debug_text::Formatter;
using zoq_execution::scalar::ScalarExpr;
using zoq_sql::ast::Box;
using zoq_sql::ast::JoinKind;
using zoq_sql::ast::SetOpKind;
using zoq_sql::ast::expressions::NullsOrder;

struct QueryPlan;
struct SourcePlan;
struct QueryBlockPlan;
struct CommandPlan;
struct UnifiedPlan;
struct ExpressionPlan;

// Tells lowering and the optimizer which function names the host registered as aggregates, on
// top of the built-in ones.
class AggregateClassifier {
 public:
  virtual ~AggregateClassifier() = default;
  virtual bool is_registered_aggregate(std::string_view name) const = 0;
};

// What a query block computes over its filtered rows.
enum class ComputePlan { Project, Aggregate, Window };

// How a block's WHERE over its FROM table is carried out.
struct AccessPathPlan {
  struct Row {
    friend bool operator==(const Row&, const Row&) = default;
  };
  struct OperatorTree {
    // The block's LIMIT bounds the scored retrieval (top-k by the text score).
    bool score_limit_pushdown = false;
    friend bool operator==(const OperatorTree&, const OperatorTree&) = default;
  };
  struct Hybrid {
    friend bool operator==(const Hybrid&, const Hybrid&) = default;
  };
  using Node = std::variant<Row, OperatorTree, Hybrid>;
  Node node;

  AccessPathPlan() = default;
  template <class A>
    requires zoq_sql::ast::is_alternative_v<std::remove_cvref_t<A>, Node>
  AccessPathPlan(A&& alternative) : node(std::forward<A>(alternative)) {}  // NOLINT(google-explicit-constructor)
  friend bool operator==(const AccessPathPlan&, const AccessPathPlan&) = default;
};

enum class JoinExecutionStrategy { Auto, Hash };

struct ProjectionPlan {
  ScalarExpr expr;
  std::optional<std::string> alias;
  friend bool operator==(const ProjectionPlan&, const ProjectionPlan&) = default;
};

struct OrderPlan {
  ScalarExpr expr;
  bool descending = false;
  std::optional<NullsOrder> nulls;
  friend bool operator==(const OrderPlan&, const OrderPlan&) = default;
};

bool operator==(const Box<SourcePlan>& a, const Box<SourcePlan>& b);
bool operator==(const Box<QueryPlan>& a, const Box<QueryPlan>& b);
bool operator==(const Box<CommandPlan>& a, const Box<CommandPlan>& b);
bool operator==(const Box<UnifiedPlan>& a, const Box<UnifiedPlan>& b);

using SubqueryList = std::vector<QueryPlan>;
// A (table name, alias) pair of collect_tables.
using TableRef = std::pair<std::string, std::optional<std::string>>;

// One node of a FROM tree.
struct SourcePlan {
  struct Table {
    std::string name;
    std::optional<std::string> alias;
    friend bool operator==(const Table&, const Table&) = default;
  };
  struct Join {
    Box<SourcePlan> left;
    Box<SourcePlan> right;
    JoinKind kind = JoinKind::Inner;
    std::optional<ScalarExpr> on;
    bool lateral = false;
    JoinExecutionStrategy strategy = JoinExecutionStrategy::Auto;
    friend bool operator==(const Join&, const Join&) = default;
  };
  struct Values {
    std::vector<std::vector<ScalarExpr>> rows;
    std::optional<std::string> alias;
    std::vector<std::string> column_aliases;
    friend bool operator==(const Values&, const Values&) = default;
  };
  struct Function {
    std::string name;
    std::vector<ScalarExpr> args;
    std::optional<std::string> alias;
    std::vector<std::string> column_aliases;
    std::vector<std::string> column_types;
    friend bool operator==(const Function&, const Function&) = default;
  };
  struct Subquery {
    Box<QueryPlan> body;
    std::optional<std::string> alias;
    std::vector<std::string> column_aliases;
    friend bool operator==(const Subquery&, const Subquery&) = default;
  };
  using Node = std::variant<Table, Join, Values, Function, Subquery>;
  Node node;

  SourcePlan() = default;
  template <class A>
    requires zoq_sql::ast::is_alternative_v<std::remove_cvref_t<A>, Node>
  SourcePlan(A&& alternative) : node(std::forward<A>(alternative)) {}  // NOLINT(google-explicit-constructor)
  friend bool operator==(const SourcePlan&, const SourcePlan&) = default;

  // Lowers a FROM item; subqueries of its expressions are appended to `subqueries`.
  static SourcePlan lower_with(zoq_sql::ast::FromClause item, const AggregateClassifier& classifier,
                               SubqueryList& subqueries);

  // Appends (name, alias) of every Table reachable through Join nodes, left before right.
  void collect_tables(std::vector<TableRef>& out) const;
  // Appends every expression of this FROM tree: a join's left, right, then its condition.
  void push_expressions(std::vector<const ScalarExpr*>& out) const;
};

// One SELECT block.
struct QueryBlockPlan {
  std::vector<ProjectionPlan> projections;
  std::optional<SourcePlan> from;
  std::optional<ScalarExpr> where;
  ComputePlan compute = ComputePlan::Project;
  std::vector<ScalarExpr> group_by;
  std::vector<std::vector<ScalarExpr>> grouping_sets;
  std::optional<ScalarExpr> having;
  std::vector<OrderPlan> order_by;
  std::optional<ScalarExpr> limit;
  std::optional<ScalarExpr> offset;
  bool distinct = false;
  std::vector<ScalarExpr> distinct_on;
  SubqueryList subqueries;
  AccessPathPlan access;
  friend bool operator==(const QueryBlockPlan&, const QueryBlockPlan&) = default;

  // Lowers the block's own clauses (not its WITH list or set operation).
  static QueryBlockPlan lower_with(zoq_sql::ast::SelectStmt select, const AggregateClassifier& classifier);

  // Every expression of the block: FROM tree, where, projections, group_by, grouping sets,
  // having, order_by, limit, offset, distinct_on. Subquery plans are not entered.
  std::vector<const ScalarExpr*> expressions() const;
};

// The body of a query.
struct RelationalPlan {
  struct QueryBlock {
    QueryBlockPlan block;
    friend bool operator==(const QueryBlock&, const QueryBlock&) = default;
  };
  struct SetOp {
    SetOpKind kind = SetOpKind::Union;
    bool all = false;
    Box<QueryPlan> left;
    Box<QueryPlan> right;
    std::vector<OrderPlan> order_by;
    std::optional<ScalarExpr> limit;
    std::optional<ScalarExpr> offset;
    SubqueryList subqueries;
    friend bool operator==(const SetOp&, const SetOp&) = default;
  };
  struct Values {
    std::vector<std::vector<ScalarExpr>> rows;
    SubqueryList subqueries;
    friend bool operator==(const Values&, const Values&) = default;
  };
  using Node = std::variant<QueryBlock, SetOp, Values>;
  Node node;

  RelationalPlan() = default;
  template <class A>
    requires zoq_sql::ast::is_alternative_v<std::remove_cvref_t<A>, Node>
  RelationalPlan(A&& alternative) : node(std::forward<A>(alternative)) {}  // NOLINT(google-explicit-constructor)
  friend bool operator==(const RelationalPlan&, const RelationalPlan&) = default;
};

struct CtePlan {
  std::string name;
  std::vector<std::string> columns;
  bool recursive = false;
  Box<QueryPlan> query;
  friend bool operator==(const CtePlan&, const CtePlan&) = default;
};

// One query with its WITH list.
struct QueryPlan {
  std::vector<CtePlan> ctes;
  RelationalPlan root;
  friend bool operator==(const QueryPlan&, const QueryPlan&) = default;

  static QueryPlan lower_with(zoq_sql::ast::SelectStmt select, const AggregateClassifier& classifier);

  // Hands every expression node of the plan to `rewrite`, children first (see rewrite.h).
  void rewrite_scalar_expressions(const std::function<void(ScalarExpr&)>& rewrite);
};

// A lowered expression on its own, with the sub-plans it refers to.
struct ExpressionPlan {
  ScalarExpr scalar;
  SubqueryList subqueries;
  friend bool operator==(const ExpressionPlan&, const ExpressionPlan&) = default;

  // Lowered with no host aggregates and a fresh subquery list.
  static ExpressionPlan lower(zoq_sql::ast::expressions::Expr expr);
};

// ---- Commands ----

struct AssignmentPlan {
  std::string column;
  ScalarExpr value;
  friend bool operator==(const AssignmentPlan&, const AssignmentPlan&) = default;
};

struct ConflictActionPlan {
  struct Nothing {
    friend bool operator==(const Nothing&, const Nothing&) = default;
  };
  struct Update {
    std::vector<AssignmentPlan> assignments;
    std::optional<ScalarExpr> predicate;
    friend bool operator==(const Update&, const Update&) = default;
  };
  using Node = std::variant<Nothing, Update>;
  Node node;

  ConflictActionPlan() = default;
  template <class A>
    requires zoq_sql::ast::is_alternative_v<std::remove_cvref_t<A>, Node>
  ConflictActionPlan(A&& alternative) : node(std::forward<A>(alternative)) {}  // NOLINT(google-explicit-constructor)
  friend bool operator==(const ConflictActionPlan&, const ConflictActionPlan&) = default;
};

struct ConflictPlan {
  std::vector<std::string> conflict_columns;
  ConflictActionPlan action;
  friend bool operator==(const ConflictPlan&, const ConflictPlan&) = default;
};

struct InsertPlan {
  std::string table;
  std::vector<std::string> columns;
  std::vector<CtePlan> ctes;
  std::vector<std::vector<ScalarExpr>> rows;
  std::optional<Box<QueryPlan>> source;
  std::optional<ConflictPlan> on_conflict;
  std::vector<ProjectionPlan> returning;
  SubqueryList subqueries;
  friend bool operator==(const InsertPlan&, const InsertPlan&) = default;
};

struct UpdatePlan {
  std::string table;
  std::vector<AssignmentPlan> assignments;
  std::optional<ScalarExpr> predicate;
  std::vector<CtePlan> ctes;
  std::optional<Box<SourcePlan>> source;
  std::vector<ProjectionPlan> returning;
  SubqueryList subqueries;
  friend bool operator==(const UpdatePlan&, const UpdatePlan&) = default;
};

struct DeletePlan {
  std::string table;
  std::optional<ScalarExpr> predicate;
  std::vector<CtePlan> ctes;
  std::optional<Box<SourcePlan>> source;
  std::vector<ProjectionPlan> returning;
  SubqueryList subqueries;
  friend bool operator==(const DeletePlan&, const DeletePlan&) = default;
};

struct MergeWhenPlan {
  struct UpdateMatched {
    std::optional<ScalarExpr> condition;
    std::vector<AssignmentPlan> assignments;
    friend bool operator==(const UpdateMatched&, const UpdateMatched&) = default;
  };
  struct DeleteMatched {
    std::optional<ScalarExpr> condition;
    friend bool operator==(const DeleteMatched&, const DeleteMatched&) = default;
  };
  struct InsertNotMatched {
    std::optional<ScalarExpr> condition;
    std::vector<std::string> columns;
    std::vector<ScalarExpr> values;
    friend bool operator==(const InsertNotMatched&, const InsertNotMatched&) = default;
  };
  struct NothingMatched {
    std::optional<ScalarExpr> condition;
    friend bool operator==(const NothingMatched&, const NothingMatched&) = default;
  };
  struct NothingNotMatched {
    std::optional<ScalarExpr> condition;
    friend bool operator==(const NothingNotMatched&, const NothingNotMatched&) = default;
  };
  using Node = std::variant<UpdateMatched, DeleteMatched, InsertNotMatched, NothingMatched, NothingNotMatched>;
  Node node;

  MergeWhenPlan() = default;
  template <class A>
    requires zoq_sql::ast::is_alternative_v<std::remove_cvref_t<A>, Node>
  MergeWhenPlan(A&& alternative) : node(std::forward<A>(alternative)) {}  // NOLINT(google-explicit-constructor)
  friend bool operator==(const MergeWhenPlan&, const MergeWhenPlan&) = default;
};

struct MergePlan {
  std::string target;
  std::optional<std::string> target_alias;
  Box<SourcePlan> source;
  ScalarExpr join_condition;
  std::vector<MergeWhenPlan> when_clauses;
  std::vector<ProjectionPlan> returning;
  SubqueryList subqueries;
  friend bool operator==(const MergePlan&, const MergePlan&) = default;
};

// Every statement that is not a query. Kinds that hold a syntax-tree record keep it as parsed.
struct CommandPlan {
  // Syntax-tree records carry no equality of their own: two of them compare by debug text,
  // which names every field.
  template <class R>
  struct Parsed {
    R stmt;
    friend bool operator==(const Parsed& a, const Parsed& b) {
      return zoq_core::debug_text::to_debug_string(a.stmt) == zoq_core::debug_text::to_debug_string(b.stmt);
    }
  };
  struct CreateTable : Parsed<zoq_sql::ast::CreateTable> {};
  struct CreateIndex : Parsed<zoq_sql::ast::CreateIndex> {};
  struct Insert {
    Box<InsertPlan> plan;
    friend bool operator==(const Insert& a, const Insert& b) { return *a.plan == *b.plan; }
  };
  struct Update {
    Box<UpdatePlan> plan;
    friend bool operator==(const Update& a, const Update& b) { return *a.plan == *b.plan; }
  };
  struct Delete {
    Box<DeletePlan> plan;
    friend bool operator==(const Delete& a, const Delete& b) { return *a.plan == *b.plan; }
  };
  struct Drop : Parsed<zoq_sql::ast::DropStmt> {};
  struct AlterTable : Parsed<zoq_sql::ast::AlterTableStmt> {};
  struct CreateView {
    std::string name;
    Box<QueryPlan> query;
    bool or_replace = false;
    friend bool operator==(const CreateView&, const CreateView&) = default;
  };
  struct CreateSchema {
    std::string name;
    bool if_not_exists = false;
    friend bool operator==(const CreateSchema&, const CreateSchema&) = default;
  };
  struct SetVariable {
    std::string name;
    std::string value;
    friend bool operator==(const SetVariable&, const SetVariable&) = default;
  };
  struct ShowVariable {
    std::string name;
    friend bool operator==(const ShowVariable&, const ShowVariable&) = default;
  };
  struct Discard {
    zoq_sql::ast::DiscardTarget target = zoq_sql::ast::DiscardTarget::All;
    friend bool operator==(const Discard&, const Discard&) = default;
  };
  struct Explain {
    bool analyze = false;
    bool verbose = false;
    std::optional<std::string> format;
    Box<UnifiedPlan> body;
    friend bool operator==(const Explain&, const Explain&) = default;
  };
  struct Analyze {
    std::optional<std::string> table;
    friend bool operator==(const Analyze&, const Analyze&) = default;
  };
  struct Truncate {
    std::vector<std::string> tables;
    bool cascade = false;
    friend bool operator==(const Truncate&, const Truncate&) = default;
  };
  struct Transaction : Parsed<zoq_sql::ast::TransactionStmt> {};
  struct CreateSequence : Parsed<zoq_sql::ast::CreateSequence> {};
  struct AlterSequence : Parsed<zoq_sql::ast::AlterSequence> {};
  struct CreateTableAs {
    std::string name;
    bool if_not_exists = false;
    Box<QueryPlan> query;
    friend bool operator==(const CreateTableAs&, const CreateTableAs&) = default;
  };
  struct Prepare {
    std::string name;
    Box<UnifiedPlan> body;
    friend bool operator==(const Prepare&, const Prepare&) = default;
  };
  struct Execute {
    std::string name;
    std::vector<ExpressionPlan> params;
    friend bool operator==(const Execute&, const Execute&) = default;
  };
  struct Deallocate {
    std::optional<std::string> name;
    friend bool operator==(const Deallocate&, const Deallocate&) = default;
  };
  struct CreateForeignServer : Parsed<zoq_sql::ast::CreateForeignServer> {};
  struct CreateForeignTable : Parsed<zoq_sql::ast::CreateForeignTable> {};
  struct Merge {
    Box<MergePlan> plan;
    friend bool operator==(const Merge& a, const Merge& b) { return *a.plan == *b.plan; }
  };
  struct CreateFunction : Parsed<Box<zoq_sql::ast::CreateFunction>> {};
  struct DropFunction : Parsed<zoq_sql::ast::DropFunctionStmt> {};
  struct DoBlock {
    std::string language;
    std::string body;
    friend bool operator==(const DoBlock&, const DoBlock&) = default;
  };
  struct Call {
    std::string name;
    std::vector<ExpressionPlan> args;
    friend bool operator==(const Call&, const Call&) = default;
  };

  using Node = std::variant<CreateTable, CreateIndex, Insert, Update, Delete, Drop, AlterTable, CreateView, CreateSchema,
                            SetVariable, ShowVariable, Discard, Explain, Analyze, Truncate, Transaction, CreateSequence,
                            AlterSequence, CreateTableAs, Prepare, Execute, Deallocate, CreateForeignServer,
                            CreateForeignTable, Merge, CreateFunction, DropFunction, DoBlock, Call>;
  Node node;

  CommandPlan() = default;
  template <class A>
    requires zoq_sql::ast::is_alternative_v<std::remove_cvref_t<A>, Node>
  CommandPlan(A&& alternative) : node(std::forward<A>(alternative)) {}  // NOLINT(google-explicit-constructor)
  friend bool operator==(const CommandPlan&, const CommandPlan&) = default;

  // The kind's name (CreateTable ... Call), which EXPLAIN of a command prints first.
  std::string_view display_name() const;
};

// The plan of one statement.
struct UnifiedPlan {
  struct Query {
    Box<QueryPlan> plan;
    friend bool operator==(const Query&, const Query&) = default;
  };
  struct Command {
    Box<CommandPlan> plan;
    friend bool operator==(const Command&, const Command&) = default;
  };
  using Node = std::variant<Query, Command>;
  Node node;

  UnifiedPlan() = default;
  template <class A>
    requires zoq_sql::ast::is_alternative_v<std::remove_cvref_t<A>, Node>
  UnifiedPlan(A&& alternative) : node(std::forward<A>(alternative)) {}  // NOLINT(google-explicit-constructor)
  friend bool operator==(const UnifiedPlan&, const UnifiedPlan&) = default;

  // Lowers one parsed statement; it never fails.
  static UnifiedPlan lower_with(zoq_sql::ast::Statement statement, const AggregateClassifier& classifier);

  void rewrite_scalar_expressions(const std::function<void(ScalarExpr&)>& rewrite);
};

// ---- Text form (EXPLAIN VERBOSE, catalog view definitions) ----

void debug_fmt(Formatter& f, ComputePlan v);
void debug_fmt(Formatter& f, JoinExecutionStrategy v);
void debug_fmt(Formatter& f, const AccessPathPlan& v);
void debug_fmt(Formatter& f, const ProjectionPlan& v);
void debug_fmt(Formatter& f, const OrderPlan& v);
void debug_fmt(Formatter& f, const SourcePlan& v);
void debug_fmt(Formatter& f, const QueryBlockPlan& v);
void debug_fmt(Formatter& f, const RelationalPlan& v);
void debug_fmt(Formatter& f, const CtePlan& v);
void debug_fmt(Formatter& f, const QueryPlan& v);
void debug_fmt(Formatter& f, const ExpressionPlan& v);
void debug_fmt(Formatter& f, const AssignmentPlan& v);
void debug_fmt(Formatter& f, const ConflictActionPlan& v);
void debug_fmt(Formatter& f, const ConflictPlan& v);
void debug_fmt(Formatter& f, const InsertPlan& v);
void debug_fmt(Formatter& f, const UpdatePlan& v);
void debug_fmt(Formatter& f, const DeletePlan& v);
void debug_fmt(Formatter& f, const MergeWhenPlan& v);
void debug_fmt(Formatter& f, const MergePlan& v);
void debug_fmt(Formatter& f, const CommandPlan& v);
void debug_fmt(Formatter& f, const UnifiedPlan& v);

// ---- Stored JSON form of the query side (views); see plan_json.h ----

constexpr auto json_describe(json::Type<ComputePlan>) {
  return json::enumeration<ComputePlan>("ComputePlan", json::unit("Project", ComputePlan::Project),
                                        json::unit("Aggregate", ComputePlan::Aggregate),
                                        json::unit("Window", ComputePlan::Window));
}

constexpr auto json_describe(json::Type<JoinExecutionStrategy>) {
  return json::enumeration<JoinExecutionStrategy>("JoinExecutionStrategy",
                                                  json::unit("Auto", JoinExecutionStrategy::Auto),
                                                  json::unit("Hash", JoinExecutionStrategy::Hash));
}

constexpr auto json_describe(json::Type<AccessPathPlan>) {
  using A = AccessPathPlan;
  return json::enumeration<A>(
      "AccessPathPlan", &A::node, json::unit<A::Row>("Row"),
      json::struct_variant<A::OperatorTree>("OperatorTree",
                                            json::field("score_limit_pushdown", &A::OperatorTree::score_limit_pushdown)),
      json::unit<A::Hybrid>("Hybrid"));
}

constexpr auto json_describe(json::Type<ProjectionPlan>) {
  return json::record<ProjectionPlan>("ProjectionPlan", json::field("expr", &ProjectionPlan::expr),
                                      json::field("alias", &ProjectionPlan::alias));
}

constexpr auto json_describe(json::Type<OrderPlan>) {
  return json::record<OrderPlan>("OrderPlan", json::field("expr", &OrderPlan::expr),
                                 json::field("descending", &OrderPlan::descending),
                                 json::field("nulls", &OrderPlan::nulls));
}

constexpr auto json_describe(json::Type<SourcePlan>) {
  using S = SourcePlan;
  return json::enumeration<S>(
      "SourcePlan", &S::node,
      json::struct_variant<S::Table>("Table", json::field("name", &S::Table::name), json::field("alias", &S::Table::alias)),
      json::struct_variant<S::Join>("Join", json::field("left", &S::Join::left), json::field("right", &S::Join::right),
                                    json::field("kind", &S::Join::kind), json::field("on", &S::Join::on),
                                    json::field("lateral", &S::Join::lateral),
                                    json::defaulted("strategy", &S::Join::strategy)),
      json::struct_variant<S::Values>("Values", json::field("rows", &S::Values::rows),
                                      json::field("alias", &S::Values::alias),
                                      json::field("column_aliases", &S::Values::column_aliases)),
      json::struct_variant<S::Function>("Function", json::field("name", &S::Function::name),
                                        json::field("args", &S::Function::args),
                                        json::field("alias", &S::Function::alias),
                                        json::field("column_aliases", &S::Function::column_aliases),
                                        json::field("column_types", &S::Function::column_types)),
      json::struct_variant<S::Subquery>("Subquery", json::field("body", &S::Subquery::body),
                                        json::field("alias", &S::Subquery::alias),
                                        json::field("column_aliases", &S::Subquery::column_aliases)));
}

constexpr auto json_describe(json::Type<QueryBlockPlan>) {
  using B = QueryBlockPlan;
  return json::record<B>("QueryBlockPlan", json::field("projections", &B::projections), json::field("from", &B::from),
                         json::field("where", &B::where), json::field("compute", &B::compute),
                         json::field("group_by", &B::group_by), json::field("grouping_sets", &B::grouping_sets),
                         json::field("having", &B::having), json::field("order_by", &B::order_by),
                         json::field("limit", &B::limit), json::field("offset", &B::offset),
                         json::field("distinct", &B::distinct), json::field("distinct_on", &B::distinct_on),
                         json::field("subqueries", &B::subqueries), json::field("access", &B::access));
}

constexpr auto json_describe(json::Type<RelationalPlan>) {
  using R = RelationalPlan;
  return json::enumeration<R>(
      "RelationalPlan", &R::node, json::newtype("QueryBlock", &R::QueryBlock::block),
      json::struct_variant<R::SetOp>("SetOp", json::field("kind", &R::SetOp::kind), json::field("all", &R::SetOp::all),
                                     json::field("left", &R::SetOp::left), json::field("right", &R::SetOp::right),
                                     json::field("order_by", &R::SetOp::order_by),
                                     json::field("limit", &R::SetOp::limit), json::field("offset", &R::SetOp::offset),
                                     json::field("subqueries", &R::SetOp::subqueries)),
      json::struct_variant<R::Values>("Values", json::field("rows", &R::Values::rows),
                                      json::field("subqueries", &R::Values::subqueries)));
}

constexpr auto json_describe(json::Type<CtePlan>) {
  return json::record<CtePlan>("CtePlan", json::field("name", &CtePlan::name), json::field("columns", &CtePlan::columns),
                               json::field("recursive", &CtePlan::recursive), json::field("query", &CtePlan::query));
}

constexpr auto json_describe(json::Type<QueryPlan>) {
  return json::record<QueryPlan>("QueryPlan", json::field("ctes", &QueryPlan::ctes),
                                 json::field("root", &QueryPlan::root));
}

}  // namespace zoq_planner::unified_plan::model
