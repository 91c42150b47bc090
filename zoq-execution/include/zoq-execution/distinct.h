// DISTINCT and the exact key sets behind every duplicate test of the engine. encode_key gives
// values that the engine's value equality treats as equal one byte encoding (true, 1, 1.0 and
// 1.00 alike); SeenKeySet holds such keys in memory up to a byte budget and then, whole, in 64
// bucket files of a private temporary directory.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>

#include "zoq-execution/relational/evaluator.h"
#include "zoq-execution/spill/file_io.h"

namespace zoq_execution::distinct {

using batch::Row;
using batch::Value;
using physical::ExecResult;
using physical::ExecStatus;

// Byte strings; lengths and counts inside are big-endian.
using Key = std::string;

void encode_value(Key& out, const Value& v);
ExecResult<Key> encode_key(std::span<const Value> values);
// The row's values at the columns, NULL where the row lacks one.
ExecResult<Key> row_key(const Row& row, std::span<const std::string> columns);
// FNV-1a of the key, low six bits.
unsigned bucket_of(std::string_view key);

class DiskKeySet {
 public:
  static ExecResult<std::unique_ptr<DiskKeySet>> create();
  ExecResult<bool> insert(const Key& key);
  ExecResult<bool> contains(const Key& key);

 private:
  explicit DiskKeySet(std::unique_ptr<io::TempDirectory> dir) : dir_(std::move(dir)) {}
  ExecResult<bool> scan_bucket(int fd, const Key& key);
  std::unique_ptr<io::TempDirectory> dir_;
  std::map<unsigned, io::Fd> buckets_;
};

class SeenKeySet {
 public:
  explicit SeenKeySet(std::uint64_t budget) : budget_(budget) {}
  // Whether the key was new.
  ExecResult<bool> insert(Key key);
  ExecResult<bool> contains(const Key& key);
  bool on_disk() const { return disk_ != nullptr; }

 private:
  std::set<Key> memory_;
  std::uint64_t memory_bytes_ = 0;
  std::uint64_t budget_;
  std::unique_ptr<DiskKeySet> disk_;
};

class ExactRowSet {
 public:
  explicit ExactRowSet(std::uint64_t budget) : seen_(budget) {}
  ExecResult<bool> insert_row(const Row& row, std::span<const std::string> columns);
  ExecResult<bool> contains_row(const Row& row, std::span<const std::string> columns);

 private:
  SeenKeySet seen_;
};

class Distinct final : public physical::PhysicalOperator {
 public:
  static std::unique_ptr<Distinct> all_with_work_mem(physical::OperatorPtr child, std::uint64_t work_mem);
  static std::unique_ptr<Distinct> on_with_work_mem(physical::OperatorPtr child, std::vector<scalar::ScalarExpr> on,
                                                    relational::evaluator::EvaluatorPtr evaluator, std::uint64_t work_mem);
  std::span<const std::string> schema() const override { return schema_; }
  ExecStatus open() override;
  ExecResult<std::optional<batch::Batch>> next() override;
  ExecStatus close() override;
  void reset_seen() { seen_ = SeenKeySet(work_mem_); }
  bool spilled() const { return seen_.on_disk(); }

 private:
  Distinct(physical::OperatorPtr child, std::uint64_t work_mem)
      : schema_(physical::copy_columns(child->schema())), child_(std::move(child)), work_mem_(work_mem), seen_(work_mem) {}
  std::vector<std::string> schema_;
  std::optional<std::vector<scalar::ScalarExpr>> on_;
  relational::evaluator::EvaluatorPtr evaluator_;
  physical::OperatorPtr child_;
  std::uint64_t work_mem_;
  SeenKeySet seen_;
};

}  // namespace zoq_execution::distinct
