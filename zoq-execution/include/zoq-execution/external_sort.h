// The engine's sort operator. It drains its child in open, cuts the rows into sorted runs
// within work_mem (measured in encoded spill bytes), spills runs beyond the first, and merges
// them sixteen at a time. Ties keep input order; an optional top-n bound keeps only the first
// rows of every run and merge.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "zoq-execution/relational/sort.h"
#include "zoq-execution/spill.h"

namespace zoq_execution::external_sort {

using physical::ExecResult;
using physical::ExecStatus;
using relational::sort::SortKey;

inline constexpr std::size_t kMergeFanIn = 16;
// Every spilled run holds an open file, so once this many are open while the input is still
// being read, they are merged down a level before more are cut.
inline constexpr std::size_t kMaxOpenRuns = 1024;

struct DecoratedRow {
  std::vector<batch::Value> keys;
  std::uint64_t sequence = 0;
  batch::Row row;
};

// "__zoq_external_sort_keys", "__zoq_external_sort_sequence", "__zoq_external_sort_row".
const std::vector<std::string>& run_schema();
batch::Row encode_record(DecoratedRow row);
ExecResult<DecoratedRow> decode_record(batch::Row record, std::size_t key_count);

class ExternalSort final : public physical::PhysicalOperator {
 public:
  ExternalSort(physical::OperatorPtr input, std::vector<SortKey> keys, relational::evaluator::EvaluatorPtr evaluator,
               std::optional<std::uint64_t> limit, std::uint64_t work_mem);

  std::span<const std::string> schema() const override { return schema_; }
  std::span<const physical::PhysicalOrder> output_ordering() const override { return ordering_; }
  ExecStatus open() override;
  ExecResult<std::optional<batch::Batch>> next() override;
  ExecStatus close() override;

  // Merge passes made by the last open (0 when one run or none was built).
  std::uint64_t merge_passes() const { return merge_passes_; }
  std::size_t initial_runs() const { return initial_runs_; }

 private:
  using Run = spill::SpillBuffer;
  ExecStatus sort_input();
  ExecResult<std::optional<Run>> finish_run(std::vector<batch::Row>& pending, bool spill);
  ExecStatus collapse_runs(std::vector<Run>& runs);
  ExecStatus merge_pass(std::vector<Run>& runs);
  ExecResult<Run> merge_group(std::vector<Run> group);
  bool run_less(const DecoratedRow& a, const DecoratedRow& b) const;

  std::optional<std::uint64_t> limit_;
  std::vector<SortKey> keys_;
  std::vector<std::string> schema_;
  std::vector<physical::PhysicalOrder> ordering_;
  physical::OperatorPtr input_;
  relational::evaluator::EvaluatorPtr evaluator_;
  std::uint64_t work_mem_;
  std::optional<spill::SpillRows> output_;
  std::uint64_t merge_passes_ = 0;
  std::size_t initial_runs_ = 0;
};

}  // namespace zoq_execution::external_sort
