#include "zoq-engine/sql/aggregates/value_buffer.h"

#include <algorithm>

#include <fmt/format.h>

namespace zoq_engine::sql::aggregates::value_buffer {

namespace json = zoq_core::json;
namespace io = zoq_execution::io;

namespace {

SQLError internal(std::string text) { return SQLError::internal(std::move(text)); }

json::JsonStatus read_sort_keys(json::Reader& r, std::vector<SortKey>& out) {
  auto outer = r.begin_seq("a sequence");
  if (!outer) return std::unexpected(outer.error());
  for (;;) {
    auto more = r.seq_next(*outer);
    if (!more) return std::unexpected(r.seq_abort(*outer, more.error()));
    if (!*more) break;
    auto inner = r.begin_seq("a key pair");
    if (!inner) return std::unexpected(r.seq_abort(*outer, inner.error()));
    SortKey key;
    auto step = [&]() -> json::JsonStatus {
      auto m = r.seq_next(*inner);
      if (!m) return std::unexpected(m.error());
      if (!*m) return std::unexpected(json::JsonError(json::JsonErrorKind::Data, "invalid length 0, expected a key pair"));
      if (auto st = read_spill_value(r, key.first); !st) return st;
      m = r.seq_next(*inner);
      if (!m) return std::unexpected(m.error());
      if (!*m) return std::unexpected(json::JsonError(json::JsonErrorKind::Data, "invalid length 1, expected a key pair"));
      auto b = r.read_bool();
      if (!b) return std::unexpected(b.error());
      key.second = *b;
      return r.seq_end(*inner);
    };
    if (auto st = step(); !st) return std::unexpected(r.seq_abort(*outer, st.error()));
    out.push_back(std::move(key));
  }
  return r.seq_end(*outer);
}

}  // namespace

std::strong_ordering compare_aggregate_value_records(const AggregateValueRecord& a, const AggregateValueRecord& b) {
  std::size_t n = std::min(a.sort_keys.size(), b.sort_keys.size());
  for (std::size_t i = 0; i < n; ++i) {
    const Value& x = a.sort_keys[i].first;
    const Value& y = b.sort_keys[i].first;
    // NULL sorts after every value, as a query's ORDER BY does: last ascending, first descending.
    if (x.is_null() || y.is_null()) {
      const auto c = x.is_null() <=> y.is_null();
      if (c != 0) return a.sort_keys[i].second ? 0 <=> c : c;
      continue;
    }
    auto c = Value::cmp(x, y);
    if (c != 0) return a.sort_keys[i].second ? 0 <=> c : c;
  }
  return a.sequence <=> b.sequence;
}

std::string record_json(const AggregateValueRecord& record) {
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("value");
  write_spill_value(w, record.value);
  w.key("sort_keys");
  w.begin_array();
  for (const auto& [v, desc] : record.sort_keys) {
    w.begin_array();
    write_spill_value(w, v);
    w.boolean(desc);
    w.end_array();
  }
  w.end_array();
  w.key("sequence");
  w.u64(record.sequence);
  w.end_object();
  return out;
}

SQLResult<AggregateValueRecord> parse_record(std::string_view line) {
  json::Reader r(line);
  AggregateValueRecord rec;
  bool has_value = false, has_keys = false, has_seq = false;
  auto body = [&]() -> json::JsonStatus {
    auto map = r.begin_map("struct AggregateValueRecord");
    if (!map) return std::unexpected(map.error());
    for (;;) {
      auto key = r.map_next_key(*map);
      if (!key) return std::unexpected(r.map_abort(*map, key.error()));
      if (!*key) break;
      std::string k(**key);
      if (auto st = r.map_colon(); !st) return std::unexpected(r.map_abort(*map, st.error()));
      json::JsonStatus st;
      auto dup = [&](bool& seen) -> json::JsonStatus {
        if (seen) return std::unexpected(json::JsonError(json::JsonErrorKind::Data, fmt::format("duplicate field `{}`", k)));
        seen = true;
        return {};
      };
      if (k == "value") {
        st = dup(has_value);
        if (st) st = read_spill_value(r, rec.value);
      } else if (k == "sort_keys") {
        st = dup(has_keys);
        if (st) st = read_sort_keys(r, rec.sort_keys);
      } else if (k == "sequence") {
        st = dup(has_seq);
        if (st) {
          auto n = r.read_number("u64");
          if (!n) st = std::unexpected(n.error());
          else if (n->kind != json::Number::Kind::U64)
            st = std::unexpected(json::JsonError(json::JsonErrorKind::Data, "invalid type, expected u64"));
          else rec.sequence = n->u;
        }
      } else {
        st = r.skip();
      }
      if (!st) return std::unexpected(r.map_abort(*map, st.error()));
    }
    if (auto st = r.map_end(*map); !st) return st;
    if (!has_value) return std::unexpected(json::JsonError(json::JsonErrorKind::Data, "missing field `value`"));
    if (!has_keys) return std::unexpected(json::JsonError(json::JsonErrorKind::Data, "missing field `sort_keys`"));
    if (!has_seq) return std::unexpected(json::JsonError(json::JsonErrorKind::Data, "missing field `sequence`"));
    return r.finish();
  };
  if (auto st = body(); !st)
    return std::unexpected(internal(fmt::format("failed to deserialize aggregate spill row: {}", st.error().display())));
  return rec;
}

AggregateValueRunReader AggregateValueRunReader::memory(std::vector<AggregateValueRecord> sorted) {
  AggregateValueRunReader r;
  r.remaining_ = std::move(sorted);
  if (!r.remaining_.empty()) {
    r.current_ = std::move(r.remaining_[0]);
    r.next_ = 1;
  }
  return r;
}

namespace {
SQLResult<std::optional<AggregateValueRecord>> read_aggregate_value_record(SpillLineReader& reader, std::uint64_t max) {
  auto line = reader.read_bounded(max, "aggregate spill row");
  if (!line) return std::unexpected(line.error());
  if (!*line) return std::optional<AggregateValueRecord>{};
  auto rec = parse_record(**line);
  if (!rec) return std::unexpected(rec.error());
  return std::optional<AggregateValueRecord>{std::move(*rec)};
}
}  // namespace

SQLResult<AggregateValueRunReader> AggregateValueRunReader::file(const JsonSpillRun& run) {
  auto reader = SpillLineReader::reopen(run.file, "failed to reopen aggregate spill file");
  if (!reader) return std::unexpected(reader.error());
  AggregateValueRunReader r;
  r.reader_.emplace(std::move(*reader));
  r.max_record_bytes_ = run.max_record_bytes;
  auto first = read_aggregate_value_record(*r.reader_, r.max_record_bytes_);
  if (!first) return std::unexpected(first.error());
  r.current_ = std::move(*first);
  return r;
}

SQLResult<AggregateValueRecord> AggregateValueRunReader::take_current() {
  if (!current_)
    return std::unexpected(internal(reader_ ? "aggregate spill run exhausted" : "aggregate memory run exhausted"));
  AggregateValueRecord out = std::move(*current_);
  current_.reset();
  if (reader_) {
    auto next = read_aggregate_value_record(*reader_, max_record_bytes_);
    if (!next) return std::unexpected(next.error());
    current_ = std::move(*next);
  } else if (next_ < remaining_.size()) {
    current_ = std::move(remaining_[next_++]);
  }
  return out;
}

SQLResult<std::optional<AggregateValueRecord>> next_merged(std::vector<AggregateValueRunReader>& sources) {
  AggregateValueRunReader* best = nullptr;
  for (auto& s : sources) {
    if (!s.current()) continue;
    if (!best || compare_aggregate_value_records(*best->current(), *s.current()) > 0) best = &s;
  }
  if (!best) return std::optional<AggregateValueRecord>{};
  auto rec = best->take_current();
  if (!rec) return std::unexpected(rec.error());
  return std::optional<AggregateValueRecord>{std::move(*rec)};
}

namespace {

// Writes records from `next` into a fresh run; `what` names the run in messages.
template <class Next>
SQLResult<JsonSpillRun> write_run(Next&& next, std::string_view what, std::string_view label) {
  auto file = io::create_temp_file();
  if (!file) return std::unexpected(internal(fmt::format("failed to create aggregate {}: {}", what, file.error())));
  io::BufferedWriter w((*file)->fd());
  std::uint64_t max = 0;
  for (;;) {
    auto rec = next();
    if (!rec) return std::unexpected(rec.error());
    if (!*rec) break;
    auto n = write_json_spill_line(w, record_json(**rec), label);
    if (!n) return std::unexpected(n.error());
    max = std::max(max, *n);
  }
  if (auto st = w.flush(); !st)
    return std::unexpected(internal(fmt::format("failed to flush aggregate {}: {}", what, st.error())));
  if (auto st = io::seek((*file)->fd(), 0, SEEK_SET); !st)
    return std::unexpected(internal(fmt::format("failed to rewind aggregate {}: {}", what, st.error())));
  return JsonSpillRun{std::move(*file), max};
}

}  // namespace

SQLResult<JsonSpillRun> merge_aggregate_value_runs(std::vector<JsonSpillRun> runs) {
  std::vector<AggregateValueRunReader> sources;
  sources.reserve(runs.size());
  for (const auto& run : runs) {
    auto r = AggregateValueRunReader::file(run);
    if (!r) return std::unexpected(r.error());
    sources.push_back(std::move(*r));
  }
  return write_run([&] { return next_merged(sources); }, "merge run", "aggregate merge row");
}

SQLResult<void> AggregateValueBuffer::push(Value value, std::vector<SortKey> sort_keys) {
  if (next_sequence_ == UINT64_MAX) return std::unexpected(internal("aggregate value sequence overflow"));
  AggregateValueRecord rec{std::move(value), std::move(sort_keys), next_sequence_};
  std::uint64_t size = record_json(rec).size() + 1;
  std::uint64_t total = buffered_bytes_ + size;
  bool overflow = total < buffered_bytes_;
  if (!records_.empty() && (overflow || total > budget_bytes_)) {
    if (auto st = flush_run(); !st) return st;
    total = buffered_bytes_ + size;
    overflow = total < buffered_bytes_;
  }
  if (overflow) return std::unexpected(internal("aggregate value size overflow"));
  records_.push_back(std::move(rec));
  buffered_bytes_ = total;
  next_sequence_ += 1;
  if (buffered_bytes_ > budget_bytes_) return flush_run();
  return {};
}

SQLResult<void> AggregateValueBuffer::flush_run() {
  if (records_.empty()) return {};
  std::stable_sort(records_.begin(), records_.end(),
                   [](const auto& a, const auto& b) { return compare_aggregate_value_records(a, b) < 0; });
  std::vector<AggregateValueRecord> taken = std::move(records_);
  records_.clear();
  buffered_bytes_ = 0;
  std::size_t i = 0;
  auto run = write_run(
      [&]() -> SQLResult<std::optional<AggregateValueRecord>> {
        if (i == taken.size()) return std::optional<AggregateValueRecord>{};
        return std::optional<AggregateValueRecord>{std::move(taken[i++])};
      },
      "spill file", "aggregate spill row");
  if (!run) return std::unexpected(run.error());
  runs_.push_back(std::move(*run));
  if (runs_.size() >= kMergeWidth) {
    std::vector<JsonSpillRun> group(std::make_move_iterator(runs_.begin()),
                                    std::make_move_iterator(runs_.begin() + kMergeWidth));
    runs_.erase(runs_.begin(), runs_.begin() + kMergeWidth);
    auto merged = merge_aggregate_value_runs(std::move(group));
    if (!merged) return std::unexpected(merged.error());
    runs_.push_back(std::move(*merged));
  }
  return {};
}

SQLResult<std::vector<AggregateValueRunReader>> AggregateValueBuffer::sources() const {
  std::vector<AggregateValueRunReader> sources;
  if (!records_.empty()) {
    auto sorted = records_;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return compare_aggregate_value_records(a, b) < 0; });
    sources.push_back(AggregateValueRunReader::memory(std::move(sorted)));
  }
  for (const auto& run : runs_) {
    auto r = AggregateValueRunReader::file(run);
    if (!r) return std::unexpected(r.error());
    sources.push_back(std::move(*r));
  }
  return sources;
}

SQLResult<std::vector<Value>> AggregateValueBuffer::ordered_values() const {
  std::vector<Value> out;
  try {
    out.reserve(next_sequence_);
  } catch (const std::exception& e) {
    return std::unexpected(
        internal(fmt::format("unable to allocate aggregate result for {} values: {}", next_sequence_, e.what())));
  }
  auto sources = this->sources();
  if (!sources) return std::unexpected(sources.error());
  for (;;) {
    auto rec = next_merged(*sources);
    if (!rec) return std::unexpected(rec.error());
    if (!*rec) break;
    out.push_back(std::move((*rec)->value));
  }
  return out;
}

}  // namespace zoq_engine::sql::aggregates::value_buffer
