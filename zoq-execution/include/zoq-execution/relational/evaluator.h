// How operators evaluate expressions on rows. Operators never look inside an expression beyond
// two shapes they must recognise (the `*` of a SELECT list and a plain column reference); all
// evaluation goes through an ExpressionEvaluator shared by the operators of one tree.
//
// The bound scalar expression of the SQL layer plugs in by subclassing OperatorExpr (answering
// is_star/column_name from its own kind) and by an evaluator that recovers it from the
// OperatorExpr it is handed and runs the scalar evaluation with the statement's parameters.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "zoq-execution/physical.h"
#include "zoq-sql/error.h"

namespace zoq_execution::relational::evaluator {

using batch::Row;
using batch::Value;
using physical::ExecResult;
using zoq_sql::error::SQLResult;

class OperatorExpr {
 public:
  virtual ~OperatorExpr() = default;
  // The `*` of a SELECT list; never evaluated.
  virtual bool is_star() const { return false; }
  // The column name when the expression is a plain (unqualified) column reference.
  virtual const std::string* column_name() const { return nullptr; }
};

using Expr = std::shared_ptr<const OperatorExpr>;

class StarExpr final : public OperatorExpr {
 public:
  bool is_star() const override { return true; }
};

class ColumnExpr final : public OperatorExpr {
 public:
  explicit ColumnExpr(std::string name) : name_(std::move(name)) {}
  const std::string* column_name() const override { return &name_; }

 private:
  std::string name_;
};

// An expression given as a function of the row.
class ComputedExpr final : public OperatorExpr {
 public:
  using Fn = std::function<SQLResult<Value>(const Row&)>;
  explicit ComputedExpr(Fn fn) : fn_(std::move(fn)) {}
  SQLResult<Value> operator()(const Row& row) const { return fn_(row); }

 private:
  Fn fn_;
};

Expr star();
Expr column(std::string name);
Expr computed(ComputedExpr::Fn fn);

class ExpressionEvaluator {
 public:
  virtual ~ExpressionEvaluator() = default;
  virtual ExecResult<Value> evaluate(const OperatorExpr& expr, const Row& row) = 0;
  // The columns a `*` in a SELECT list stands for.
  virtual ExecResult<Row> project_star(const Row& row) = 0;
};

using EvaluatorPtr = std::shared_ptr<ExpressionEvaluator>;

// The engine-free evaluator: column references read the row (NULL when absent), computed
// expressions run their function; an SQLError becomes ExecError::Sql. `*` projects the whole row.
class DefaultExpressionEvaluator final : public ExpressionEvaluator {
 public:
  ExecResult<Value> evaluate(const OperatorExpr& expr, const Row& row) override;
  ExecResult<Row> project_star(const Row& row) override { return row; }
  static EvaluatorPtr shared() { return std::make_shared<DefaultExpressionEvaluator>(); }
};

// The SQL truth of a value: NULL, false, zero numbers, the empty string and a zero decimal are
// false; every other value (NaN included) is true.
bool truthy(const Value& v);

}  // namespace zoq_execution::relational::evaluator
