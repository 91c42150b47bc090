// A foreign table as a FROM item: the simple conjuncts its qualifier's filters hold become
// predicates the wrapper may apply at the source, the wrapper's rows stream in under the
// item's qualified keys, and the filters are applied again to every streamed row. A wrapper
// may therefore answer a predicate loosely; it only never drops a row that satisfies it.
#include <fmt/format.h>

#include "query_roads.h"
#include "zoq-execution/scan.h"

namespace zoq_engine::sql::select {

namespace {

using engine_fdw::FDWPredicate;
using engine_fdw::PredicateOp;
using zoq_execution::physical::ExecResult;
using zoq_sql::ast::expressions::BinaryOp;

std::optional<std::string> column_operand(const ScalarExpr& e) {
  if (const auto* c = std::get_if<ScalarExpr::Column>(&e.node)) return c->name;
  if (const auto* q = std::get_if<ScalarExpr::QualifiedColumn>(&e.node)) return q->column;
  return std::nullopt;
}

// Whether an expression can be evaluated once without a row: no column, no subquery, no
// volatile call.
bool rowless(Engine& engine, const ScalarExpr& e) {
  std::set<std::string, std::less<>> columns;
  if (!zoq_execution::scalar::collect_columns(e, columns) || !columns.empty()) return false;
  return !expr_contains_subquery(e) && !expr_contains_volatile_function(engine, e);
}

std::optional<Value> value_operand(Engine& engine, const ScalarExpr& e, Params params, CteScope& scope) {
  if (!rowless(engine, e)) return std::nullopt;
  auto v = eval_without_row(engine, e, params, scope);
  if (!v) return std::nullopt;
  return std::move(*v);
}

std::optional<FDWPredicate> like_predicate(Engine& engine, const ScalarExpr& e, bool negated, Params params,
                                           CteScope& scope) {
  const auto* f = std::get_if<ScalarExpr::Func>(&e.node);
  if (!f || f->args.size() != 2) return std::nullopt;
  std::string name = f->name;
  for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (name != "like" && name != "ilike") return std::nullopt;
  auto column = column_operand(f->args[0]);
  if (!column) return std::nullopt;
  auto pattern = value_operand(engine, f->args[1], params, scope);
  if (!pattern) return std::nullopt;
  const PredicateOp op = name == "like" ? (negated ? PredicateOp::NotLike : PredicateOp::Like)
                                        : (negated ? PredicateOp::NotILike : PredicateOp::ILike);
  return FDWPredicate{*column, op, std::move(*pattern)};
}

std::optional<FDWPredicate> fdw_predicate(Engine& engine, const ScalarExpr& e, Params params, CteScope& scope) {
  if (const auto* b = std::get_if<ScalarExpr::Binary>(&e.node)) {
    static const std::map<BinaryOp, std::pair<PredicateOp, PredicateOp>> kOps = {
        {BinaryOp::Equal, {PredicateOp::Eq, PredicateOp::Eq}},
        {BinaryOp::NotEqual, {PredicateOp::NotEq, PredicateOp::NotEq}},
        {BinaryOp::Less, {PredicateOp::Lt, PredicateOp::Gt}},
        {BinaryOp::LessEqual, {PredicateOp::LtEq, PredicateOp::GtEq}},
        {BinaryOp::Greater, {PredicateOp::Gt, PredicateOp::Lt}},
        {BinaryOp::GreaterEqual, {PredicateOp::GtEq, PredicateOp::LtEq}}};
    auto op = kOps.find(b->op);
    if (op == kOps.end()) return std::nullopt;
    if (auto column = column_operand(*b->lhs)) {
      auto v = value_operand(engine, *b->rhs, params, scope);
      if (!v) return std::nullopt;
      return FDWPredicate{*column, op->second.first, std::move(*v)};
    }
    if (auto column = column_operand(*b->rhs)) {
      auto v = value_operand(engine, *b->lhs, params, scope);
      if (!v) return std::nullopt;
      return FDWPredicate{*column, op->second.second, std::move(*v)};
    }
    return std::nullopt;
  }
  if (const auto* n = std::get_if<ScalarExpr::IsNull>(&e.node)) {
    auto column = column_operand(*n->expr);
    if (!column) return std::nullopt;
    return FDWPredicate{*column, n->negated ? PredicateOp::NotEq : PredicateOp::Eq, Value::null()};
  }
  if (const auto* in = std::get_if<ScalarExpr::InList>(&e.node); in && !in->negated) {
    auto column = column_operand(*in->expr);
    if (!column) return std::nullopt;
    Value::List items;
    for (const auto& item : in->list) {
      auto v = value_operand(engine, item, params, scope);
      if (!v) return std::nullopt;
      items.push_back(std::move(*v));
    }
    return FDWPredicate{*column, PredicateOp::In, Value::list(std::move(items))};
  }
  if (const auto* n = std::get_if<ScalarExpr::Not>(&e.node)) return like_predicate(engine, *n->expr, true, params, scope);
  return like_predicate(engine, e, false, params, scope);
}

class ForeignRowSource final : public zoq_execution::scan::RowSource {
 public:
  ForeignRowSource(std::unique_ptr<engine_fdw::ForeignRowStream> stream, std::vector<std::string> columns,
                   std::vector<std::string> keys)
      : stream_(std::move(stream)), columns_(std::move(columns)), keys_(std::move(keys)) {}

  std::span<const std::string> schema() const override { return keys_; }

  ExecResult<std::optional<Row>> next_row() override {
    auto item = stream_->next();
    if (!item) return std::optional<Row>{};
    if (!*item) return std::unexpected(ExecError::sql(SQLError::unsupported(item->error())));
    Row row;
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      auto it = (*item)->find(columns_[i]);
      row.emplace(keys_[i], it == (*item)->end() ? Value::null() : std::move(it->second));
    }
    return std::optional<Row>(std::move(row));
  }

  ExecResult<std::vector<Row>> next_batch(std::size_t max_rows) override {
    std::vector<Row> rows;
    while (rows.size() < max_rows) {
      auto row = next_row();
      if (!row) {
        // The rows ahead of a failing item reach the consumer first.
        if (rows.empty()) return std::unexpected(row.error());
        pending_error_ = row.error();
        break;
      }
      if (!*row) break;
      rows.push_back(std::move(**row));
    }
    if (rows.empty() && pending_error_) {
      auto e = std::move(*pending_error_);
      pending_error_.reset();
      return std::unexpected(std::move(e));
    }
    return rows;
  }

 private:
  std::unique_ptr<engine_fdw::ForeignRowStream> stream_;
  std::vector<std::string> columns_;
  std::vector<std::string> keys_;
  std::optional<ExecError> pending_error_;
};

}  // namespace

std::vector<engine_fdw::FDWPredicate> collect_fdw_predicates(Engine& engine, const std::vector<ScalarExpr>& filters,
                                                             Params params, CteScope& scope) {
  std::vector<ScalarExpr> conjuncts;
  for (const auto& f : filters) flatten_and_filter_parts(f, conjuncts);
  std::vector<FDWPredicate> out;
  for (const auto& c : conjuncts) {
    if (auto p = fdw_predicate(engine, c, params, scope)) out.push_back(std::move(*p));
  }
  return out;
}

std::optional<SQLResult<FromOutput>> foreign_table_source(Engine& engine, const std::string& name,
                                                          const std::string& qualifier, const FromHints* hints,
                                                          Params params, CteScope& scope) {
  auto found = engine.foreign_table(name);
  if (!found) return SQLResult<FromOutput>(std::unexpected(SQLError::unsupported(found.error())));
  if (!*found) return std::nullopt;
  std::vector<FDWPredicate> predicates;
  if (hints) {
    if (auto it = hints->filters.find(qualifier); it != hints->filters.end()) {
      predicates = collect_fdw_predicates(engine, it->second, params, scope);
    }
  }
  auto stream = engine.scan_foreign_table_stream(name, std::nullopt, std::move(predicates), std::nullopt);
  if (!stream) return SQLResult<FromOutput>(std::unexpected(SQLError::unsupported(stream.error())));
  auto names = engine.foreign_table_columns(name);
  if (!names) return SQLResult<FromOutput>(std::unexpected(SQLError::unsupported(names.error())));
  std::vector<FromColumn> columns;
  std::vector<std::string> keys;
  for (const auto& n : *names) {
    keys.push_back(qualifier + "." + n);
    columns.push_back(FromColumn{keys.back(), qualifier, n});
  }
  auto source = std::make_unique<ForeignRowSource>(std::move(*stream), *names, std::move(keys));
  OperatorPtr op = std::make_unique<zoq_execution::scan::TableScan>(std::move(source));
  op = attach_qualifier_filter(std::move(op), qualifier, hints, engine, params, scope);
  return SQLResult<FromOutput>(FromOutput{std::move(op), std::move(columns)});
}

}  // namespace zoq_engine::sql::select
