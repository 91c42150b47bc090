#include "zoq-execution/join/join.h"

#include <algorithm>
#include <limits>
#include <unordered_map>

#include <fmt/format.h>

#include "zoq-execution/distinct.h"
#include "zoq-execution/join/spill_files.h"
#include "zoq-execution/spill/format.h"
#include "zoq-execution/spill/indexed.h"
#include "zoq-sql/expr/binary.h"

namespace zoq_execution::join {

using physical::exec_fail;
using zoq_sql::expr::binary::truthy;

std::vector<std::string> output_schema(std::span<const std::string> left, std::span<const std::string> right,
                                       const Row& left_null_row, const Row& right_null_row) {
  std::vector<std::string> out;
  auto add = [&](const std::string& name) {
    if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
  };
  for (const auto& n : left) add(n);
  for (const auto& n : right) add(n);
  for (const auto& [n, v] : left_null_row) add(n);
  for (const auto& [n, v] : right_null_row) add(n);
  return out;
}

Row merge_rows(const Row& a, const Row& b) {
  Row out = a;
  for (const auto& [k, v] : b) out.insert_or_assign(k, v);
  return out;
}

ExecStatus push_output_row(spill::SpillBuffer& buffer, std::vector<Row>& pending, std::span<const std::string> schema,
                           Row row) {
  pending.push_back(std::move(row));
  if (pending.size() < kJoinBatchRows) return {};
  batch::Batch b{{physical::copy_columns(schema)}, std::move(pending)};
  pending = {};
  pending.reserve(kJoinBatchRows);
  if (auto r = buffer.push(std::move(b)); !r) return std::unexpected(r.error());
  return {};
}

namespace {

// The emitted rows of one open, in emission order.
struct OutputCollector {
  OutputCollector(std::uint64_t budget, std::span<const std::string> schema) : buffer(budget), schema(schema) {
    pending.reserve(kJoinBatchRows);
  }
  ExecStatus emit(Row row) { return push_output_row(buffer, pending, schema, std::move(row)); }
  ExecResult<spill::SpillBuffer> finish() {
    if (!pending.empty()) {
      if (auto r = buffer.push(batch::Batch{{physical::copy_columns(schema)}, std::move(pending)}); !r)
        return std::unexpected(r.error());
    }
    return std::move(buffer);
  }
  spill::SpillBuffer buffer;
  std::vector<Row> pending;
  std::span<const std::string> schema;
};

// The build side's rows by position: in memory while their encoded size stays within the
// budget, the rest in an on-disk IndexedSpill. A row read back from memory costs neither a
// system call nor decoding, which is what every candidate pair of a join does.
class BuildRows {
 public:
  BuildRows(std::span<const std::string> schema, std::uint64_t budget) : schema_(schema), budget_(budget) {}

  ExecStatus push(const Row& row) {
    if (!disk_) {
      auto s = spill::format::binary::encode::encoded_rows_size(schema_, std::span<const Row>(&row, 1), 1);
      if (!s) return std::unexpected(s.error());
      if (memory_bytes_ <= budget_ && *s <= budget_ - memory_bytes_) {
        memory_.push_back(row);
        memory_bytes_ += *s;
        return {};
      }
      auto created = spill::IndexedSpill::create();
      if (!created) return std::unexpected(created.error());
      disk_.emplace(std::move(*created));
    }
    return disk_->push(row);
  }

  // The row at `i`; valid until the next call.
  ExecResult<const Row*> get(std::uint64_t i) {
    if (i < memory_.size()) return &memory_[i];
    if (!disk_) return exec_fail(fmt::format("join build row {} is outside 0..{}", i, rows()));
    auto r = disk_->get(i - memory_.size());
    if (!r) return std::unexpected(r.error());
    scratch_ = std::move(*r);
    return &scratch_;
  }

  std::uint64_t rows() const { return memory_.size() + (disk_ ? disk_->rows() : 0); }

 private:
  std::span<const std::string> schema_;
  std::uint64_t budget_;
  std::uint64_t memory_bytes_ = 0;
  std::vector<Row> memory_;
  std::optional<spill::IndexedSpill> disk_;
  Row scratch_;
};

// Reads the whole right input into the store, calling `on_row` with each row and its position
// before it is appended.
template <class OnRow>
ExecStatus build_store(physical::PhysicalOperator& right, BuildRows& store, OnRow on_row) {
  if (auto o = right.open(); !o) return o;
  for (;;) {
    auto b = right.next();
    if (!b) return std::unexpected(b.error());
    if (!*b) return {};
    for (auto& row : (*b)->rows) {
      if (auto r = on_row(row, store.rows()); !r) return r;
      if (auto r = store.push(row); !r) return r;
    }
  }
}

// Emits merge(left_null_row, R) for every unmarked build row, in build order.
ExecStatus emit_unmatched_right(BuildRows& store, MatchFlags& flags, const Row& left_null_row,
                                OutputCollector& out) {
  for (std::uint64_t i = 0; i < store.rows(); ++i) {
    auto marked = flags.is_marked(i);
    if (!marked) return std::unexpected(marked.error());
    if (*marked) continue;
    auto r = store.get(i);
    if (!r) return std::unexpected(r.error());
    if (auto e = out.emit(merge_rows(left_null_row, **r)); !e) return e;
  }
  return {};
}

// Runs `on_left` for every left row in input order.
template <class OnLeft>
ExecStatus for_each_left(physical::PhysicalOperator& left, OnLeft on_left) {
  if (auto o = left.open(); !o) return o;
  for (;;) {
    auto b = left.next();
    if (!b) return std::unexpected(b.error());
    if (!*b) return {};
    for (const auto& row : (*b)->rows)
      if (auto r = on_left(row); !r) return r;
  }
}

// Which build rows found a partner, kept only for the joins that emit the others afterwards.
ExecResult<std::unique_ptr<MatchFlags>> match_flags(JoinKind kind, std::uint64_t rows) {
  if (!emits_unmatched_right(kind)) return std::unique_ptr<MatchFlags>();
  auto flags = MatchFlags::create(rows);
  if (!flags) return std::unexpected(flags.error());
  return std::make_unique<MatchFlags>(std::move(*flags));
}

// One candidate pair: merged, tested, emitted and marked when it passes.
ExecStatus try_pair(const Row& l, std::uint64_t p, BuildRows& store, const std::optional<ScalarExpr>& condition,
                    relational::evaluator::ExpressionEvaluator& evaluator, MatchFlags* flags, OutputCollector& out,
                    bool& matched) {
  auto r = store.get(p);
  if (!r) return std::unexpected(r.error());
  Row m = merge_rows(l, **r);
  if (condition) {
    auto v = evaluator.evaluate(*condition, m);
    if (!v) return std::unexpected(v.error());
    if (!truthy(*v)) return {};
  }
  if (auto e = out.emit(std::move(m)); !e) return e;
  if (flags)
    if (auto e = flags->mark(p); !e) return e;
  matched = true;
  return {};
}

ExecResult<std::optional<batch::Batch>> next_from(std::optional<spill::SpillDrain>& output) {
  if (!output) return std::nullopt;
  return output->next();
}

ExecStatus close_inputs(physical::PhysicalOperator& left, physical::PhysicalOperator& right, std::string_view context) {
  auto l = left.close();
  auto r = right.close();
  return physical::with_cleanup<void>(std::move(l), r, context);
}

}  // namespace

// ---- NestedLoopJoin ----

std::unique_ptr<NestedLoopJoin> NestedLoopJoin::new_with_work_mem(physical::OperatorPtr left, physical::OperatorPtr right,
                                                                  JoinKind kind, std::optional<ScalarExpr> predicate,
                                                                  EvaluatorPtr evaluator, Row left_null_row,
                                                                  Row right_null_row, std::uint64_t work_mem) {
  std::unique_ptr<NestedLoopJoin> j(new NestedLoopJoin());
  j->schema_ = output_schema(left->schema(), right->schema(), left_null_row, right_null_row);
  j->left_ = std::move(left);
  j->right_ = std::move(right);
  j->kind_ = kind;
  j->predicate_ = std::move(predicate);
  j->evaluator_ = std::move(evaluator);
  j->left_null_row_ = std::move(left_null_row);
  j->right_null_row_ = std::move(right_null_row);
  j->work_mem_ = work_mem;
  return j;
}

ExecResult<spill::SpillBuffer> NestedLoopJoin::run() {
  OutputCollector out(std::max<std::uint64_t>(work_mem_, 1), schema_);
  BuildRows store(right_->schema(), work_mem_);
  if (auto r = build_store(*right_, store, [](const Row&, std::uint64_t) -> ExecStatus { return {}; }); !r)
    return std::unexpected(r.error());
  auto flags = match_flags(kind_, store.rows());
  if (!flags) return std::unexpected(flags.error());
  auto per_left = [&](const Row& l) -> ExecStatus {
    bool matched = false;
    for (std::uint64_t i = 0; i < store.rows(); ++i)
      if (auto r = try_pair(l, i, store, predicate_, *evaluator_, flags->get(), out, matched); !r) return r;
    if (!matched && pads_unmatched_left(kind_)) return out.emit(merge_rows(l, right_null_row_));
    return {};
  };
  if (auto r = for_each_left(*left_, per_left); !r) return std::unexpected(r.error());
  if (emits_unmatched_right(kind_))
    if (auto r = emit_unmatched_right(store, **flags, left_null_row_, out); !r) return std::unexpected(r.error());
  return out.finish();
}

ExecStatus NestedLoopJoin::open() {
  output_.reset();
  auto buffer = run();
  if (!buffer) return std::unexpected(buffer.error());
  auto drain = buffer->drain();
  if (!drain) return std::unexpected(drain.error());
  output_ = std::move(*drain);
  return {};
}

ExecResult<std::optional<batch::Batch>> NestedLoopJoin::next() { return next_from(output_); }

ExecStatus NestedLoopJoin::close() {
  output_.reset();
  return close_inputs(*left_, *right_, "close right nested-loop join input");
}

// ---- HashJoin ----

namespace {

// Key bytes to build positions: in memory until the budget would be passed, then in buckets.
class HybridHashIndex {
 public:
  explicit HybridHashIndex(std::uint64_t limit) : limit_(limit) {}

  ExecStatus insert(std::string key, std::uint64_t position) {
    if (disk_) return disk_->insert(key, position);
    const std::uint64_t charge = key.size() + 16;
    std::uint64_t total = 0;
    if (__builtin_add_overflow(memory_bytes_, charge, &total) || total > limit_) return spill(std::move(key), position);
    memory_[std::move(key)].push_back(position);
    memory_bytes_ = total;
    return {};
  }

  template <class F>
  ExecStatus for_each_candidate(const std::string& key, F f) {
    if (disk_) {
      auto r = disk_->for_each_match(key, f);
      if (!r) return std::unexpected(r.error());
      return {};
    }
    auto it = memory_.find(key);
    if (it == memory_.end()) return {};
    for (auto p : it->second)
      if (auto r = f(p); !r) return r;
    return {};
  }

  bool on_disk() const { return disk_ != nullptr; }

 private:
  ExecStatus spill(std::string key, std::uint64_t position) {
    auto disk = DiskHashIndex::create();
    if (!disk) return std::unexpected(disk.error());
    // A failure here drops the half-built index, which removes its directory.
    for (const auto& [k, positions] : memory_)
      for (auto p : positions)
        if (auto r = (*disk)->insert(k, p); !r) return r;
    if (auto r = (*disk)->insert(key, position); !r) return r;
    memory_.clear();
    memory_bytes_ = 0;
    disk_ = std::move(*disk);
    return {};
  }

  std::unordered_map<std::string, std::vector<std::uint64_t>> memory_;
  std::uint64_t memory_bytes_ = 0;
  std::uint64_t limit_;
  std::unique_ptr<DiskHashIndex> disk_;
};

}  // namespace

std::unique_ptr<HashJoin> HashJoin::new_with_work_mem_and_predicate(
    physical::OperatorPtr left, physical::OperatorPtr right, JoinKind kind, std::vector<ScalarExpr> left_keys,
    std::vector<ScalarExpr> right_keys, std::optional<ScalarExpr> residual, EvaluatorPtr evaluator, Row left_null_row,
    Row right_null_row, std::uint64_t work_mem) {
  std::unique_ptr<HashJoin> j(new HashJoin());
  j->schema_ = output_schema(left->schema(), right->schema(), left_null_row, right_null_row);
  j->left_ = std::move(left);
  j->right_ = std::move(right);
  j->kind_ = kind;
  j->left_keys_ = std::move(left_keys);
  j->right_keys_ = std::move(right_keys);
  j->residual_ = std::move(residual);
  j->evaluator_ = std::move(evaluator);
  j->left_null_row_ = std::move(left_null_row);
  j->right_null_row_ = std::move(right_null_row);
  j->work_mem_ = work_mem;
  return j;
}

ExecResult<std::optional<std::string>> HashJoin::key(relational::evaluator::ExpressionEvaluator& evaluator,
                                                     std::span<const ScalarExpr> keys, const Row& row) {
  std::vector<Value> values;
  values.reserve(keys.size());
  for (const auto& k : keys) {
    auto v = evaluator.evaluate(k, row);
    if (!v) return std::unexpected(v.error());
    if (v->is_null()) return std::nullopt;
    values.push_back(std::move(*v));
  }
  auto encoded = distinct::encode_key(values);
  if (!encoded) return std::unexpected(encoded.error());
  return std::optional<std::string>(std::move(*encoded));
}

ExecResult<spill::SpillBuffer> HashJoin::run() {
  const std::uint64_t index_budget = std::max<std::uint64_t>(work_mem_ / 2, 1);
  const std::uint64_t output_budget = std::max<std::uint64_t>(work_mem_ > index_budget ? work_mem_ - index_budget : 0, 1);
  OutputCollector out(output_budget, schema_);
  BuildRows store(right_->schema(), work_mem_);
  HybridHashIndex index(index_budget);
  auto index_row = [&](const Row& r, std::uint64_t p) -> ExecStatus {
    auto k = key(*evaluator_, right_keys_, r);
    if (!k) return std::unexpected(k.error());
    if (!*k) return {};
    return index.insert(std::move(**k), p);
  };
  if (auto r = build_store(*right_, store, index_row); !r) return std::unexpected(r.error());
  index_spilled_ = index.on_disk();
  auto flags = match_flags(kind_, store.rows());
  if (!flags) return std::unexpected(flags.error());
  auto per_left = [&](const Row& l) -> ExecStatus {
    bool matched = false;
    auto k = key(*evaluator_, left_keys_, l);
    if (!k) return std::unexpected(k.error());
    if (*k) {
      auto r = index.for_each_candidate(**k, [&](std::uint64_t p) {
        return try_pair(l, p, store, residual_, *evaluator_, flags->get(), out, matched);
      });
      if (!r) return r;
    }
    if (!matched && pads_unmatched_left(kind_)) return out.emit(merge_rows(l, right_null_row_));
    return {};
  };
  if (auto r = for_each_left(*left_, per_left); !r) return std::unexpected(r.error());
  if (emits_unmatched_right(kind_))
    if (auto r = emit_unmatched_right(store, **flags, left_null_row_, out); !r) return std::unexpected(r.error());
  return out.finish();
}

ExecStatus HashJoin::open() {
  output_.reset();
  index_spilled_ = false;
  auto buffer = run();
  if (!buffer) return std::unexpected(buffer.error());
  auto drain = buffer->drain();
  if (!drain) return std::unexpected(drain.error());
  output_ = std::move(*drain);
  return {};
}

ExecResult<std::optional<batch::Batch>> HashJoin::next() { return next_from(output_); }

ExecStatus HashJoin::close() {
  output_.reset();
  return close_inputs(*left_, *right_, "close right hash-join input");
}

}  // namespace zoq_execution::join
