// FROM sources as operators: stored tables, CTEs, views, VALUES lists, subqueries, table
// functions, and joins of them (hash joins on equality conditions, nested loops otherwise,
// LATERAL joins that run their right side per left row). Rows are keyed by the qualifier (the
// alias, else the name as written), a full stop and the column; a subquery without alias keeps
// its bare column names.
//
// Building a source evaluates no join condition: ON is only evaluated by the join operators
// on the rows they actually pair.
#include <set>

#include <fmt/format.h>

#include "query_internal.h"
#include "query_roads.h"
#include "table_function.h"
#include "zoq-engine/sql/catalog/system_catalog.h"
#include "zoq-engine/sql/plan_handles.h"
#include "zoq-execution/join/join.h"
#include "zoq-execution/lateral_join.h"
#include "zoq-execution/map_rows.h"
#include "zoq-execution/relational/evaluator.h"
#include "zoq-execution/scan.h"
#include "zoq-sql/expr/binary.h"
#include "zoq-execution/spill_scan.h"

namespace zoq_engine::sql::select {

using zoq_execution::physical::ExecResult;
using zoq_execution::scan::RowSource;
using zoq_execution::scan::TableScan;
using JoinKind = zoq_sql::ast::JoinKind;

namespace {

std::string key_of(const std::string& qualifier, const std::string& name) {
  return qualifier.empty() ? name : qualifier + "." + name;
}

std::vector<FromColumn> qualify(const std::string& qualifier, const std::vector<std::string>& names) {
  std::vector<FromColumn> out;
  for (const auto& n : names) out.push_back(FromColumn{key_of(qualifier, n), qualifier, n});
  return out;
}

std::vector<std::string> keys_of(const std::vector<FromColumn>& columns) {
  std::vector<std::string> out;
  for (const auto& c : columns) out.push_back(c.key);
  return out;
}

// Renames the rows of `op` (held under `from` names) to the keys of `columns`, by position.
OperatorPtr relabel(OperatorPtr op, std::vector<std::string> from, const std::vector<FromColumn>& columns) {
  auto to = keys_of(columns);
  if (from == to) return op;
  auto mapper = std::make_shared<const zoq_execution::map_rows::RowMapper>(
      [from, to](Row row) -> ExecResult<Row> {
        Row out;
        for (std::size_t i = 0; i < to.size(); ++i) {
          auto it = i < from.size() ? row.find(from[i]) : row.end();
          out.insert_or_assign(to[i], it == row.end() ? Value::null() : std::move(it->second));
        }
        return out;
      });
  return std::make_unique<zoq_execution::map_rows::MapRows>(std::move(to), std::move(op), std::move(mapper));
}

SQLResult<FromOutput> output_as_source(QueryOutput out, const std::string& qualifier,
                                       const std::vector<std::string>& aliases) {
  auto names = out.columns;
  for (std::size_t i = 0; i < aliases.size() && i < names.size(); ++i) names[i] = aliases[i];
  auto columns = qualify(qualifier, names);
  auto schema = out.schema;
  auto op = std::move(out).into_operator();
  return FromOutput{relabel(std::move(op), std::move(schema), columns), std::move(columns)};
}

// The `column = 'text'` conjuncts among a catalog relation's qualifier filters, with the
// text given literally or as a parameter.
catalog::CatalogNarrowing catalog_narrowing(const FromHints* hints, const std::string& qualifier, Params params) {
  catalog::CatalogNarrowing out;
  if (!hints) return out;
  auto filters = hints->filters.find(qualifier);
  if (filters == hints->filters.end()) return out;
  std::vector<ScalarExpr> parts;
  for (const auto& f : filters->second) flatten_and_filter_parts(f, parts);
  auto column = [&](const ScalarExpr& e) -> const std::string* {
    if (const auto* c = std::get_if<ScalarExpr::Column>(&e.node)) return &c->name;
    if (const auto* q = std::get_if<ScalarExpr::QualifiedColumn>(&e.node); q && q->qualifier == qualifier) {
      return &q->column;
    }
    return nullptr;
  };
  auto text = [&](const ScalarExpr& e) -> const std::string* {
    const Value* v = nullptr;
    if (const auto* lit = std::get_if<ScalarExpr::Literal>(&e.node)) v = &lit->value;
    if (const auto* p = std::get_if<ScalarExpr::Param>(&e.node); p && p->number >= 1 && p->number <= params.size()) {
      if (const auto* s = std::get_if<zoq_sql::params::SQLParam::Scalar>(&params[p->number - 1].payload())) v = &s->value;
    }
    return v && v->kind() == zoq_core::types::value::ValueKind::Str ? &v->as_str() : nullptr;
  };
  for (const auto& part : parts) {
    const auto* b = std::get_if<ScalarExpr::Binary>(&part.node);
    if (!b || b->op != zoq_sql::ast::expressions::BinaryOp::Equal) continue;
    const std::string* name = column(*b->lhs);
    const std::string* value = text(*b->rhs);
    if (!name || !value) {
      name = column(*b->rhs);
      value = text(*b->lhs);
    }
    // Of two different texts for one column the first is kept: its rows are a superset of
    // the (empty) answer.
    if (name && value) out.text_equals.emplace(*name, *value);
  }
  return out;
}

// A system catalog relation, computed afresh: its columns are the first row's keys in their
// order (none for no rows). Nothing when the name is no catalog relation or a view hides it.
std::optional<SQLResult<FromOutput>> catalog_source(Engine& engine, const pm::SourcePlan::Table& t,
                                                    const std::string& qualifier, const FromHints* hints,
                                                    Params params) {
  if (!catalog::is_catalog_relation(t.name)) return std::nullopt;
  auto view = engine.view(t.name);
  if (!view) return std::unexpected(std::move(view.error()));
  if (*view) return std::nullopt;
  auto built = catalog::build_info_schema_rows(engine, t.name, catalog_narrowing(hints, qualifier, params));
  if (!built) return std::nullopt;
  if (!*built) return std::unexpected(std::move(built->error()));
  std::vector<std::string> names;
  if (!(*built)->empty()) {
    for (const auto& [k, v] : (*built)->front()) names.push_back(k);
  }
  auto columns = qualify(qualifier, names);
  std::vector<Row> rows;
  rows.reserve((*built)->size());
  for (auto& r : **built) {
    // Every row of a catalog relation has the first row's keys, so the qualified keys come in
    // the same order and each lands at the end of the new row.
    Row out;
    auto it = r.begin();
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (it == r.end() || it->first != names[i]) it = r.find(names[i]);
      out.emplace_hint(out.end(), columns[i].key, it == r.end() ? Value::null() : std::move(it->second));
      if (it != r.end()) ++it;
    }
    rows.push_back(std::move(out));
  }
  return FromOutput{TableScan::from_rows(keys_of(columns), std::move(rows)), std::move(columns)};
}

// A source other than a stored table enforces its qualifier's filters right above itself.
SQLResult<FromOutput> filtered(SQLResult<FromOutput> out, const std::optional<std::string>& qualifier,
                               const FromHints* hints, Engine& engine, Params params, CteScope& scope) {
  if (!out || !qualifier || !hints) return out;
  out->op = attach_qualifier_filter(std::move(out->op), *qualifier, hints, engine, params, scope);
  return out;
}

SQLResult<FromOutput> table_source(Engine& engine, const pm::SourcePlan::Table& t, Params params, CteScope& scope,
                                   const FromHints* hints) {
  const std::string qualifier = t.alias.value_or(t.name);
  if (auto cte = scope.ctes.find(t.name); cte != scope.ctes.end()) {
    auto columns = qualify(qualifier, cte->second->columns);
    OperatorPtr op = std::make_unique<zoq_execution::spill_scan::SharedSpillScan>(cte->second->rows);
    return filtered(FromOutput{relabel(std::move(op), cte->second->columns, columns), std::move(columns)}, qualifier,
                    hints, engine, params, scope);
  }
  if (auto catalog_rows = catalog_source(engine, t, qualifier, hints, params)) {
    return filtered(std::move(*catalog_rows), qualifier, hints, engine, params, scope);
  }
  auto table = engine.try_table(t.name);
  if (!table) {
    return std::unexpected(SQLError::internal(fmt::format("resolve table `{}`: {}", t.name, table.error().display())));
  }
  if (!*table) {
    auto view = engine.view(t.name);
    if (!view) return std::unexpected(std::move(view.error()));
    if (*view) {
      const auto* plan = query_plan_of(view->value().get());
      if (!plan) return std::unexpected(SQLError::internal(fmt::format("view `{}` has no query plan", t.name)));
      // A view's query sees none of the statement's CTEs.
      CteScope view_scope;
      std::optional<pm::QueryPlan> specialized;
      const auto& run = plan_with_item_filters(engine, *plan, qualifier, hints, {}, specialized);
      auto out = execute_query_plan_output(engine, run, params, view_scope, true);
      if (!out) return std::unexpected(std::move(out.error()));
      return filtered(output_as_source(std::move(*out), qualifier, {}), qualifier, hints, engine, params, scope);
    }
    if (auto foreign = foreign_table_source(engine, t.name, qualifier, hints, params, scope)) return std::move(*foreign);
    return std::unexpected(SQLError::unknown_table(t.name));
  }
  return scan_stored_table(engine, *table, t.name, qualifier, hints, params, scope);
}

SQLResult<FromOutput> values_source(Engine& engine, const pm::SourcePlan::Values& v, Params params, CteScope& scope) {
  const std::string qualifier = v.alias.value_or("");
  const std::size_t width = v.rows.empty() ? v.column_aliases.size() : v.rows.front().size();
  std::vector<std::string> names;
  for (std::size_t i = 0; i < width; ++i) {
    names.push_back(i < v.column_aliases.size() ? v.column_aliases[i] : fmt::format("column{}", i + 1));
  }
  auto columns = qualify(qualifier, names);
  std::vector<Row> rows;
  for (const auto& exprs : v.rows) {
    if (exprs.size() != width) {
      return std::unexpected(SQLError::type_mismatch(
          fmt::format("VALUES row width {} does not match first row width {}", exprs.size(), width)));
    }
    Row row;
    for (std::size_t i = 0; i < width; ++i) {
      auto value = eval_without_row(engine, exprs[i], params, scope);
      if (!value) return std::unexpected(std::move(value.error()));
      row.emplace(columns[i].key, std::move(*value));
    }
    rows.push_back(std::move(row));
  }
  return FromOutput{TableScan::from_rows(keys_of(columns), std::move(rows)), std::move(columns)};
}

// A table function's rows, pulled as the consumer reads them. A batch ends before an error
// item, so the rows ahead of it reach the consumer first, and one that stops at a LIMIT never
// sees the error.
class TableFunctionSource final : public RowSource {
 public:
  TableFunctionSource(std::vector<std::string> keys, RowStream rows) : keys_(std::move(keys)), rows_(std::move(rows)) {}

  std::span<const std::string> schema() const override { return keys_; }

  ExecResult<std::optional<Row>> next_row() override {
    if (pending_error_) {
      auto e = std::move(*pending_error_);
      pending_error_.reset();
      return std::unexpected(ExecError::sql(std::move(e)));
    }
    auto item = rows_.next();
    if (!item) return std::optional<Row>{};
    if (!*item) return std::unexpected(ExecError::sql(std::move(item->error())));
    return std::optional<Row>(std::move(**item));
  }

  ExecResult<std::vector<Row>> next_batch(std::size_t max_rows) override {
    std::vector<Row> rows;
    while (rows.size() < max_rows) {
      auto row = next_row();
      if (!row) {
        if (rows.empty()) return std::unexpected(row.error());
        if (const auto* sql = row.error().sql_error()) pending_error_ = *sql;
        break;
      }
      if (!*row) break;
      rows.push_back(std::move(**row));
    }
    return rows;
  }

 private:
  std::vector<std::string> keys_;
  RowStream rows_;
  std::optional<SQLError> pending_error_;
};

SQLResult<FromOutput> function_source(Engine& engine, const pm::SourcePlan::Function& f, Params params,
                                      CteScope& scope) {
  TableFunctionCall call{f.name, f.args, f.alias, f.column_aliases, f.column_types, nullptr};
  auto out = build_table_function_row_stream_with_row(TableFunctionContext{engine, params, scope}, call);
  if (!out) return std::unexpected(std::move(out.error()));
  auto columns = qualify(f.alias.value_or(""), out->columns);
  auto source = std::make_unique<TableFunctionSource>(keys_of(columns), std::move(out->rows));
  return FromOutput{std::make_unique<TableScan>(std::move(source)), std::move(columns)};
}

// ---- joins ----

enum class Side { None, Left, Right, Both, Unknown };

Side combine(Side a, Side b) {
  if (a == Side::Unknown || b == Side::Unknown) return Side::Unknown;
  if (a == Side::None) return b;
  if (b == Side::None || a == b) return a;
  return Side::Both;
}

struct SideSets {
  std::set<std::string> left_keys, right_keys, left_names, right_names;
};

// Which input an expression reads; Unknown for anything that must not be evaluated as a key
// (subqueries, volatile or host calls, references the join cannot place).
Side side_of(Engine& engine, const ScalarExpr& e, const SideSets& s) {
  return std::visit(
      [&](const auto& n) -> Side {
        using T = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<T, ScalarExpr::QualifiedColumn>) {
          if (s.left_keys.contains(n.key)) return Side::Left;
          if (s.right_keys.contains(n.key)) return Side::Right;
          return Side::Unknown;
        } else if constexpr (std::is_same_v<T, ScalarExpr::Column>) {
          const bool l = s.left_names.contains(n.name) || s.left_keys.contains(n.name);
          const bool r = s.right_names.contains(n.name) || s.right_keys.contains(n.name);
          if (l == r) return Side::Unknown;
          return l ? Side::Left : Side::Right;
        } else if constexpr (std::is_same_v<T, ScalarExpr::Literal> || std::is_same_v<T, ScalarExpr::Param>) {
          return Side::None;
        } else if constexpr (std::is_same_v<T, ScalarExpr::Func>) {
          if (function_volatility(engine, n.name, n.args.size()) == zoq_sql::ast::FunctionVolatility::Volatile ||
              n.filter || !n.order_by.empty()) {
            return Side::Unknown;
          }
          Side out = Side::None;
          for (const auto& a : n.args) out = combine(out, side_of(engine, a, s));
          return out;
        } else if constexpr (std::is_same_v<T, ScalarExpr::Binary>) {
          return combine(side_of(engine, *n.lhs, s), side_of(engine, *n.rhs, s));
        } else if constexpr (std::is_same_v<T, ScalarExpr::Cast>) {
          return side_of(engine, *n.expr, s);
        } else {
          return Side::Unknown;
        }
      },
      e.node);
}

void split_conjuncts(const ScalarExpr& e, std::vector<ScalarExpr>& out) {
  if (const auto* a = std::get_if<ScalarExpr::And>(&e.node)) {
    for (const auto& part : a->operands) split_conjuncts(part, out);
  } else {
    out.push_back(e);
  }
}

Row null_row(const std::vector<FromColumn>& columns) {
  Row row;
  for (const auto& c : columns) row.emplace(c.key, Value::null());
  return row;
}

// The right side of a LATERAL join, built and run once per left row with that row visible to
// its expressions.
class LateralFromSource final : public zoq_execution::lateral_join::LateralSource {
 public:
  LateralFromSource(Engine& engine, const pm::SourcePlan& right, std::optional<ScalarExpr> on, Params params,
                    CteScope& scope, EvaluatorPtr evaluator)
      : engine_(engine), right_(right), on_(std::move(on)), params_(params), scope_(scope),
        evaluator_(std::move(evaluator)) {}

  // Runs the right side for the first left row ahead of the join, to learn its columns; the
  // rows of that run then serve the join's first call.
  SQLResult<std::vector<FromColumn>> learn_columns(const Row& first_left) {
    OuterRowScope outer(scope_, &first_left);
    auto built = run();
    if (!built) return std::unexpected(std::move(built.error()));
    first_rows_ = std::move(built->second);
    return std::move(built->first);
  }

  ExecResult<zoq_execution::scan::RowIterator> rows_for(const Row& left) override {
    SQLResult<std::vector<Row>> rows = std::vector<Row>{};
    if (first_rows_) {
      rows = std::move(*first_rows_);
      first_rows_.reset();
    } else {
      OuterRowScope outer(scope_, &left);
      auto built = run();
      if (!built) return std::unexpected(ExecError::sql(std::move(built.error())));
      rows = std::move(built->second);
    }
    auto shared = std::make_shared<std::vector<Row>>(std::move(*rows));
    auto index = std::make_shared<std::size_t>(0);
    return zoq_execution::scan::RowIterator([shared, index]() -> std::optional<ExecResult<Row>> {
      if (*index >= shared->size()) return std::nullopt;
      return ExecResult<Row>((*shared)[(*index)++]);
    });
  }

  ExecResult<bool> matches(const Row& merged) override {
    if (!on_) return true;
    auto v = evaluator_->evaluate(*on_, merged);
    if (!v) return std::unexpected(v.error());
    return zoq_sql::expr::binary::truthy(*v);
  }

 private:
  SQLResult<std::pair<std::vector<FromColumn>, std::vector<Row>>> run() {
    auto built = build_from(engine_, right_, params_, scope_);
    if (!built) return std::unexpected(std::move(built.error()));
    auto rows = zoq_execution::physical::run_to_rows(*built->op);
    if (!rows) return std::unexpected(exec_to_sql(rows.error()));
    return std::make_pair(std::move(built->columns), std::move(rows->rows));
  }

  Engine& engine_;
  const pm::SourcePlan& right_;
  std::optional<ScalarExpr> on_;
  Params params_;
  CteScope& scope_;
  EvaluatorPtr evaluator_;
  std::optional<std::vector<Row>> first_rows_;
};

// The left input of a lateral join whose first batch was read ahead: that batch again, then
// the rest. Opening it the first time keeps the read-ahead; a later open starts over.
class ReadAheadOperator final : public zoq_execution::physical::PhysicalOperator {
 public:
  // Without a first batch the inner operator already reported its end.
  ReadAheadOperator(OperatorPtr inner, std::optional<zoq_execution::batch::Batch> first)
      : inner_(std::move(inner)), ended_(!first), first_(std::move(first)) {}
  std::span<const std::string> schema() const override { return inner_->schema(); }
  zoq_execution::physical::ExecStatus open() override {
    if (!opened_) {
      opened_ = true;
      return {};
    }
    first_.reset();
    ended_ = false;
    return inner_->open();
  }
  ExecResult<std::optional<zoq_execution::batch::Batch>> next() override {
    if (first_) return std::exchange(first_, std::nullopt);
    if (ended_) return std::nullopt;
    return inner_->next();
  }
  zoq_execution::physical::ExecStatus close() override { return inner_->close(); }

 private:
  OperatorPtr inner_;
  bool ended_;
  std::optional<zoq_execution::batch::Batch> first_;
  bool opened_ = false;
};

// Opens the operator and reads up to its first row.
SQLResult<std::optional<zoq_execution::batch::Batch>> read_first_batch(zoq_execution::physical::PhysicalOperator& op) {
  if (auto opened = op.open(); !opened) return std::unexpected(exec_to_sql(opened.error()));
  while (true) {
    auto batch = op.next();
    if (!batch) return std::unexpected(exec_to_sql(batch.error()));
    if (!*batch || !(*batch)->rows.empty()) return std::move(*batch);
  }
}

// The columns a LATERAL right side will have when its plan tells them (a subquery with a
// select list of its own, a streamed built-in); none when only a run can tell.
std::optional<std::vector<FromColumn>> static_source_columns(Engine& engine, const pm::SourcePlan& source) {
  if (const auto* sub = std::get_if<pm::SourcePlan::Subquery>(&source.node)) {
    auto names = static_plan_columns(engine, *sub->body);
    if (!names) return std::nullopt;
    for (std::size_t i = 0; i < sub->column_aliases.size() && i < names->size(); ++i) (*names)[i] = sub->column_aliases[i];
    return qualify(sub->alias.value_or(""), *names);
  }
  if (const auto* f = std::get_if<pm::SourcePlan::Function>(&source.node)) {
    if (auto names = static_table_function_columns(f->name, f->alias, f->column_aliases)) {
      return qualify(f->alias.value_or(""), *names);
    }
  }
  return std::nullopt;
}

// ---- joins narrowed through an index ----

// Hands on rows already read from an operator, then the rest of it. The operator was opened by
// the reader; a later open runs it again from the start, as any operator's does.
class ReplayedOperator final : public zoq_execution::physical::PhysicalOperator {
 public:
  ReplayedOperator(OperatorPtr input, std::vector<Row> rows)
      : input_(std::move(input)), schema_(zoq_execution::physical::copy_columns(input_->schema())),
        rows_(std::move(rows)) {}
  ~ReplayedOperator() override {
    if (input_open_) (void)input_->close();
  }

  std::span<const std::string> schema() const override { return schema_; }
  zoq_execution::physical::ExecStatus open() override {
    if (first_open_) {
      first_open_ = false;
      return {};
    }
    rows_.clear();
    next_ = 0;
    auto r = input_->open();
    input_open_ = r.has_value();
    return r;
  }
  ExecResult<std::optional<zoq_execution::batch::Batch>> next() override {
    if (next_ < rows_.size()) {
      const auto end = std::min(rows_.size(), next_ + zoq_execution::scan::kBatchRows);
      std::vector<Row> out(std::make_move_iterator(rows_.begin() + static_cast<std::ptrdiff_t>(next_)),
                           std::make_move_iterator(rows_.begin() + static_cast<std::ptrdiff_t>(end)));
      next_ = end;
      return zoq_execution::batch::Batch{{schema_}, std::move(out)};
    }
    return input_->next();
  }
  zoq_execution::physical::ExecStatus close() override {
    input_open_ = false;
    return input_->close();
  }

 private:
  OperatorPtr input_;
  std::vector<std::string> schema_;
  std::vector<Row> rows_;
  std::size_t next_ = 0;
  bool first_open_ = true;
  bool input_open_ = true;
};

// Reads `side` until more than `max_rows` rows came or it ended. Ended, it becomes a scan of
// the rows read; else it goes on from where the reading stopped. The rows read when it ended.
SQLResult<std::optional<std::vector<Row>>> read_if_small(FromOutput& side, std::size_t max_rows) {
  auto schema = zoq_execution::physical::copy_columns(side.op->schema());
  if (auto r = side.op->open(); !r) return std::unexpected(exec_to_sql(r.error()));
  std::vector<Row> rows;
  for (;;) {
    auto b = side.op->next();
    if (!b) {
      (void)side.op->close();
      return std::unexpected(exec_to_sql(b.error()));
    }
    if (!*b) break;
    for (auto& r : (*b)->rows) rows.push_back(std::move(r));
    if (rows.size() > max_rows) {
      side.op = std::make_unique<ReplayedOperator>(std::move(side.op), std::move(rows));
      return std::optional<std::vector<Row>>{};
    }
  }
  if (auto r = side.op->close(); !r) return std::unexpected(exec_to_sql(r.error()));
  side.op = TableScan::from_rows(std::move(schema), rows);
  return std::optional<std::vector<Row>>(std::move(rows));
}

// The stored table a FROM item reads when it is one: its name and qualifier.
std::optional<std::pair<std::string, std::string>> plain_table(Engine& engine, const pm::SourcePlan& source,
                                                               const CteScope& scope) {
  const auto* t = std::get_if<pm::SourcePlan::Table>(&source.node);
  if (!t || scope.ctes.contains(t->name) || catalog::is_catalog_relation(t->name)) return std::nullopt;
  auto table = engine.try_table(t->name);
  if (!table || !*table) return std::nullopt;
  return std::pair{t->name, t->alias.value_or(t->name)};
}

// An equality join whose `table` side is a stored table with a value index on a join column,
// while the `outer` side turns out small: the table is read only where the index lists the
// outer rows' key values, instead of whole. The join itself is unchanged and still tests every
// pair, so only rows that could not have matched are left out; that is why this is only done
// for a side whose unmatched rows the join drops. True when `table` was rebuilt so narrowed.
SQLResult<bool> narrow_through_index(Engine& engine, const pm::SourcePlan& table_plan, FromOutput& table,
                                     FromOutput& outer, const std::vector<ScalarExpr>& table_keys,
                                     const std::vector<ScalarExpr>& outer_keys, const FromHints* hints,
                                     Params params, CteScope& scope, const EvaluatorPtr& evaluator) {
  using ColumnType = zoq_sql::ast::ColumnType;
  const auto found = plain_table(engine, table_plan, scope);
  if (!found) return false;
  const auto& [name, qualifier] = *found;
  auto indexable = engine.value_indexable_fields(name);
  auto defs = engine.try_describe_table(name);
  if (!indexable || !defs || !*defs) return false;
  // The first key that is a column of the table with an index, of a type whose index compares
  // the way the join does: integers or texts.
  std::optional<std::size_t> key;
  std::string column;
  bool integer = false;
  for (std::size_t i = 0; i < table_keys.size() && !key; ++i) {
    if (const auto* q = std::get_if<ScalarExpr::QualifiedColumn>(&table_keys[i].node); q && q->qualifier == qualifier) {
      column = q->column;
    } else if (const auto* c = std::get_if<ScalarExpr::Column>(&table_keys[i].node)) {
      column = c->name;
    } else {
      continue;
    }
    if (std::find(indexable->begin(), indexable->end(), column) == indexable->end()) continue;
    // The narrowing filter runs on the columns the scan reads.
    if (std::none_of(table.columns.begin(), table.columns.end(),
                     [&](const FromColumn& c) { return c.name == column; })) {
      continue;
    }
    for (const auto& d : **defs) {
      if (d.name != column) continue;
      integer = std::holds_alternative<ColumnType::Integer>(d.ty.node);
      if (integer || std::holds_alternative<ColumnType::Text>(d.ty.node)) key = i;
    }
  }
  if (!key) return false;
  auto doc_count = engine.table_doc_count(name);
  if (!doc_count) return std::unexpected(std::move(doc_count.error()));
  // Reading more than half the table through the index costs more than scanning it.
  const std::uint64_t worth = *doc_count / 2;
  if (worth == 0) return false;
  auto rows = read_if_small(outer, worth);
  if (!rows) return std::unexpected(std::move(rows.error()));
  if (!*rows) return false;

  zoq_core::predicate::ValueSet values;
  for (const auto& row : **rows) {
    auto v = evaluator->evaluate(outer_keys[*key], row);
    // The join evaluates the key again and reports the error itself.
    if (!v) return false;
    if (v->is_null()) continue;  // a NULL key matches nothing
    const auto kind = v->kind();
    if (kind != (integer ? zoq_core::types::value::ValueKind::Int : zoq_core::types::value::ValueKind::Str)) {
      return false;
    }
    values.insert(std::move(*v));
  }
  auto estimate = engine.value_index_cardinality(name, column, zoq_core::predicate::Predicate{
                                                                   zoq_core::predicate::Predicate::InSet{values}});
  if (!estimate) return std::unexpected(std::move(estimate.error()));
  if (!*estimate || **estimate > worth) return false;

  ScalarExpr::InList in;
  in.expr = zoq_execution::scalar::qualified_column(qualifier, column);
  for (const auto& v : values) in.list.push_back(ScalarExpr(ScalarExpr::Literal{v}));
  // No key at all: a list of one NULL keeps no row.
  if (in.list.empty()) in.list.push_back(ScalarExpr(ScalarExpr::Literal{Value::null()}));
  FromHints narrowed = hints ? *hints : FromHints{};
  narrowed.filters[qualifier].push_back(ScalarExpr(std::move(in)));
  auto rebuilt = build_from(engine, table_plan, params, scope, &narrowed);
  if (!rebuilt) return std::unexpected(std::move(rebuilt.error()));
  table = std::move(*rebuilt);
  return true;
}

SQLResult<FromOutput> join_source(Engine& engine, const pm::SourcePlan::Join& j, Params params, CteScope& scope,
                                  const FromHints* hints) {
  // WHERE conditions placed on this join count as part of its ON condition.
  std::optional<ScalarExpr> on = j.on;
  if (hints) {
    if (auto it = hints->join_conditions.find(&j); it != hints->join_conditions.end()) {
      std::vector<ScalarExpr> parts;
      if (on) parts.push_back(std::move(*on));
      parts.insert(parts.end(), it->second.begin(), it->second.end());
      on = combine_filters(std::move(parts));
    }
  }
  // Each side also gets the constant equalities the other side's filters imply through the
  // condition; only onto a side whose unmatched rows the join drops.
  std::optional<FromHints> left_hints, right_hints;
  if (hints) {
    const bool inner = j.kind == JoinKind::Inner || j.kind == JoinKind::Cross;
    if (inner || j.kind == JoinKind::Right) {
      if (auto derived = propagated_join_filters(hints->filters, *j.right, *j.left, on)) {
        left_hints = *hints;
        left_hints->filters = std::move(*derived);
      }
    }
    if (inner || j.kind == JoinKind::Left) {
      if (auto derived = propagated_join_filters(hints->filters, *j.left, *j.right, on)) {
        right_hints = *hints;
        right_hints->filters = std::move(*derived);
      }
    }
  }
  const FromHints* left_view = left_hints ? &*left_hints : hints;
  const FromHints* right_view = right_hints ? &*right_hints : hints;

  auto left = build_from(engine, *j.left, params, scope, left_view);
  if (!left) return std::unexpected(std::move(left.error()));
  auto budget = work_mem_bytes(engine);
  if (!budget) return std::unexpected(std::move(budget.error()));
  auto evaluator = EngineExpressionEvaluator::shared(engine, params, scope);
  const JoinKind kind = j.kind == JoinKind::Cross ? JoinKind::Inner : j.kind;

  // A table function may read the columns left of it, as if written LATERAL.
  const bool lateral = j.lateral || (std::holds_alternative<pm::SourcePlan::Function>(j.right->node) &&
                                     (kind == JoinKind::Inner || kind == JoinKind::Left));
  if (lateral) {
    if (kind == JoinKind::Right || kind == JoinKind::Full) {
      return std::unexpected(SQLError::unsupported("RIGHT or FULL join with a LATERAL item"));
    }
    auto source = std::make_unique<LateralFromSource>(engine, *j.right, on, params, scope, evaluator);
    auto right_columns = static_source_columns(engine, *j.right);
    if (!right_columns) {
      // A host or user function states its columns only when called, so the right side runs
      // for the first left row now: its columns name the output and pad unmatched left rows
      // even when that row, or any other, gets no right row.
      auto first = read_first_batch(*left->op);
      if (!first) return std::unexpected(std::move(first.error()));
      right_columns.emplace();
      if (*first) {
        auto learned = source->learn_columns((*first)->rows.front());
        if (!learned) return std::unexpected(std::move(learned.error()));
        right_columns = std::move(*learned);
      }
      left->op = std::make_unique<ReadAheadOperator>(std::move(left->op), std::move(*first));
    }
    auto columns = left->columns;
    columns.insert(columns.end(), right_columns->begin(), right_columns->end());
    OperatorPtr op = std::make_unique<zoq_execution::lateral_join::LateralJoin>(
        std::move(left->op), std::move(source), kind, null_row(left->columns), null_row(*right_columns));
    return FromOutput{std::move(op), std::move(columns)};
  }

  auto right = build_from(engine, *j.right, params, scope, right_view);
  if (!right) return std::unexpected(std::move(right.error()));
  SideSets sets;
  for (const auto& c : left->columns) {
    sets.left_keys.insert(c.key);
    sets.left_names.insert(c.name);
  }
  for (const auto& c : right->columns) {
    sets.right_keys.insert(c.key);
    sets.right_names.insert(c.name);
  }
  std::vector<ScalarExpr> left_keys, right_keys;
  std::vector<ScalarExpr> residual;
  if (on) {
    std::vector<ScalarExpr> conjuncts;
    split_conjuncts(*on, conjuncts);
    for (auto& c : conjuncts) {
      const auto* eq = std::get_if<ScalarExpr::Binary>(&c.node);
      if (eq && eq->op == zoq_sql::ast::expressions::BinaryOp::Equal) {
        const Side l = side_of(engine, *eq->lhs, sets);
        const Side r = side_of(engine, *eq->rhs, sets);
        if (l == Side::Left && r == Side::Right) {
          left_keys.push_back(ScalarExpr(*eq->lhs));
          right_keys.push_back(ScalarExpr(*eq->rhs));
          continue;
        }
        if (l == Side::Right && r == Side::Left) {
          left_keys.push_back(ScalarExpr(*eq->rhs));
          right_keys.push_back(ScalarExpr(*eq->lhs));
          continue;
        }
      }
      residual.push_back(std::move(c));
    }
  }
  std::optional<ScalarExpr> rest;
  if (residual.size() == 1) {
    rest = ScalarExpr(std::move(residual.front()));
  } else if (!residual.empty()) {
    rest = ScalarExpr(ScalarExpr(ScalarExpr::And{std::move(residual)}));
  }
  auto columns = left->columns;
  columns.insert(columns.end(), right->columns.begin(), right->columns.end());
  auto left_null = null_row(left->columns);
  auto right_null = null_row(right->columns);
  OperatorPtr op;
  if (!left_keys.empty()) {
    bool narrowed = false;
    if (kind == JoinKind::Inner || kind == JoinKind::Left) {
      auto n = narrow_through_index(engine, *j.right, *right, *left, right_keys, left_keys, right_view, params, scope,
                                    evaluator);
      if (!n) return std::unexpected(std::move(n.error()));
      narrowed = *n;
    }
    if (!narrowed && (kind == JoinKind::Inner || kind == JoinKind::Right)) {
      auto n = narrow_through_index(engine, *j.left, *left, *right, left_keys, right_keys, left_view, params, scope,
                                    evaluator);
      if (!n) return std::unexpected(std::move(n.error()));
    }
    op = zoq_execution::join::HashJoin::new_with_work_mem_and_predicate(
        std::move(left->op), std::move(right->op), kind, std::move(left_keys), std::move(right_keys), std::move(rest),
        evaluator, std::move(left_null), std::move(right_null), *budget);
  } else {
    op = zoq_execution::join::NestedLoopJoin::new_with_work_mem(std::move(left->op), std::move(right->op), kind,
                                                                std::move(rest), evaluator, std::move(left_null),
                                                                std::move(right_null), *budget);
  }
  return FromOutput{std::move(op), std::move(columns)};
}

}  // namespace

SQLResult<FromOutput> build_from(Engine& engine, const pm::SourcePlan& source, Params params, CteScope& scope,
                                 const FromHints* hints) {
  return std::visit(
      [&](const auto& s) -> SQLResult<FromOutput> {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, pm::SourcePlan::Table>) {
          return table_source(engine, s, params, scope, hints);
        } else if constexpr (std::is_same_v<T, pm::SourcePlan::Join>) {
          return join_source(engine, s, params, scope, hints);
        } else if constexpr (std::is_same_v<T, pm::SourcePlan::Values>) {
          return filtered(values_source(engine, s, params, scope), s.alias, hints, engine, params, scope);
        } else if constexpr (std::is_same_v<T, pm::SourcePlan::Function>) {
          return filtered(function_source(engine, s, params, scope), s.alias, hints, engine, params, scope);
        } else {
          std::optional<pm::QueryPlan> specialized;
          const auto& run = plan_with_item_filters(engine, *s.body, s.alias, hints, s.column_aliases, specialized);
          auto out = execute_query_plan_output(engine, run, params, scope, true);
          if (!out) return std::unexpected(std::move(out.error()));
          return filtered(output_as_source(std::move(*out), s.alias.value_or(""), s.column_aliases), s.alias, hints,
                          engine, params, scope);
        }
      },
      source.node);
}

}  // namespace zoq_engine::sql::select
