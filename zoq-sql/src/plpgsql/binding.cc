#include "zoq-sql/plpgsql/binding.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "plpgsql/try.h"

namespace zoq_sql::plpgsql::binding {

using ast::CTE;
using ast::FromClause;
using ast::MergeWhen;
using ast::OrderBy;
using ast::Projection;
using ast::SelectStmt;
using ast::Statement;
using ast::expressions::Expr;
using error::SQLError;
using error::SQLResult;

std::optional<std::vector<std::string>> VariableResolver::relation_columns(std::string_view) const {
  return std::nullopt;
}

namespace {

// One relation visible to column references: the name a qualified reference uses for it, and
// the column names known for it (empty when nothing is known).
struct RangeEntry {
  std::string qualifier;
  std::vector<std::string> columns;
};

// The relations visible at one query level, chained to the enclosing levels: a reference is
// looked up at every level outwards, as correlated subqueries see their outer rows.
struct Scope {
  const Scope* parent = nullptr;
  std::vector<RangeEntry> entries;
  // The common table expressions declared at this level, visible to its FROM items and below.
  std::vector<const CTE*> ctes;
};

// The last component of a rendered relation name (name or schema.name, components possibly
// double-quoted with inner quotes doubled), unquoted: what an unaliased relation is qualified by.
std::string last_component(std::string_view rendered) {
  std::string component;
  std::size_t i = 0;
  while (i < rendered.size()) {
    component.clear();
    if (rendered[i] == '"') {
      ++i;
      while (i < rendered.size()) {
        if (rendered[i] == '"') {
          if (i + 1 < rendered.size() && rendered[i + 1] == '"') {
            component.push_back('"');
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        component.push_back(rendered[i++]);
      }
    } else {
      while (i < rendered.size() && rendered[i] != '.') component.push_back(rendered[i++]);
    }
    if (i < rendered.size() && rendered[i] == '.') ++i;
  }
  return component;
}

bool contains(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The names a query block's rows carry, as far as the block shows them.
std::vector<std::string> output_names(const SelectStmt& select) {
  std::vector<std::string> names;
  for (const Projection& p : select.projections) {
    if (p.alias) {
      names.push_back(*p.alias);
    } else if (const auto* c = std::get_if<Expr::Column>(&p.expr.node)) {
      names.push_back(c->name);
    } else if (const auto* q = std::get_if<Expr::QualifiedColumn>(&p.expr.node)) {
      names.push_back(q->column);
    } else if (const auto* f = std::get_if<Expr::Func>(&p.expr.node)) {
      names.push_back(last_component(f->name));
    }
  }
  return names;
}

SQLError ambiguous(std::string_view reference) {
  return SQLError::routine(std::string(kAmbiguousColumnSqlstate),
                           fmt::format("column reference \"{}\" is ambiguous", reference));
}

class Binder {
 public:
  explicit Binder(const VariableResolver& resolver) : resolver_(resolver) {}

  // ---- Scopes ----

  const CTE* find_cte(const Scope* scope, std::string_view name) const {
    for (const Scope* s = scope; s != nullptr; s = s->parent) {
      for (const CTE* cte : s->ctes) {
        if (cte->name == name) return cte;
      }
    }
    return nullptr;
  }

  // The relations a FROM item brings into scope; `outer` is where its CTE names are looked up.
  void collect_entries(const FromClause& from, const Scope* outer, std::vector<RangeEntry>& out) const {
    std::visit(
        [&](const auto& item) {
          using T = std::decay_t<decltype(item)>;
          if constexpr (std::is_same_v<T, FromClause::Table>) {
            RangeEntry entry{item.alias ? *item.alias : last_component(item.name), {}};
            if (const CTE* cte = find_cte(outer, item.name)) {
              entry.columns = cte->columns.empty() ? output_names(*cte->query) : cte->columns;
            } else if (auto columns = resolver_.relation_columns(item.name)) {
              entry.columns = std::move(*columns);
            }
            out.push_back(std::move(entry));
          } else if constexpr (std::is_same_v<T, FromClause::Join>) {
            collect_entries(*item.left, outer, out);
            collect_entries(*item.right, outer, out);
          } else if constexpr (std::is_same_v<T, FromClause::Values>) {
            if (!item.alias) return;
            RangeEntry entry{*item.alias, item.column_aliases};
            const std::size_t width = item.rows.empty() ? 0 : item.rows.front().size();
            for (std::size_t i = entry.columns.size(); i < width; ++i) {
              entry.columns.push_back(fmt::format("column{}", i + 1));
            }
            out.push_back(std::move(entry));
          } else if constexpr (std::is_same_v<T, FromClause::Function>) {
            const std::string name = item.alias ? *item.alias : last_component(item.name);
            RangeEntry entry{name, item.column_aliases};
            if (entry.columns.empty()) entry.columns.push_back(name);
            out.push_back(std::move(entry));
          } else {
            if (!item.alias) return;
            RangeEntry entry{*item.alias, item.column_aliases};
            if (entry.columns.empty()) entry.columns = output_names(*item.body);
            out.push_back(std::move(entry));
          }
        },
        from.node);
  }

  // The target relation of a data-change statement.
  RangeEntry target_entry(const std::string& table, const std::optional<std::string>& alias,
                          const Scope* outer) const {
    RangeEntry entry{alias ? *alias : last_component(table), {}};
    if (const CTE* cte = find_cte(outer, table)) {
      entry.columns = cte->columns.empty() ? output_names(*cte->query) : cte->columns;
    } else if (auto columns = resolver_.relation_columns(table)) {
      entry.columns = std::move(*columns);
    }
    return entry;
  }

  static bool is_column_in_scope(const Scope* scope, std::string_view name) {
    for (const Scope* s = scope; s != nullptr; s = s->parent) {
      for (const RangeEntry& e : s->entries) {
        if (contains(e.columns, name)) return true;
      }
    }
    return false;
  }

  static bool is_qualified_column_in_scope(const Scope* scope, std::string_view qualifier, std::string_view name) {
    for (const Scope* s = scope; s != nullptr; s = s->parent) {
      for (const RangeEntry& e : s->entries) {
        if (e.qualifier == qualifier && contains(e.columns, name)) return true;
      }
    }
    return false;
  }

  // ---- Expressions ----

  SQLResult<Expr> expr(const Expr& e, const Scope* scope) const {
    return std::visit([&](const auto& node) -> SQLResult<Expr> { return bind_node(node, scope); }, e.node);
  }

  SQLResult<std::optional<Expr>> opt_expr(const std::optional<Expr>& e, const Scope* scope) const {
    if (!e) return std::optional<Expr>();
    PLPGSQL_TRY_ASSIGN(bound, expr(*e, scope));
    return std::optional<Expr>(std::move(bound));
  }

  SQLResult<std::optional<ast::Box<Expr>>> opt_box(const std::optional<ast::Box<Expr>>& e,
                                                   const Scope* scope) const {
    if (!e) return std::optional<ast::Box<Expr>>();
    PLPGSQL_TRY_ASSIGN(bound, expr(**e, scope));
    return std::optional<ast::Box<Expr>>(std::move(bound));
  }

  SQLResult<std::vector<Expr>> exprs(const std::vector<Expr>& list, const Scope* scope) const {
    std::vector<Expr> out;
    out.reserve(list.size());
    for (const Expr& e : list) {
      PLPGSQL_TRY_ASSIGN(bound, expr(e, scope));
      out.push_back(std::move(bound));
    }
    return out;
  }

  SQLResult<std::vector<std::vector<Expr>>> rows(const std::vector<std::vector<Expr>>& list,
                                                 const Scope* scope) const {
    std::vector<std::vector<Expr>> out;
    out.reserve(list.size());
    for (const auto& row : list) {
      PLPGSQL_TRY_ASSIGN(bound, exprs(row, scope));
      out.push_back(std::move(bound));
    }
    return out;
  }

  SQLResult<std::vector<Projection>> projections(const std::vector<Projection>& list, const Scope* scope) const {
    std::vector<Projection> out;
    out.reserve(list.size());
    for (const Projection& p : list) {
      PLPGSQL_TRY_ASSIGN(bound, expr(p.expr, scope));
      out.push_back(Projection{std::move(bound), p.alias});
    }
    return out;
  }

  SQLResult<std::vector<OrderBy>> order_by(const std::vector<OrderBy>& list, const Scope* scope) const {
    std::vector<OrderBy> out;
    out.reserve(list.size());
    for (const OrderBy& o : list) {
      PLPGSQL_TRY_ASSIGN(bound, expr(o.expr, scope));
      out.push_back(OrderBy{std::move(bound), o.descending, o.nulls});
    }
    return out;
  }

  SQLResult<std::vector<ast::Assignment>> assignments(const std::vector<ast::Assignment>& list,
                                                      const Scope* scope) const {
    std::vector<ast::Assignment> out;
    out.reserve(list.size());
    for (const auto& [column, value] : list) {
      PLPGSQL_TRY_ASSIGN(bound, expr(value, scope));
      out.emplace_back(column, std::move(bound));
    }
    return out;
  }

  SQLResult<Expr> bind_node(const Expr::Column& c, const Scope* scope) const {
    PLPGSQL_TRY_ASSIGN(value, resolver_.resolve_name(c.name));
    if (!value) return Expr(c);
    if (is_column_in_scope(scope, c.name)) return std::unexpected(ambiguous(c.name));
    return Expr(Expr::Literal{std::move(*value)});
  }

  SQLResult<Expr> bind_node(const Expr::QualifiedColumn& c, const Scope* scope) const {
    PLPGSQL_TRY_ASSIGN(value, resolver_.resolve_qualified(c.qualifier, c.column));
    if (!value) return Expr(c);
    if (is_qualified_column_in_scope(scope, c.qualifier, c.column)) {
      return std::unexpected(ambiguous(fmt::format("{}.{}", c.qualifier, c.column)));
    }
    return Expr(Expr::Literal{std::move(*value)});
  }

  SQLResult<Expr> bind_node(const Expr::Param& p, const Scope*) const {
    PLPGSQL_TRY_ASSIGN(value, resolver_.resolve_param(p.number));
    if (!value) return Expr(p);
    return Expr(Expr::Literal{std::move(*value)});
  }

  SQLResult<Expr> bind_node(const Expr::Star& s, const Scope*) const { return Expr(s); }
  SQLResult<Expr> bind_node(const Expr::Literal& l, const Scope*) const { return Expr(l); }

  SQLResult<Expr> bind_node(const Expr::Func& f, const Scope* scope) const {
    PLPGSQL_TRY_ASSIGN(args, exprs(f.args, scope));
    PLPGSQL_TRY_ASSIGN(order, order_by(f.order_by, scope));
    PLPGSQL_TRY_ASSIGN(filter, opt_box(f.filter, scope));
    return Expr(Expr::Func{f.name, std::move(args), f.distinct, std::move(order), std::move(filter)});
  }

  SQLResult<Expr> bind_node(const Expr::Array& a, const Scope* scope) const {
    PLPGSQL_TRY_ASSIGN(elements, exprs(a.elements, scope));
    return Expr(Expr::Array{std::move(elements)});
  }

  SQLResult<Expr> bind_node(const Expr::Binary& b, const Scope* scope) const {
    PLPGSQL_TRY_ASSIGN(lhs, expr(*b.lhs, scope));
    PLPGSQL_TRY_ASSIGN(rhs, expr(*b.rhs, scope));
    return Expr(Expr::Binary{b.op, std::move(lhs), std::move(rhs)});
  }

  SQLResult<Expr> bind_node(const Expr::Not& n, const Scope* scope) const {
    PLPGSQL_TRY_ASSIGN(operand, expr(*n.expr, scope));
    return Expr(Expr::Not{std::move(operand)});
  }

  SQLResult<Expr> bind_node(const Expr::And& a, const Scope* scope) const {
    PLPGSQL_TRY_ASSIGN(operands, exprs(a.operands, scope));
    return Expr(Expr::And{std::move(operands)});
  }

  SQLResult<Expr> bind_node(const Expr::Or& o, const Scope* scope) const {
    PLPGSQL_TRY_ASSIGN(operands, exprs(o.operands, scope));
    return Expr(Expr::Or{std::move(operands)});
  }

  SQLResult<Expr> bind_node(const Expr::IsNull& n, const Scope* scope) const {
    PLPGSQL_TRY_ASSIGN(operand, expr(*n.expr, scope));
    return Expr(Expr::IsNull{std::move(operand), n.negated});
  }

  SQLResult<Expr> bind_node(const Expr::Between& b, const Scope* scope) const {
    PLPGSQL_TRY_ASSIGN(operand, expr(*b.expr, scope));
    PLPGSQL_TRY_ASSIGN(low, expr(*b.low, scope));
    PLPGSQL_TRY_ASSIGN(high, expr(*b.high, scope));
    return Expr(Expr::Between{std::move(operand), std::move(low), std::move(high)});
  }

  SQLResult<Expr> bind_node(const Expr::InList& in, const Scope* scope) const {
    PLPGSQL_TRY_ASSIGN(operand, expr(*in.expr, scope));
    PLPGSQL_TRY_ASSIGN(list, exprs(in.list, scope));
    return Expr(Expr::InList{std::move(operand), std::move(list), in.negated});
  }

  SQLResult<Expr> bind_node(const Expr::WindowCall& w, const Scope* scope) const {
    PLPGSQL_TRY_ASSIGN(args, exprs(w.args, scope));
    PLPGSQL_TRY_ASSIGN(partition, exprs(w.spec.partition_by, scope));
    PLPGSQL_TRY_ASSIGN(order, order_by(w.spec.order_by, scope));
    // Frame offsets stay as written: the window operator evaluates them itself.
    ast::expressions::WindowSpec spec{std::move(partition), std::move(order), w.spec.frame};
    return Expr(Expr::WindowCall{w.name, std::move(args), std::move(spec)});
  }

  SQLResult<Expr> bind_node(const Expr::Case& c, const Scope* scope) const {
    PLPGSQL_TRY_ASSIGN(base, opt_box(c.base, scope));
    std::vector<std::pair<Expr, Expr>> when;
    when.reserve(c.when.size());
    for (const auto& [condition, result] : c.when) {
      PLPGSQL_TRY_ASSIGN(bound_condition, expr(condition, scope));
      PLPGSQL_TRY_ASSIGN(bound_result, expr(result, scope));
      when.emplace_back(std::move(bound_condition), std::move(bound_result));
    }
    PLPGSQL_TRY_ASSIGN(else_branch, opt_box(c.else_branch, scope));
    return Expr(Expr::Case{std::move(base), std::move(when), std::move(else_branch)});
  }

  SQLResult<Expr> bind_node(const Expr::Cast& c, const Scope* scope) const {
    PLPGSQL_TRY_ASSIGN(operand, expr(*c.expr, scope));
    return Expr(Expr::Cast{std::move(operand), c.ty});
  }

  SQLResult<Expr> bind_node(const Expr::ScalarSubquery& q, const Scope* scope) const {
    PLPGSQL_TRY_ASSIGN(query, select(*q.query, scope));
    return Expr(Expr::ScalarSubquery{std::move(query)});
  }

  SQLResult<Expr> bind_node(const Expr::Exists& e, const Scope* scope) const {
    PLPGSQL_TRY_ASSIGN(body, select(*e.body, scope));
    return Expr(Expr::Exists{std::move(body), e.negated});
  }

  SQLResult<Expr> bind_node(const Expr::InSubquery& in, const Scope* scope) const {
    PLPGSQL_TRY_ASSIGN(operand, expr(*in.expr, scope));
    PLPGSQL_TRY_ASSIGN(body, select(*in.body, scope));
    return Expr(Expr::InSubquery{std::move(operand), std::move(body), in.negated});
  }

  // ---- Query blocks ----

  SQLResult<std::vector<CTE>> ctes(const std::vector<CTE>& list, const Scope* scope) const {
    std::vector<CTE> out;
    out.reserve(list.size());
    for (const CTE& cte : list) {
      PLPGSQL_TRY_ASSIGN(query, select(*cte.query, scope));
      out.push_back(CTE{cte.name, cte.columns, cte.recursive, std::move(query)});
    }
    return out;
  }

  // `scope` is where the FROM item's own expressions are evaluated: the enclosing levels, not
  // the item's siblings.
  SQLResult<FromClause> from(const FromClause& item, const Scope* scope) const {
    return std::visit(
        [&](const auto& node) -> SQLResult<FromClause> {
          using T = std::decay_t<decltype(node)>;
          if constexpr (std::is_same_v<T, FromClause::Table>) {
            return FromClause(node);
          } else if constexpr (std::is_same_v<T, FromClause::Join>) {
            PLPGSQL_TRY_ASSIGN(left, from(*node.left, scope));
            PLPGSQL_TRY_ASSIGN(right, from(*node.right, scope));
            // The join condition sees both sides of the join.
            Scope on_scope{scope, {}, {}};
            collect_entries(*node.left, scope, on_scope.entries);
            collect_entries(*node.right, scope, on_scope.entries);
            PLPGSQL_TRY_ASSIGN(on, opt_expr(node.on, &on_scope));
            return FromClause(FromClause::Join{std::move(left), std::move(right), node.kind, std::move(on),
                                               node.lateral});
          } else if constexpr (std::is_same_v<T, FromClause::Values>) {
            PLPGSQL_TRY_ASSIGN(bound, rows(node.rows, scope));
            return FromClause(FromClause::Values{std::move(bound), node.alias, node.column_aliases});
          } else if constexpr (std::is_same_v<T, FromClause::Function>) {
            PLPGSQL_TRY_ASSIGN(args, exprs(node.args, scope));
            return FromClause(FromClause::Function{node.name, std::move(args), node.alias, node.column_aliases,
                                                   node.column_types});
          } else {
            PLPGSQL_TRY_ASSIGN(body, select(*node.body, scope));
            return FromClause(FromClause::Subquery{std::move(body), node.alias, node.column_aliases});
          }
        },
        item.node);
  }

  SQLResult<std::optional<FromClause>> opt_from(const std::optional<FromClause>& item, const Scope* scope) const {
    if (!item) return std::optional<FromClause>();
    PLPGSQL_TRY_ASSIGN(bound, from(*item, scope));
    return std::optional<FromClause>(std::move(bound));
  }

  SQLResult<SelectStmt> select(const SelectStmt& s, const Scope* outer) const {
    // The WITH list is visible to the block's FROM items and to everything nested in it.
    Scope cte_scope{outer, {}, {}};
    for (const CTE& cte : s.with) cte_scope.ctes.push_back(&cte);
    Scope level{&cte_scope, {}, {}};
    if (s.from) collect_entries(*s.from, &cte_scope, level.entries);

    SelectStmt out;
    PLPGSQL_TRY_ASSIGN(proj, projections(s.projections, &level));
    out.projections = std::move(proj);
    PLPGSQL_TRY_ASSIGN(bound_from, opt_from(s.from, &cte_scope));
    out.from = std::move(bound_from);
    PLPGSQL_TRY_ASSIGN(where, opt_expr(s.where, &level));
    out.where = std::move(where);
    PLPGSQL_TRY_ASSIGN(group_by, exprs(s.group_by, &level));
    out.group_by = std::move(group_by);
    out.grouping_sets.reserve(s.grouping_sets.size());
    for (const auto& set : s.grouping_sets) {
      PLPGSQL_TRY_ASSIGN(bound, exprs(set, &level));
      out.grouping_sets.push_back(std::move(bound));
    }
    PLPGSQL_TRY_ASSIGN(having, opt_expr(s.having, &level));
    out.having = std::move(having);
    PLPGSQL_TRY_ASSIGN(order, order_by(s.order_by, &level));
    out.order_by = std::move(order);
    PLPGSQL_TRY_ASSIGN(limit, opt_expr(s.limit, &level));
    out.limit = std::move(limit);
    PLPGSQL_TRY_ASSIGN(offset, opt_expr(s.offset, &level));
    out.offset = std::move(offset);
    PLPGSQL_TRY_ASSIGN(with, ctes(s.with, &cte_scope));
    out.with = std::move(with);
    if (s.set_op) {
      const ast::SetOp& op = **s.set_op;
      ast::SetOp bound_op;
      bound_op.kind = op.kind;
      bound_op.all = op.all;
      if (op.left) {
        PLPGSQL_TRY_ASSIGN(left, select(**op.left, &cte_scope));
        bound_op.left = ast::Box<SelectStmt>(std::move(left));
      }
      PLPGSQL_TRY_ASSIGN(right, select(op.right, &cte_scope));
      bound_op.right = std::move(right);
      // The combined clauses order and cut the operation's output, not any one arm's rows.
      PLPGSQL_TRY_ASSIGN(combined_order, order_by(op.combined_order_by, &cte_scope));
      bound_op.combined_order_by = std::move(combined_order);
      PLPGSQL_TRY_ASSIGN(combined_limit, opt_expr(op.combined_limit, &cte_scope));
      bound_op.combined_limit = std::move(combined_limit);
      PLPGSQL_TRY_ASSIGN(combined_offset, opt_expr(op.combined_offset, &cte_scope));
      bound_op.combined_offset = std::move(combined_offset);
      out.set_op = ast::Box<ast::SetOp>(std::move(bound_op));
    }
    out.distinct = s.distinct;
    PLPGSQL_TRY_ASSIGN(distinct_on, exprs(s.distinct_on, &level));
    out.distinct_on = std::move(distinct_on);
    return out;
  }

  // ---- Statements ----

  SQLResult<MergeWhen> merge_when(const MergeWhen& when, const Scope* scope) const {
    return std::visit(
        [&](const auto& clause) -> SQLResult<MergeWhen> {
          using T = std::decay_t<decltype(clause)>;
          PLPGSQL_TRY_ASSIGN(condition, opt_expr(clause.condition, scope));
          if constexpr (std::is_same_v<T, MergeWhen::UpdateMatched>) {
            PLPGSQL_TRY_ASSIGN(bound, assignments(clause.assignments, scope));
            return MergeWhen(MergeWhen::UpdateMatched{std::move(condition), std::move(bound)});
          } else if constexpr (std::is_same_v<T, MergeWhen::InsertNotMatched>) {
            PLPGSQL_TRY_ASSIGN(values, exprs(clause.values, scope));
            return MergeWhen(MergeWhen::InsertNotMatched{std::move(condition), clause.columns, std::move(values)});
          } else {
            return MergeWhen(T{std::move(condition)});
          }
        },
        when.node);
  }

  SQLResult<Statement> statement(const Statement& stmt, const Scope* outer) const {
    return std::visit(
        [&](const auto& node) -> SQLResult<Statement> {
          using T = std::decay_t<decltype(node)>;
          if constexpr (std::is_same_v<T, ast::InsertStmt>) {
            return insert(node, outer);
          } else if constexpr (std::is_same_v<T, ast::Box<SelectStmt>>) {
            PLPGSQL_TRY_ASSIGN(bound, select(*node, outer));
            return Statement(ast::Box<SelectStmt>(std::move(bound)));
          } else if constexpr (std::is_same_v<T, ast::UpdateStmt>) {
            return update(node, outer);
          } else if constexpr (std::is_same_v<T, ast::DeleteStmt>) {
            return delete_(node, outer);
          } else if constexpr (std::is_same_v<T, Statement::Explain>) {
            PLPGSQL_TRY_ASSIGN(body, statement(*node.body, outer));
            return Statement(Statement::Explain{node.analyze, node.verbose, node.format, std::move(body)});
          } else if constexpr (std::is_same_v<T, Statement::CreateTableAs>) {
            PLPGSQL_TRY_ASSIGN(body, select(*node.body, outer));
            return Statement(Statement::CreateTableAs{node.name, node.if_not_exists, std::move(body)});
          } else if constexpr (std::is_same_v<T, Statement::Values>) {
            PLPGSQL_TRY_ASSIGN(bound, rows(node.rows, outer));
            return Statement(Statement::Values{std::move(bound)});
          } else if constexpr (std::is_same_v<T, ast::MergeStmt>) {
            return merge(node, outer);
          } else if constexpr (std::is_same_v<T, Statement::Call>) {
            PLPGSQL_TRY_ASSIGN(args, exprs(node.args, outer));
            return Statement(Statement::Call{node.name, std::move(args)});
          } else {
            return stmt;
          }
        },
        stmt.node);
  }

  SQLResult<Statement> insert(const ast::InsertStmt& s, const Scope* outer) const {
    Scope cte_scope{outer, {}, {}};
    for (const CTE& cte : s.with) cte_scope.ctes.push_back(&cte);
    ast::InsertStmt out;
    out.table = s.table;
    out.columns = s.columns;
    PLPGSQL_TRY_ASSIGN(with, ctes(s.with, &cte_scope));
    out.with = std::move(with);
    // VALUES rows see no relation of the statement.
    PLPGSQL_TRY_ASSIGN(bound_rows, rows(s.rows, &cte_scope));
    out.rows = std::move(bound_rows);
    if (s.select_source) {
      PLPGSQL_TRY_ASSIGN(source, select(**s.select_source, &cte_scope));
      out.select_source = ast::Box<SelectStmt>(std::move(source));
    }
    Scope target{&cte_scope, {}, {}};
    target.entries.push_back(target_entry(s.table, std::nullopt, &cte_scope));
    if (s.on_conflict) {
      ast::OnConflict conflict;
      conflict.conflict_columns = s.on_conflict->conflict_columns;
      if (const auto* update = std::get_if<ast::OnConflictAction::Update>(&s.on_conflict->action.node)) {
        Scope action_scope = target;
        action_scope.entries.push_back(RangeEntry{"excluded", target.entries.front().columns});
        PLPGSQL_TRY_ASSIGN(bound, assignments(update->assignments, &action_scope));
        PLPGSQL_TRY_ASSIGN(where, opt_expr(update->where, &action_scope));
        conflict.action = ast::OnConflictAction::Update{std::move(bound), std::move(where)};
      } else {
        conflict.action = s.on_conflict->action;
      }
      out.on_conflict = std::move(conflict);
    }
    PLPGSQL_TRY_ASSIGN(returning, projections(s.returning, &target));
    out.returning = std::move(returning);
    return Statement(std::move(out));
  }

  SQLResult<Statement> update(const ast::UpdateStmt& s, const Scope* outer) const {
    Scope cte_scope{outer, {}, {}};
    for (const CTE& cte : s.with) cte_scope.ctes.push_back(&cte);
    Scope level{&cte_scope, {}, {}};
    level.entries.push_back(target_entry(s.table, std::nullopt, &cte_scope));
    if (s.from) collect_entries(*s.from, &cte_scope, level.entries);

    ast::UpdateStmt out;
    out.table = s.table;
    PLPGSQL_TRY_ASSIGN(bound, assignments(s.assignments, &level));
    out.assignments = std::move(bound);
    PLPGSQL_TRY_ASSIGN(where, opt_expr(s.where, &level));
    out.where = std::move(where);
    PLPGSQL_TRY_ASSIGN(with, ctes(s.with, &cte_scope));
    out.with = std::move(with);
    PLPGSQL_TRY_ASSIGN(bound_from, opt_from(s.from, &cte_scope));
    out.from = std::move(bound_from);
    PLPGSQL_TRY_ASSIGN(returning, projections(s.returning, &level));
    out.returning = std::move(returning);
    return Statement(std::move(out));
  }

  SQLResult<Statement> delete_(const ast::DeleteStmt& s, const Scope* outer) const {
    Scope cte_scope{outer, {}, {}};
    for (const CTE& cte : s.with) cte_scope.ctes.push_back(&cte);
    Scope level{&cte_scope, {}, {}};
    level.entries.push_back(target_entry(s.table, std::nullopt, &cte_scope));
    if (s.using_clause) collect_entries(*s.using_clause, &cte_scope, level.entries);

    ast::DeleteStmt out;
    out.table = s.table;
    PLPGSQL_TRY_ASSIGN(where, opt_expr(s.where, &level));
    out.where = std::move(where);
    PLPGSQL_TRY_ASSIGN(with, ctes(s.with, &cte_scope));
    out.with = std::move(with);
    PLPGSQL_TRY_ASSIGN(bound_using, opt_from(s.using_clause, &cte_scope));
    out.using_clause = std::move(bound_using);
    PLPGSQL_TRY_ASSIGN(returning, projections(s.returning, &level));
    out.returning = std::move(returning);
    return Statement(std::move(out));
  }

  SQLResult<Statement> merge(const ast::MergeStmt& s, const Scope* outer) const {
    Scope level{outer, {}, {}};
    level.entries.push_back(target_entry(s.target, s.target_alias, outer));
    collect_entries(s.source, outer, level.entries);

    PLPGSQL_TRY_ASSIGN(source, from(s.source, outer));
    PLPGSQL_TRY_ASSIGN(join_condition, expr(s.join_condition, &level));
    std::vector<MergeWhen> when_clauses;
    when_clauses.reserve(s.when_clauses.size());
    for (const MergeWhen& when : s.when_clauses) {
      PLPGSQL_TRY_ASSIGN(bound, merge_when(when, &level));
      when_clauses.push_back(std::move(bound));
    }
    PLPGSQL_TRY_ASSIGN(returning, projections(s.returning, &level));
    return Statement(ast::MergeStmt{s.target, s.target_alias, std::move(source), std::move(join_condition),
                                    std::move(when_clauses), std::move(returning)});
  }

 private:
  const VariableResolver& resolver_;
};

}  // namespace

SQLResult<Statement> bind_statement(const Statement& statement, const VariableResolver& resolver) {
  return Binder(resolver).statement(statement, nullptr);
}

SQLResult<Expr> bind_expr(const Expr& expr, const VariableResolver& resolver) {
  return Binder(resolver).expr(expr, nullptr);
}

SQLResult<SelectStmt> bind_select(const SelectStmt& select, const VariableResolver& resolver) {
  return Binder(resolver).select(select, nullptr);
}

}  // namespace zoq_sql::plpgsql::binding
