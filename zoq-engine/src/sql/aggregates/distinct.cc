#include "zoq-engine/sql/aggregates/distinct.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "zoq-core/json/reader.h"
#include "zoq-core/json/writer.h"

namespace zoq_engine::sql::aggregates::distinct {

namespace io = zoq_execution::io;
using zoq_core::types::value::DecimalValue;
using zoq_core::types::value::ValueKind;
using zoq_core::types::value::to_debug_string;

namespace {

constexpr std::uint64_t kIndexBlock = 4096;
constexpr std::size_t kMergeWidth = 16;

SQLError internal(std::string text) { return SQLError::internal(std::move(text)); }

SQLResult<std::string> decode_key(std::string_view line) {
  zoq_core::json::Reader r(line);
  auto s = r.read_str("a string");
  if (!s) return std::unexpected(internal(fmt::format("failed to decode aggregate DISTINCT spill: {}", s.error().display())));
  std::string key(*s);
  if (auto st = r.finish(); !st)
    return std::unexpected(internal(fmt::format("failed to decode aggregate DISTINCT spill: {}", st.error().display())));
  return key;
}

}  // namespace

SQLResult<std::string> distinct_key(const Value& v) {
  switch (v.kind()) {
    case ValueKind::Null: return std::string(1, '\0');
    case ValueKind::Bool: return std::string(v.as_bool() ? "b:true" : "b:false");
    case ValueKind::Int: return fmt::format("i:{}", v.as_int());
    case ValueKind::Float: {
      double f = v.as_float();
      std::uint64_t bits;
      std::memcpy(&bits, &f, sizeof bits);
      return fmt::format("f:{:016x}", bits);
    }
    case ValueKind::Str: return "s:" + v.as_str();
    case ValueKind::Bytes: {
      const auto& b = v.as_bytes();
      if (b.size() >= static_cast<std::size_t>(INT64_MAX) / 2)
        return std::unexpected(internal("aggregate DISTINCT key size overflow"));
      std::string out;
      try {
        out.reserve(2 * b.size() + 2);
      } catch (const std::exception& e) {
        return std::unexpected(
            internal(fmt::format("unable to allocate aggregate DISTINCT key of {} bytes: {}", 2 * b.size() + 2, e.what())));
      }
      out += "y:";
      static constexpr char kHex[] = "0123456789abcdef";
      for (auto byte : b) {
        out.push_back(kHex[byte >> 4]);
        out.push_back(kHex[byte & 15]);
      }
      return out;
    }
    case ValueKind::Temporal: return "t:" + v.as_temporal().to_sql_string();
    case ValueKind::Decimal: return "n:" + v.as_decimal().to_canonical_string();
    case ValueKind::List:
    case ValueKind::Map: return "o:" + to_debug_string(v);
  }
  return std::unexpected(internal("unreachable value kind"));
}

bool value_lt(const Value& a, const Value& b) {
  auto ka = a.kind(), kb = b.kind();
  auto numeric = [](ValueKind k) { return k == ValueKind::Int || k == ValueKind::Float || k == ValueKind::Decimal; };
  if (numeric(ka) && numeric(kb)) {
    if (ka == ValueKind::Int && kb == ValueKind::Int) return a.as_int() < b.as_int();
    if (ka == ValueKind::Float && kb == ValueKind::Float) return a.as_float() < b.as_float();
    if (ka == ValueKind::Int && kb == ValueKind::Float) return static_cast<double>(a.as_int()) < b.as_float();
    if (ka == ValueKind::Float && kb == ValueKind::Int) return a.as_float() < static_cast<double>(b.as_int());
    auto as_dec = [](const Value& v) -> std::optional<DecimalValue> {
      switch (v.kind()) {
        case ValueKind::Int: return DecimalValue::from_i64(v.as_int());
        case ValueKind::Float: return DecimalValue::from_f64_lossy(v.as_float());
        default: return v.as_decimal();
      }
    };
    auto da = as_dec(a), db = as_dec(b);
    if (!da || !db) return false;
    return da->cmp(*db) < 0;
  }
  if (ka == ValueKind::Str && kb == ValueKind::Str) return a.as_str() < b.as_str();
  if (ka == ValueKind::Temporal && kb == ValueKind::Temporal) return a.as_temporal().cmp(b.as_temporal()) < 0;
  return false;
}

std::uint64_t key_line_size(std::string_view key) {
  std::string out;
  zoq_core::json::append_string(out, key);
  return out.size() + 1;
}

SQLResult<bool> DistinctTracker::run_contains(const Run& run, const std::string& key) const {
  if (run.index.empty() || key < run.index.front().first) return false;
  // The block whose first key is the last one not after `key`.
  auto it = std::upper_bound(run.index.begin(), run.index.end(), key,
                             [](const std::string& k, const auto& e) { return k < e.first; });
  --it;
  std::uint64_t start = it->second;
  std::uint64_t end = (it + 1 == run.index.end()) ? run.size : (it + 1)->second;
  std::string block(end - start, '\0');
  std::size_t got = 0;
  while (got < block.size()) {
    ssize_t n = ::pread(run.file->fd(), block.data() + got, block.size() - got, static_cast<off_t>(start + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(internal(fmt::format("failed to read aggregate DISTINCT spill row: {}", io::errno_text(errno))));
    }
    if (n == 0) return std::unexpected(internal("truncated aggregate DISTINCT spill row: missing record delimiter"));
    got += static_cast<std::size_t>(n);
  }
  std::string_view rest(block);
  while (!rest.empty()) {
    auto nl = rest.find('\n');
    if (nl == std::string_view::npos)
      return std::unexpected(internal("truncated aggregate DISTINCT spill row: missing record delimiter"));
    if (nl + 1 > run.max_line)
      return std::unexpected(internal(
          fmt::format("aggregate DISTINCT spill row exceeds recorded maximum of {} bytes", run.max_line)));
    auto k = decode_key(rest.substr(0, nl));
    if (!k) return std::unexpected(k.error());
    if (*k == key) return true;
    if (key < *k) return false;
    rest.remove_prefix(nl + 1);
  }
  return false;
}

SQLResult<bool> DistinctTracker::insert(std::string key) {
  if (seen_.contains(key)) return false;
  for (const auto& run : runs_) {
    auto found = run_contains(run, key);
    if (!found) return std::unexpected(found.error());
    if (*found) return false;
  }
  std::uint64_t s = key_line_size(key);
  if (memory_bytes_ + s < memory_bytes_) return std::unexpected(internal("aggregate DISTINCT size overflow"));
  memory_bytes_ += s;
  largest_key_bytes_ = std::max(largest_key_bytes_, s);
  seen_.insert(std::move(key));
  if (memory_bytes_ > budget_bytes_ && !seen_.empty()) {
    if (auto st = spill(); !st) return std::unexpected(st.error());
  }
  return true;
}

template <class Next>
SQLResult<DistinctTracker::Run> DistinctTracker::write_run(Next&& next, std::string_view what) const {
  auto file = io::create_temp_file();
  if (!file) return std::unexpected(internal(fmt::format("failed to create aggregate DISTINCT {}: {}", what, file.error())));
  Run run;
  run.file = std::move(*file);
  io::BufferedWriter w(run.file->fd());
  std::uint64_t block_start = 0;
  std::string line;
  for (bool first = true;; first = false) {
    auto key = next();
    if (!key) return std::unexpected(key.error());
    if (!*key) break;
    line.clear();
    zoq_core::json::append_string(line, **key);
    line.push_back('\n');
    if (first || run.size - block_start >= kIndexBlock) {
      block_start = run.size;
      run.index.emplace_back(**key, run.size);
    }
    if (auto st = w.write(line.data(), line.size()); !st)
      return std::unexpected(internal(fmt::format("failed to write aggregate DISTINCT key: {}", st.error())));
    run.size += line.size();
    run.max_line = std::max<std::uint64_t>(run.max_line, line.size());
  }
  if (auto st = w.flush(); !st)
    return std::unexpected(internal(fmt::format("failed to flush aggregate DISTINCT {}: {}", what, st.error())));
  return run;
}

SQLResult<void> DistinctTracker::spill() {
  auto it = seen_.begin();
  auto run = write_run(
      [&]() -> SQLResult<std::optional<std::string>> {
        if (it == seen_.end()) return std::optional<std::string>{};
        return std::optional<std::string>{*it++};
      },
      "spill");
  // On failure the new file goes away with `run` and every key stays in memory.
  if (!run) return std::unexpected(run.error());
  runs_.push_back(std::move(*run));
  seen_.clear();
  memory_bytes_ = 0;
  largest_key_bytes_ = 0;
  if (runs_.size() >= kMergeWidth) return merge_runs();
  return {};
}

SQLResult<void> DistinctTracker::merge_runs() {
  // Keys are unique across runs, so a plain k-way merge of the sorted runs keeps them so.
  struct Source {
    value_buffer::SpillLineReader reader;
    std::uint64_t max_line;
    std::optional<std::string> current;
  };
  std::vector<Source> sources;
  for (const auto& run : runs_) {
    auto r = value_buffer::SpillLineReader::reopen(run.file, "failed to reopen aggregate DISTINCT spill");
    if (!r) return std::unexpected(r.error());
    sources.push_back(Source{std::move(*r), run.max_line, std::nullopt});
  }
  auto advance = [](Source& s) -> SQLResult<void> {
    auto line = s.reader.read_bounded(s.max_line, "aggregate DISTINCT spill row");
    if (!line) return std::unexpected(line.error());
    if (!*line) {
      s.current.reset();
      return {};
    }
    auto key = decode_key(**line);
    if (!key) return std::unexpected(key.error());
    s.current = std::move(*key);
    return {};
  };
  for (auto& s : sources)
    if (auto st = advance(s); !st) return st;
  auto merged = write_run(
      [&]() -> SQLResult<std::optional<std::string>> {
        Source* best = nullptr;
        for (auto& s : sources)
          if (s.current && (!best || *s.current < *best->current)) best = &s;
        if (!best) return std::optional<std::string>{};
        std::string out = std::move(*best->current);
        if (auto st = advance(*best); !st) return std::unexpected(st.error());
        return std::optional<std::string>{std::move(out)};
      },
      "merge run");
  if (!merged) return std::unexpected(merged.error());
  runs_.clear();
  runs_.push_back(std::move(*merged));
  return {};
}

}  // namespace zoq_engine::sql::aggregates::distinct
