// The window operator: adds window-function columns to its input. It consumes the whole input
// in open and replays the finished rows from next. With a WindowExecutor the engine's own
// window code does the work; without one the operator computes its built-in functions itself:
// it sorts by partition and order keys, keeps each partition in an on-disk IndexedSpill and
// computes every value per partition, so partitions of any size stay within work_mem.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "zoq-execution/relational/sort.h"
#include "zoq-execution/spill.h"
#include "zoq-execution/spill/indexed.h"

namespace zoq_execution::relational::window {

using batch::Row;
using batch::Value;
using physical::ExecResult;
using physical::ExecStatus;

struct WindowSpec {
  std::vector<scalar::ScalarExpr> partition_by;
  std::vector<sort::SortKey> order_by;
};

struct RowNumber {};
struct Rank {};
struct DenseRank {};
struct Lag {
  std::int64_t offset = 1;
  scalar::ScalarExpr expr;
};
struct Lead {
  std::int64_t offset = 1;
  scalar::ScalarExpr expr;
};
struct NTile {
  std::int64_t buckets = 1;
};
// The aggregates cover the window frame PostgreSQL gives a call without a frame clause: the
// whole partition without ORDER BY keys, otherwise the partition start through the current
// row's last peer.
struct Sum {
  scalar::ScalarExpr expr;
};
struct Count {
  std::optional<scalar::ScalarExpr> expr;
};
struct Avg {
  scalar::ScalarExpr expr;
};
struct Min {
  scalar::ScalarExpr expr;
};
struct Max {
  scalar::ScalarExpr expr;
};
using WindowKind = std::variant<RowNumber, Rank, DenseRank, Lag, Lead, NTile, Sum, Count, Avg, Min, Max>;

class WindowExecutor {
 public:
  virtual ~WindowExecutor() = default;
  virtual ExecStatus consume(batch::Batch batch) = 0;
  // Called once after the last consume: every output batch in output order.
  virtual ExecResult<spill::SpillBuffer> finish() = 0;
};

// The 1-based NTILE bucket of row i of a partition of n rows.
ExecResult<std::int64_t> ntile_bucket(std::int64_t buckets, std::uint64_t n, std::uint64_t i);

// A plain record that the builder fills in.
class Window final : public physical::PhysicalOperator {
 public:
  WindowSpec spec;
  std::vector<std::pair<std::string, WindowKind>> functions;
  // The statement's parameters, seen by partition, order and argument expressions.
  std::vector<evaluator::SQLParam> params;
  std::vector<std::string> output_schema;
  physical::OperatorPtr input;
  std::unique_ptr<WindowExecutor> executor;
  std::uint64_t work_mem = 0;

  std::span<const std::string> schema() const override { return output_schema; }
  ExecStatus open() override;
  ExecResult<std::optional<batch::Batch>> next() override;
  ExecStatus close() override;

 private:
  ExecResult<spill::SpillBuffer> run_builtin();
  ExecStatus emit_partition(evaluator::ExpressionEvaluator& evaluator, spill::IndexedSpill& store,
                            spill::SpillBuffer& output);

  std::optional<spill::SpillDrain> output_;
};

}  // namespace zoq_execution::relational::window
