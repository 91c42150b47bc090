#include "zoq-execution/external_sort.h"

#include <algorithm>
#include <limits>
#include <queue>

#include <fmt/format.h>

#include "zoq-execution/scan.h"

namespace zoq_execution::external_sort {

using batch::Row;
using batch::Value;
using physical::exec_fail;
namespace enc = spill::format::binary::encode;

namespace {

constexpr const char* kKeysCol = "__zoq_external_sort_keys";
constexpr const char* kSeqCol = "__zoq_external_sort_sequence";
constexpr const char* kRowCol = "__zoq_external_sort_row";
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

ExecResult<std::uint64_t> record_size(const Row& record) {
  return enc::encoded_rows_size(run_schema(), std::span<const Row>(&record, 1), 1);
}

// Collects records into batches that each stay within the buffer's budget.
class RunBatchWriter {
 public:
  explicit RunBatchWriter(std::uint64_t budget) : budget_(budget) {}

  ExecStatus push(spill::SpillBuffer& buffer, Row record) {
    auto s = record_size(record);
    if (!s) return std::unexpected(s.error());
    if (!pending_.empty() && (pending_bytes_ > kMax - *s || pending_bytes_ + *s > budget_))
      if (auto r = hand_over(buffer); !r) return r;
    if (pending_bytes_ > kMax - *s) return exec_fail("external sort run batch size overflow");
    pending_.push_back(std::move(record));
    pending_bytes_ += *s;
    if (pending_bytes_ > budget_) return hand_over(buffer);
    return {};
  }

  ExecStatus hand_over(spill::SpillBuffer& buffer) {
    if (pending_.empty()) return {};
    auto r = buffer.push(batch::Batch{{run_schema()}, std::move(pending_)});
    pending_.clear();
    pending_bytes_ = 0;
    if (!r) return std::unexpected(r.error());
    return {};
  }

 private:
  std::uint64_t budget_;
  std::vector<Row> pending_;
  std::uint64_t pending_bytes_ = 0;
};

}  // namespace

const std::vector<std::string>& run_schema() {
  static const std::vector<std::string> kSchema{kKeysCol, kSeqCol, kRowCol};
  return kSchema;
}

Row encode_record(DecoratedRow d) {
  Value::Bytes seq(8);
  for (int i = 0; i < 8; ++i) seq[i] = static_cast<std::uint8_t>(d.sequence >> (8 * (7 - i)));
  Row r;
  r.emplace(kKeysCol, Value::list(std::move(d.keys)));
  r.emplace(kSeqCol, Value::bytes(std::move(seq)));
  r.emplace(kRowCol, Value::map(std::move(d.row)));
  return r;
}

ExecResult<DecoratedRow> decode_record(Row record, std::size_t key_count) {
  DecoratedRow d;
  auto keys = record.find(kKeysCol);
  if (keys == record.end() || keys->second.kind() != zoq_core::types::value::ValueKind::List)
    return exec_fail("invalid external sort run keys");
  if (keys->second.as_list().size() != key_count)
    return exec_fail(fmt::format("invalid external sort run key count: expected {}, got {}", key_count,
                                 keys->second.as_list().size()));
  auto seq = record.find(kSeqCol);
  if (seq == record.end() || seq->second.kind() != zoq_core::types::value::ValueKind::Bytes ||
      seq->second.as_bytes().size() != 8)
    return exec_fail("invalid external sort run sequence");
  auto row = record.find(kRowCol);
  if (row == record.end() || row->second.kind() != zoq_core::types::value::ValueKind::Map)
    return exec_fail("invalid external sort run row");
  d.keys = std::move(keys->second.as_list());
  for (auto b : seq->second.as_bytes()) d.sequence = (d.sequence << 8) | b;
  d.row = std::move(row->second.as_map());
  return d;
}

ExternalSort::ExternalSort(physical::OperatorPtr input, std::vector<SortKey> keys,
                           relational::evaluator::EvaluatorPtr evaluator, std::optional<std::uint64_t> limit,
                           std::uint64_t work_mem)
    : limit_(limit), keys_(std::move(keys)), schema_(physical::copy_columns(input->schema())),
      ordering_(relational::sort::implied_ordering(keys_)), input_(std::move(input)),
      evaluator_(std::move(evaluator)), work_mem_(work_mem) {}

bool ExternalSort::run_less(const DecoratedRow& a, const DecoratedRow& b) const {
  auto c = relational::sort::compare_key_values(keys_, a.keys, b.keys);
  if (c != 0) return c < 0;
  return a.sequence < b.sequence;
}

ExecResult<std::optional<ExternalSort::Run>> ExternalSort::finish_run(std::vector<Row>& pending, bool spill) {
  std::vector<DecoratedRow> rows;
  rows.reserve(pending.size());
  for (auto& rec : pending) {
    auto d = decode_record(std::move(rec), keys_.size());
    if (!d) return std::unexpected(d.error());
    rows.push_back(std::move(*d));
  }
  pending.clear();
  std::sort(rows.begin(), rows.end(), [this](const DecoratedRow& a, const DecoratedRow& b) { return run_less(a, b); });
  if (limit_ && rows.size() > *limit_) rows.resize(*limit_);
  if (rows.empty()) return std::nullopt;
  Run run(work_mem_);
  RunBatchWriter writer(work_mem_);
  for (auto& d : rows)
    if (auto r = writer.push(run, encode_record(std::move(d))); !r) return std::unexpected(r.error());
  if (auto r = writer.hand_over(run); !r) return std::unexpected(r.error());
  if (spill)
    if (auto r = run.spill_pending(); !r) return std::unexpected(r.error());
  return std::optional<Run>(std::move(run));
}

ExecStatus ExternalSort::sort_input() {
  std::vector<Row> pending;
  std::uint64_t pending_bytes = 0;
  std::uint64_t sequence = 0;
  bool sequence_used_up = false;
  std::vector<Run> runs;
  auto cut = [&](bool spill) -> ExecStatus {
    auto run = finish_run(pending, spill);
    pending_bytes = 0;
    if (!run) return std::unexpected(run.error());
    if (!*run) return {};
    runs.push_back(std::move(**run));
    ++initial_runs_;
    if (runs.size() >= kMaxOpenRuns) return merge_pass(runs);
    return {};
  };
  // Adds one encoded record to the pending run, cutting the run when work_mem is used up.
  auto add_pending = [&](Row record, std::uint64_t size) -> ExecStatus {
    if (!pending.empty() && (pending_bytes > kMax - size || pending_bytes + size > work_mem_))
      if (auto r = cut(true); !r) return r;
    if (pending_bytes > kMax - size) return exec_fail("external sort pending-byte count overflow");
    pending.push_back(std::move(record));
    pending_bytes += size;
    if (pending_bytes > work_mem_) return cut(true);
    return {};
  };

  // With a top-n bound, the best n rows seen so far are kept in a heap whose front is the worst
  // of them: a row that does not beat it is dropped at once, so a small LIMIT over many rows
  // neither sorts nor encodes most of them. Ties lose to the row already kept, as the earlier
  // sequence number orders first, which keeps ties in input order. Once the kept rows outgrow
  // work_mem they go to the pending run and the rest is sorted in runs as without a bound.
  struct Kept {
    std::vector<Value> keys;
    std::uint64_t sequence;
    Row record;
    std::uint64_t size;
  };
  auto kept_less = [this](const Kept& a, const Kept& b) {
    auto c = relational::sort::compare_key_values(keys_, a.keys, b.keys);
    if (c != 0) return c < 0;
    return a.sequence < b.sequence;
  };
  std::vector<Kept> heap;
  std::uint64_t heap_bytes = 0;
  bool bounded = limit_.has_value();
  auto unbound = [&]() -> ExecStatus {
    bounded = false;
    std::sort(heap.begin(), heap.end(), kept_less);
    for (auto& k : heap)
      if (auto r = add_pending(std::move(k.record), k.size); !r) return r;
    heap.clear();
    heap_bytes = 0;
    return {};
  };

  for (;;) {
    auto b = input_->next();
    if (!b) return std::unexpected(b.error());
    if (!*b) break;
    for (auto& row : (*b)->rows) {
      auto keys = relational::sort::key_values(*evaluator_, keys_, row);
      if (!keys) return std::unexpected(keys.error());
      if (sequence_used_up) return exec_fail("external sort input sequence overflow");
      const std::uint64_t seq = sequence;
      if (sequence == kMax) sequence_used_up = true; else ++sequence;
      if (bounded) {
        const bool full = heap.size() >= *limit_;
        if (full) {
          if (heap.empty()) continue;  // LIMIT 0 keeps nothing
          auto c = relational::sort::compare_key_values(keys_, *keys, heap.front().keys);
          if (c >= 0) continue;  // not better than the worst kept row (ties: that one came first)
        }
        auto record = encode_record(DecoratedRow{*keys, seq, std::move(row)});
        auto s = record_size(record);
        if (!s) return std::unexpected(s.error());
        if (full) {
          std::pop_heap(heap.begin(), heap.end(), kept_less);
          heap_bytes -= heap.back().size;
          heap.pop_back();
        }
        heap.push_back(Kept{std::move(*keys), seq, std::move(record), *s});
        std::push_heap(heap.begin(), heap.end(), kept_less);
        heap_bytes = heap_bytes > kMax - *s ? kMax : heap_bytes + *s;
        if (heap_bytes > work_mem_)
          if (auto r = unbound(); !r) return r;
        continue;
      }
      Row record = encode_record(DecoratedRow{std::move(*keys), seq, std::move(row)});
      auto s = record_size(record);
      if (!s) return std::unexpected(s.error());
      if (auto r = add_pending(std::move(record), *s); !r) return r;
    }
  }
  if (bounded)
    if (auto r = unbound(); !r) return r;
  if (auto r = cut(!runs.empty()); !r) return r;
  if (auto r = collapse_runs(runs); !r) return r;
  if (runs.empty()) {
    output_.emplace(spill::SharedSpillReader::owned({}));
    return {};
  }
  auto rows = runs.front().drain_rows();
  if (!rows) return std::unexpected(rows.error());
  output_.emplace(std::move(*rows));
  return {};
}

ExecResult<ExternalSort::Run> ExternalSort::merge_group(std::vector<Run> group) {
  std::vector<spill::SpillRows> cursors;
  cursors.reserve(group.size());
  for (auto& run : group) {
    auto rows = run.drain_rows();
    if (!rows) return std::unexpected(rows.error());
    cursors.push_back(std::move(*rows));
  }
  group.clear();
  struct Item {
    DecoratedRow row;
    std::size_t cursor;
  };
  auto greater = [this](const Item& a, const Item& b) { return run_less(b.row, a.row); };
  std::priority_queue<Item, std::vector<Item>, decltype(greater)> heap(greater);
  auto pull = [&](std::size_t i) -> ExecStatus {
    auto rec = cursors[i].next();
    if (!rec) return std::unexpected(rec.error());
    if (!*rec) return {};
    auto d = decode_record(std::move(**rec), keys_.size());
    if (!d) return std::unexpected(d.error());
    heap.push(Item{std::move(*d), i});
    return {};
  };
  for (std::size_t i = 0; i < cursors.size(); ++i)
    if (auto r = pull(i); !r) return std::unexpected(r.error());
  Run out(work_mem_);
  RunBatchWriter writer(work_mem_);
  std::uint64_t emitted = 0;
  while (!heap.empty() && (!limit_ || emitted < *limit_)) {
    Item item = std::move(const_cast<Item&>(heap.top()));
    heap.pop();
    if (auto r = writer.push(out, encode_record(std::move(item.row))); !r) return std::unexpected(r.error());
    if (emitted == kMax) return exec_fail("external sort emitted-row count overflow");
    ++emitted;
    if (auto r = pull(item.cursor); !r) return std::unexpected(r.error());
  }
  if (auto r = writer.hand_over(out); !r) return std::unexpected(r.error());
  if (auto r = out.spill_pending(); !r) return std::unexpected(r.error());
  return out;
}

ExecStatus ExternalSort::collapse_runs(std::vector<Run>& runs) {
  while (runs.size() >= 2)
    if (auto r = merge_pass(runs); !r) return r;
  return {};
}

// Runs are merged in groups of kMergeFanIn; the sequence number in every record keeps ties in
// input order whichever runs end up merged together.
ExecStatus ExternalSort::merge_pass(std::vector<Run>& runs) {
  if (merge_passes_ == kMax) return exec_fail("external sort merge-pass count overflow");
  ++merge_passes_;
  std::vector<Run> merged;
  for (std::size_t start = 0; start < runs.size(); start += kMergeFanIn) {
    const std::size_t end = std::min(runs.size(), start + kMergeFanIn);
    std::vector<Run> group(std::make_move_iterator(runs.begin() + start), std::make_move_iterator(runs.begin() + end));
    auto m = merge_group(std::move(group));
    if (!m) return std::unexpected(m.error());
    merged.push_back(std::move(*m));
  }
  runs = std::move(merged);
  return {};
}

ExecStatus ExternalSort::open() {
  output_.reset();
  merge_passes_ = 0;
  initial_runs_ = 0;
  if (auto r = input_->open(); !r) return r;
  auto r = sort_input();
  if (!r) output_.reset();
  return r;
}

ExecResult<std::optional<batch::Batch>> ExternalSort::next() {
  if (!output_) return std::nullopt;
  std::vector<Row> out;
  while (out.size() < scan::kBatchRows) {
    auto rec = output_->next();
    if (!rec) return std::unexpected(rec.error());
    if (!*rec) break;
    auto d = decode_record(std::move(**rec), keys_.size());
    if (!d) return std::unexpected(d.error());
    out.push_back(std::move(d->row));
  }
  if (out.empty()) return std::nullopt;
  return batch::Batch{{schema_}, std::move(out)};
}

ExecStatus ExternalSort::close() {
  output_.reset();
  return input_->close();
}

}  // namespace zoq_execution::external_sort
