#include "zoq-planner/unified_plan/model.h"

#include <array>

#include "describe_text.h"

namespace zoq_planner::unified_plan::model {

namespace {

template <class... F>
struct Overload : F... {
  using F::operator()...;
};

template <class T>
bool boxes_equal(const Box<T>& a, const Box<T>& b) {
  if (!a || !b) return !a && !b;
  return *a == *b;
}

// The command records have a text form but no JSON form: their declarations live here only.
constexpr auto text_describe(json::Type<AssignmentPlan>) {
  return json::record<AssignmentPlan>("AssignmentPlan", json::field("column", &AssignmentPlan::column),
                                      json::field("value", &AssignmentPlan::value));
}

constexpr auto text_describe(json::Type<ConflictActionPlan>) {
  using C = ConflictActionPlan;
  return json::enumeration<C>("ConflictActionPlan", &C::node, json::unit<C::Nothing>("Nothing"),
                              json::struct_variant<C::Update>("Update", json::field("assignments", &C::Update::assignments),
                                                              json::field("predicate", &C::Update::predicate)));
}

constexpr auto text_describe(json::Type<ConflictPlan>) {
  return json::record<ConflictPlan>("ConflictPlan", json::field("conflict_columns", &ConflictPlan::conflict_columns),
                                    json::field("action", &ConflictPlan::action));
}

constexpr auto text_describe(json::Type<InsertPlan>) {
  using I = InsertPlan;
  return json::record<I>("InsertPlan", json::field("table", &I::table), json::field("columns", &I::columns),
                         json::field("ctes", &I::ctes), json::field("rows", &I::rows), json::field("source", &I::source),
                         json::field("on_conflict", &I::on_conflict), json::field("returning", &I::returning),
                         json::field("subqueries", &I::subqueries));
}

constexpr auto text_describe(json::Type<UpdatePlan>) {
  using U = UpdatePlan;
  return json::record<U>("UpdatePlan", json::field("table", &U::table), json::field("assignments", &U::assignments),
                         json::field("predicate", &U::predicate), json::field("ctes", &U::ctes),
                         json::field("source", &U::source), json::field("returning", &U::returning),
                         json::field("subqueries", &U::subqueries));
}

constexpr auto text_describe(json::Type<DeletePlan>) {
  using D = DeletePlan;
  return json::record<D>("DeletePlan", json::field("table", &D::table), json::field("predicate", &D::predicate),
                         json::field("ctes", &D::ctes), json::field("source", &D::source),
                         json::field("returning", &D::returning), json::field("subqueries", &D::subqueries));
}

constexpr auto text_describe(json::Type<MergeWhenPlan>) {
  using M = MergeWhenPlan;
  return json::enumeration<M>(
      "MergeWhenPlan", &M::node,
      json::struct_variant<M::UpdateMatched>("UpdateMatched", json::field("condition", &M::UpdateMatched::condition),
                                             json::field("assignments", &M::UpdateMatched::assignments)),
      json::struct_variant<M::DeleteMatched>("DeleteMatched", json::field("condition", &M::DeleteMatched::condition)),
      json::struct_variant<M::InsertNotMatched>("InsertNotMatched",
                                                json::field("condition", &M::InsertNotMatched::condition),
                                                json::field("columns", &M::InsertNotMatched::columns),
                                                json::field("values", &M::InsertNotMatched::values)),
      json::struct_variant<M::NothingMatched>("NothingMatched", json::field("condition", &M::NothingMatched::condition)),
      json::struct_variant<M::NothingNotMatched>("NothingNotMatched",
                                                 json::field("condition", &M::NothingNotMatched::condition)));
}

constexpr auto text_describe(json::Type<MergePlan>) {
  using M = MergePlan;
  return json::record<M>("MergePlan", json::field("target", &M::target), json::field("target_alias", &M::target_alias),
                         json::field("source", &M::source), json::field("join_condition", &M::join_condition),
                         json::field("when_clauses", &M::when_clauses), json::field("returning", &M::returning),
                         json::field("subqueries", &M::subqueries));
}

constexpr auto text_describe(json::Type<ExpressionPlan>) {
  return json::record<ExpressionPlan>("ExpressionPlan", json::field("scalar", &ExpressionPlan::scalar),
                                      json::field("subqueries", &ExpressionPlan::subqueries));
}

constexpr auto text_describe(json::Type<UnifiedPlan>) {
  using U = UnifiedPlan;
  return json::enumeration<U>("UnifiedPlan", &U::node, json::newtype("Query", &U::Query::plan),
                              json::newtype("Command", &U::Command::plan));
}

template <class T>
void print_json_described(Formatter& f, const T& v) {
  static constexpr auto kDesc = json_describe(json::Type<T>{});
  detail::debug_from(f, v, kDesc);
}

template <class T>
void print_text_described(Formatter& f, const T& v) {
  static constexpr auto kDesc = text_describe(json::Type<T>{});
  detail::debug_from(f, v, kDesc);
}

constexpr std::array<std::string_view, 29> kCommandNames = {
    "CreateTable",  "CreateIndex",    "Insert",        "Update",       "Delete",     "Drop",
    "AlterTable",   "CreateView",     "CreateSchema",  "SetVariable",  "ShowVariable", "Discard",
    "Explain",      "Analyze",        "Truncate",      "Transaction",  "CreateSequence", "AlterSequence",
    "CreateTableAs", "Prepare",       "Execute",       "Deallocate",   "CreateForeignServer", "CreateForeignTable",
    "Merge",        "CreateFunction", "DropFunction",  "DoBlock",      "Call"};

}  // namespace

bool operator==(const Box<SourcePlan>& a, const Box<SourcePlan>& b) { return boxes_equal(a, b); }
bool operator==(const Box<QueryPlan>& a, const Box<QueryPlan>& b) { return boxes_equal(a, b); }
bool operator==(const Box<CommandPlan>& a, const Box<CommandPlan>& b) { return boxes_equal(a, b); }
bool operator==(const Box<UnifiedPlan>& a, const Box<UnifiedPlan>& b) { return boxes_equal(a, b); }

std::string_view CommandPlan::display_name() const { return kCommandNames[node.index()]; }

void SourcePlan::collect_tables(std::vector<TableRef>& out) const {
  if (const auto* t = std::get_if<Table>(&node)) {
    out.emplace_back(t->name, t->alias);
  } else if (const auto* j = std::get_if<Join>(&node)) {
    j->left->collect_tables(out);
    j->right->collect_tables(out);
  }
}

void SourcePlan::push_expressions(std::vector<const ScalarExpr*>& out) const {
  std::visit(Overload{[](const Table&) {}, [](const Subquery&) {},
                      [&](const Join& j) {
                        j.left->push_expressions(out);
                        j.right->push_expressions(out);
                        if (j.on) out.push_back(&*j.on);
                      },
                      [&](const Values& v) {
                        for (const auto& row : v.rows) {
                          for (const auto& cell : row) out.push_back(&cell);
                        }
                      },
                      [&](const Function& fn) {
                        for (const auto& a : fn.args) out.push_back(&a);
                      }},
             node);
}

std::vector<const ScalarExpr*> QueryBlockPlan::expressions() const {
  std::vector<const ScalarExpr*> out;
  if (from) from->push_expressions(out);
  if (where) out.push_back(&*where);
  for (const auto& p : projections) out.push_back(&p.expr);
  for (const auto& e : group_by) out.push_back(&e);
  for (const auto& set : grouping_sets) {
    for (const auto& e : set) out.push_back(&e);
  }
  if (having) out.push_back(&*having);
  for (const auto& o : order_by) out.push_back(&o.expr);
  if (limit) out.push_back(&*limit);
  if (offset) out.push_back(&*offset);
  for (const auto& e : distinct_on) out.push_back(&e);
  return out;
}

void debug_fmt(Formatter& f, ComputePlan v) { print_json_described(f, v); }
void debug_fmt(Formatter& f, JoinExecutionStrategy v) { print_json_described(f, v); }
void debug_fmt(Formatter& f, const AccessPathPlan& v) { print_json_described(f, v); }
void debug_fmt(Formatter& f, const ProjectionPlan& v) { print_json_described(f, v); }
void debug_fmt(Formatter& f, const OrderPlan& v) { print_json_described(f, v); }
void debug_fmt(Formatter& f, const SourcePlan& v) { print_json_described(f, v); }
void debug_fmt(Formatter& f, const QueryBlockPlan& v) { print_json_described(f, v); }
void debug_fmt(Formatter& f, const RelationalPlan& v) { print_json_described(f, v); }
void debug_fmt(Formatter& f, const CtePlan& v) { print_json_described(f, v); }
void debug_fmt(Formatter& f, const QueryPlan& v) { print_json_described(f, v); }
void debug_fmt(Formatter& f, const ExpressionPlan& v) { print_text_described(f, v); }
void debug_fmt(Formatter& f, const AssignmentPlan& v) { print_text_described(f, v); }
void debug_fmt(Formatter& f, const ConflictActionPlan& v) { print_text_described(f, v); }
void debug_fmt(Formatter& f, const ConflictPlan& v) { print_text_described(f, v); }
void debug_fmt(Formatter& f, const InsertPlan& v) { print_text_described(f, v); }
void debug_fmt(Formatter& f, const UpdatePlan& v) { print_text_described(f, v); }
void debug_fmt(Formatter& f, const DeletePlan& v) { print_text_described(f, v); }
void debug_fmt(Formatter& f, const MergeWhenPlan& v) { print_text_described(f, v); }
void debug_fmt(Formatter& f, const MergePlan& v) { print_text_described(f, v); }
void debug_fmt(Formatter& f, const UnifiedPlan& v) { print_text_described(f, v); }

void debug_fmt(Formatter& f, const CommandPlan& v) {
  using C = CommandPlan;
  const std::string_view name = v.display_name();
  std::visit(Overload{
                 [&](const C::Insert& c) { f.tuple(name).field(c.plan).finish(); },
                 [&](const C::Update& c) { f.tuple(name).field(c.plan).finish(); },
                 [&](const C::Delete& c) { f.tuple(name).field(c.plan).finish(); },
                 [&](const C::Merge& c) { f.tuple(name).field(c.plan).finish(); },
                 [&](const C::CreateView& c) {
                   f.record(name).field("name", c.name).field("query", c.query).field("or_replace", c.or_replace).finish();
                 },
                 [&](const C::CreateSchema& c) {
                   f.record(name).field("name", c.name).field("if_not_exists", c.if_not_exists).finish();
                 },
                 [&](const C::SetVariable& c) { f.record(name).field("name", c.name).field("value", c.value).finish(); },
                 [&](const C::ShowVariable& c) { f.record(name).field("name", c.name).finish(); },
                 [&](const C::Discard& c) { f.record(name).field("target", c.target).finish(); },
                 [&](const C::Explain& c) {
                   f.record(name)
                       .field("analyze", c.analyze)
                       .field("verbose", c.verbose)
                       .field("format", c.format)
                       .field("body", c.body)
                       .finish();
                 },
                 [&](const C::Analyze& c) { f.record(name).field("table", c.table).finish(); },
                 [&](const C::Truncate& c) {
                   f.record(name).field("tables", c.tables).field("cascade", c.cascade).finish();
                 },
                 [&](const C::CreateTableAs& c) {
                   f.record(name)
                       .field("name", c.name)
                       .field("if_not_exists", c.if_not_exists)
                       .field("query", c.query)
                       .finish();
                 },
                 [&](const C::Prepare& c) { f.record(name).field("name", c.name).field("body", c.body).finish(); },
                 [&](const C::Execute& c) { f.record(name).field("name", c.name).field("params", c.params).finish(); },
                 [&](const C::Deallocate& c) { f.record(name).field("name", c.name).finish(); },
                 [&](const C::DoBlock& c) {
                   f.record(name).field("language", c.language).field("body", c.body).finish();
                 },
                 [&](const C::Call& c) { f.record(name).field("name", c.name).field("args", c.args).finish(); },
                 // The kinds that keep a parsed record print that record's own text.
                 [&](const auto& parsed) { f.tuple(name).field(parsed.stmt).finish(); },
             },
             v.node);
}

}  // namespace zoq_planner::unified_plan::model
