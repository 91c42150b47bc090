// Projected aggregate input: grouping keys and aggregate arguments compiled, once per set,
// into reads of input slots and small integer programs, so that a source pushing rows in place
// (a RowLookup answering by slot) feeds the accumulators without a row map per row. Whatever
// does not compile is evaluated by the general scalar evaluator, so results equal those of the
// row path.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "zoq-engine/sql/aggregates/accumulator.h"
#include "zoq-execution/scalar/eval_scalar.h"
#include "zoq-execution/scalar/scalar_expr.h"

namespace zoq_engine::sql::aggregates::projected_input {

using accumulator::AggregateAccumulator;
using zoq_execution::scalar::ScalarEvalContext;
using zoq_execution::scalar::ScalarExpr;
using zoq_sql::expr::RowLookup;

// The slot a row map holding `names` as its keys answers an unqualified column from: the exact
// key, else the smallest key whose text after its last dot is the name.
std::optional<std::size_t> unqualified_slot(std::span<const std::string> names, std::string_view name);
// The slot of a qualified column by the same rules: the exact key; on a miss the bare column,
// unless some key names the column under a qualifier.
std::optional<std::size_t> qualified_slot(std::span<const std::string> names, std::string_view qualifier,
                                          std::string_view column, std::string_view key);
// The slot a column expression reads; nothing for any other expression or a column the input
// does not have.
std::optional<std::size_t> column_slot(const ScalarExpr& expr, std::span<const std::string> names);

// One input row held as values by slot, named by the input columns (which must outlive it).
class SlotRowLookup final : public RowLookup {
 public:
  SlotRowLookup(std::span<const std::string> names, std::span<const Value> values) : names_(names), values_(values) {}
  const Value* column(std::string_view name) const override;
  const Value* qualified_column(std::string_view qualifier, std::string_view column,
                                std::string_view key) const override;
  const Value* positional_column(std::size_t index) const override {
    return index < values_.size() ? &values_[index] : nullptr;
  }
  const zoq_sql::expr::RowMap* result_row() const override { return nullptr; }

 private:
  std::span<const std::string> names_;
  std::span<const Value> values_;
};

// The row a RowLookup holds, as a row map keyed by the input columns (slots without a value
// are left out, as a row map without the key).
zoq_sql::expr::RowMap row_map_of(const RowLookup& row, std::span<const std::string> names);

struct ProjectedGroupColumn {
  std::size_t slot = 0;
  // One column per grouping expression, or nothing as soon as one is not an input column.
  static std::optional<std::vector<ProjectedGroupColumn>> compile(std::span<const ScalarExpr> group_by,
                                                                  std::span<const std::string> names);
};

namespace integer {

// An entry of the evaluation stack: an integer, NULL, or a value that is no integer (the
// expression then goes to the general evaluator).
struct IntegerEntry {
  enum class State : std::uint8_t { Integer, Null, NotInteger };
  State state = State::NotInteger;
  std::int64_t value = 0;
};

inline constexpr std::size_t kMaxStackDepth = 16;

// A postfix program over input slots, integer constants and NULL with + - * /.
struct ProjectedIntegerExpression {
  enum class Op : std::uint8_t { PushNull, PushConstant, PushSlot, Add, Subtract, Multiply, Divide };
  struct Step {
    Op op = Op::PushNull;
    std::int64_t operand = 0;  // the constant or the slot
  };
  std::vector<Step> steps;

  static std::optional<ProjectedIntegerExpression> compile(const ScalarExpr& expr, std::span<const std::string> names);
  SQLResult<IntegerEntry> evaluate(const RowLookup& row) const;
};

// Appends the program of `expr` to `out`, tracking the stack depth; false when it does not compile.
bool emit_integer_expression(const ScalarExpr& expr, std::span<const std::string> names,
                             ProjectedIntegerExpression& out, std::size_t& depth, std::size_t& max_depth);

}  // namespace integer

struct ProjectedAggregatePlan {
  struct General {};
  struct CountStar {};
  struct InputSlot {
    std::size_t slot = 0;
  };
  struct IntegerExpression {
    ScalarExpr argument;
    integer::ProjectedIntegerExpression program;
  };
  std::variant<General, CountStar, InputSlot, IntegerExpression> node;
};

ProjectedAggregatePlan compile_plan(const AggregateEngine& engine, const ScalarExpr& call,
                                    std::span<const std::string> names);

struct ProjectedAggregatePlans {
  std::vector<ProjectedAggregatePlan> plans;
  bool all_direct = true;

  static ProjectedAggregatePlans compile(const AggregateEngine& engine, std::span<const ScalarExpr> calls,
                                         std::span<const std::string> names);
  // Feeds the row to accumulator i by plan i; no plan may be General. `ctx` reads the same row
  // and serves integer programs that meet a value that is no integer.
  SQLResult<void> observe_direct(std::span<AggregateAccumulator> accumulators, const RowLookup& row,
                                 const ScalarEvalContext& ctx) const;
  // As observe_direct; General plans observe their call (FILTER included) in `ctx`.
  SQLResult<void> observe(std::span<AggregateAccumulator> accumulators, std::span<const ScalarExpr> calls,
                          const RowLookup& row, const ScalarEvalContext& ctx) const;
};

}  // namespace zoq_engine::sql::aggregates::projected_input

namespace zoq_engine::sql::aggregates::projected {

using projected_input::ProjectedGroupColumn;

inline constexpr std::uint64_t kFingerprintSeed = 0xcbf29ce484222325ULL;

// The row's grouping key: the value at each group column's slot, NULL where the row has none.
std::vector<Value> group_key(std::span<const ProjectedGroupColumn> columns, const zoq_sql::expr::RowLookup& row);
// Folds one value into a running key fingerprint. Cheap and coarse (numbers all fold alike):
// it only narrows a search that compares the values themselves.
std::uint64_t fingerprint_value(std::uint64_t h, const Value& v);
std::uint64_t row_fingerprint(std::span<const ProjectedGroupColumn> columns, const zoq_sql::expr::RowLookup& row);

}  // namespace zoq_engine::sql::aggregates::projected
