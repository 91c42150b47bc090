#include "zoq-execution/spill.h"

#include <limits>

#include <fmt/format.h>

namespace zoq_execution::spill {

using physical::exec_fail;
namespace enc = format::binary::encode;

namespace {
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
bool add_overflows(std::uint64_t a, std::uint64_t b) { return a > kMax - b; }
std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) { return add_overflows(a, b) ? kMax : a + b; }
}  // namespace

ExecResult<bool> SpillBuffer::push(Batch batch) {
  const std::uint64_t n = batch.rows.size();
  if (add_overflows(total_rows_, n)) return exec_fail("spill buffer row count overflow");
  auto size = enc::encoded_size(batch);
  if (!size) {
    pending_.push_back(std::move(batch));
    total_rows_ = sat_add(total_rows_, n);
    memory_rows_ = sat_add(memory_rows_, n);
    memory_bytes_ = kMax;
    memory_max_record_ = kMax;
    return std::unexpected(size.error());
  }
  const std::uint64_t s = *size;
  bool spilled = false;
  if (!pending_.empty() && (add_overflows(memory_bytes_, s) || memory_bytes_ + s > budget_)) {
    auto r = spill_pending();
    if (!r) {
      pending_.push_back(std::move(batch));
      total_rows_ = sat_add(total_rows_, n);
      memory_rows_ = sat_add(memory_rows_, n);
      memory_bytes_ = sat_add(memory_bytes_, s);
      memory_max_record_ = std::max(memory_max_record_, s);
      return r;
    }
    spilled = *r;
  }
  if (add_overflows(memory_rows_, n)) return exec_fail("spill buffer in-memory row count overflow");
  if (add_overflows(memory_bytes_, s)) return exec_fail("spill buffer in-memory byte count overflow");
  total_rows_ += n;
  memory_rows_ += n;
  memory_bytes_ += s;
  memory_max_record_ = std::max(memory_max_record_, s);
  pending_.push_back(std::move(batch));
  if (memory_bytes_ > budget_) {
    auto r = spill_pending();
    if (!r) return r;
    spilled = spilled || *r;
  }
  return spilled;
}

ExecResult<bool> SpillBuffer::spill_pending() {
  if (pending_.empty()) return false;
  if (add_overflows(spilled_batches_, pending_.size())) return exec_fail("spill batch count overflow");
  if (add_overflows(spilled_rows_, memory_rows_)) return exec_fail("spill row count overflow");
  if (add_overflows(spilled_bytes_, memory_bytes_)) return exec_fail("spill byte count overflow");
  if (!file_) {
    auto created = io::create_temp_file(spill_dir_);
    if (!created) {
      if (spill_dir_)
        return exec_fail(fmt::format("failed to create spill file in {}: {}", spill_dir_->string(), created.error()));
      return exec_fail(fmt::format("failed to create spill file: {}", created.error()));
    }
    auto file = std::move(*created);
    if (auto w = io::write_all(file->fd(), format::kSpillHeader.data(), format::kSpillHeader.size()); !w)
      return exec_fail(fmt::format("failed to initialize spill file: {}", w.error()));
    if (auto a = enc::append_batches(file->fd(), pending_); !a) return std::unexpected(a.error());
    file_ = std::move(file);
  } else if (auto a = enc::append_batches(file_->fd(), pending_); !a) {
    return std::unexpected(a.error());
  }
  spilled_batches_ += pending_.size();
  spilled_rows_ += memory_rows_;
  spilled_bytes_ += memory_bytes_;
  max_record_ = std::max(max_record_, memory_max_record_);
  pending_.clear();
  memory_rows_ = memory_bytes_ = memory_max_record_ = 0;
  return true;
}

void SpillBuffer::reset_counters() {
  total_rows_ = memory_rows_ = memory_bytes_ = memory_max_record_ = 0;
  spilled_batches_ = spilled_rows_ = spilled_bytes_ = max_record_ = 0;
}

ExecResult<SpillDrain> SpillBuffer::drain() {
  SpillDrain d;
  if (file_) {
    auto reader = format::open_spill_reader(*file_);
    if (!reader) return std::unexpected(reader.error());
    d.reader_.emplace(std::move(*reader));
    d.disk_done_ = false;
  }
  d.pending_.assign(std::make_move_iterator(pending_.begin()), std::make_move_iterator(pending_.end()));
  pending_.clear();
  d.file_ = std::move(file_);
  file_.reset();
  d.max_record_ = max_record_;
  reset_counters();
  return d;
}

ExecResult<SpillRows> SpillBuffer::drain_rows() {
  auto d = drain();
  if (!d) return std::unexpected(d.error());
  return SpillRows(std::move(*d));
}

ExecResult<SharedSpill> SpillBuffer::into_shared(RowSchema schema) && {
  auto inner = std::make_shared<SharedSpillInner>();
  if (file_) {
    if (auto r = spill_pending(); !r) return std::unexpected(r.error());
    inner->storage = std::move(file_);
  } else {
    inner->storage = std::move(pending_);
  }
  inner->schema = std::move(schema);
  inner->row_count = total_rows_;
  inner->max_record = max_record_;
  pending_.clear();
  file_.reset();
  reset_counters();
  return SharedSpill(std::move(inner));
}

ExecResult<std::optional<Batch>> SpillDrain::next() {
  if (failed_) return std::nullopt;
  if (!disk_done_) {
    if (!reader_) {
      failed_ = true;
      return exec_fail("spill drain entered disk phase without a reader");
    }
    auto rec = format::read_bounded_spill_record(*reader_, max_record_, "spill batch");
    if (!rec) {
      failed_ = true;
      return exec_fail(fmt::format("failed to read spill batch: {}", rec.error().to_string()));
    }
    if (*rec) {
      auto b = format::binary::decode::decode_batch(**rec);
      if (!b) {
        failed_ = true;
        return std::unexpected(b.error());
      }
      return std::move(*b);
    }
    reader_.reset();
    file_.reset();
    disk_done_ = true;
  }
  if (pending_.empty()) return std::nullopt;
  Batch b = std::move(pending_.front());
  pending_.pop_front();
  return b;
}

SharedSpillReader SharedSpillReader::owned(std::deque<Batch> batches) {
  SharedSpillReader r;
  r.owned_ = std::move(batches);
  return r;
}

ExecResult<SharedSpillReader> SharedSpill::reader_from_source(std::shared_ptr<const SharedSpillInner> inner) {
  SharedSpillReader r;
  if (const auto* file = std::get_if<io::TempFilePtr>(&inner->storage)) {
    auto reader = format::open_spill_reader(**file);
    if (!reader) return std::unexpected(reader.error());
    r.file_.emplace(std::move(*reader));
  }
  r.max_record_ = inner->max_record;
  r.inner_ = std::move(inner);
  return r;
}

ExecResult<SpillRows> SharedSpill::read_rows() const {
  auto r = reader();
  if (!r) return std::unexpected(r.error());
  return SpillRows(std::move(*r));
}

ExecResult<std::optional<Batch>> SharedSpillReader::next() {
  if (failed_) return std::nullopt;
  if (owned_) {
    if (owned_->empty()) return std::nullopt;
    Batch b = std::move(owned_->front());
    owned_->pop_front();
    return b;
  }
  if (file_) {
    auto rec = format::read_bounded_spill_record(*file_, max_record_, "shared spill batch");
    if (!rec) {
      failed_ = true;
      return exec_fail(fmt::format("failed to read shared spill batch: {}", rec.error().to_string()));
    }
    if (!*rec) return std::nullopt;
    auto b = format::binary::decode::decode_batch(**rec);
    if (!b) {
      failed_ = true;
      return std::unexpected(b.error());
    }
    return std::move(*b);
  }
  const auto& batches = std::get<std::vector<Batch>>(inner_->storage);
  if (index_ >= batches.size()) return std::nullopt;
  const Batch& b = batches[index_++];
  return Batch{b.schema, b.rows};
}

ExecResult<std::optional<Row>> SpillRows::next() {
  while (rows_.empty()) {
    auto b = std::visit([](auto& s) { return s.next(); }, source_);
    if (!b) return std::unexpected(b.error());
    if (!*b) return std::nullopt;
    rows_.assign(std::make_move_iterator((*b)->rows.begin()), std::make_move_iterator((*b)->rows.end()));
  }
  Row r = std::move(rows_.front());
  rows_.pop_front();
  return r;
}

}  // namespace zoq_execution::spill
