#include "zoq-execution/distinct.h"

#include <unistd.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "zoq-core/hash.h"

namespace zoq_execution::distinct {

using physical::exec_fail;
using zoq_core::types::decimal::DecimalValue;
using zoq_core::types::temporal::TemporalValue;
using zoq_core::types::value::ValueKind;
using TV = TemporalValue;

namespace {

constexpr __int128 kDayMicros = 86'400'000'000;

template <class T>
void put_be(Key& out, T v) {
  using U = std::make_unsigned_t<T>;
  const U u = static_cast<U>(v);
  for (int i = sizeof(T) - 1; i >= 0; --i) out.push_back(static_cast<char>(static_cast<std::uint8_t>(u >> (8 * i))));
}

void put_len(Key& out, std::uint64_t n) { put_be<std::uint64_t>(out, n); }

void put_i128(Key& out, __int128 v) {
  const auto u = static_cast<unsigned __int128>(v);
  for (int i = 15; i >= 0; --i) out.push_back(static_cast<char>(static_cast<std::uint8_t>(u >> (8 * i))));
}

__int128 rem_euclid(__int128 a, __int128 m) {
  __int128 r = a % m;
  return r < 0 ? r + m : r;
}

void encode_numeric(Key& out, const DecimalValue& d) {
  out.push_back('\x01');
  out.push_back('\x00');
  const auto text = d.to_canonical_string();
  put_len(out, text.size());
  out += text;
}

void encode_temporal(Key& out, const TemporalValue& t) {
  out.push_back('\x04');
  out.push_back(static_cast<char>(t.kind()));
  if (const auto* d = t.get_if<TV::Date>()) return put_be<std::int32_t>(out, d->days);
  if (const auto* x = t.get_if<TV::Time>()) return put_i128(out, rem_euclid(x->micros, kDayMicros));
  if (const auto* x = t.get_if<TV::TimeTz>())
    return put_i128(out, rem_euclid(static_cast<__int128>(x->micros) - static_cast<__int128>(x->offset_minutes) * 60'000'000,
                                    kDayMicros));
  if (const auto* x = t.get_if<TV::Timestamp>()) return put_be<std::int64_t>(out, x->micros);
  if (const auto* x = t.get_if<TV::TimestampTz>()) return put_be<std::int64_t>(out, x->micros);
  const auto* iv = t.get_if<TV::Interval>();
  put_i128(out, (static_cast<__int128>(iv->months) * 30 + iv->days) * kDayMicros + iv->micros);
}

}  // namespace

void encode_value(Key& out, const Value& v) {
  switch (v.kind()) {
    case ValueKind::Null: out.push_back('\x00'); return;
    case ValueKind::Bool: return encode_numeric(out, DecimalValue::from_i64(v.as_bool() ? 1 : 0));
    case ValueKind::Int: return encode_numeric(out, DecimalValue::from_i64(v.as_int()));
    case ValueKind::Decimal: return encode_numeric(out, v.as_decimal());
    case ValueKind::Float: {
      const double f = v.as_float();
      if (std::isnan(f)) { out.append("\x01\x01", 2); return; }
      if (std::isinf(f)) { out.append(f < 0 ? "\x01\x02" : "\x01\x03", 2); return; }
      if (auto d = DecimalValue::from_f64_lossy(f)) return encode_numeric(out, *d);
      out.append("\x01\x04", 2);
      std::uint64_t bits;
      const double g = f == 0.0 ? 0.0 : f;
      std::memcpy(&bits, &g, 8);
      return put_be<std::uint64_t>(out, bits);
    }
    case ValueKind::Str:
      out.push_back('\x02');
      put_len(out, v.as_str().size());
      out += v.as_str();
      return;
    case ValueKind::Bytes:
      out.push_back('\x03');
      put_len(out, v.as_bytes().size());
      out.append(reinterpret_cast<const char*>(v.as_bytes().data()), v.as_bytes().size());
      return;
    case ValueKind::Temporal: return encode_temporal(out, v.as_temporal());
    case ValueKind::List:
      out.push_back('\x05');
      put_len(out, v.as_list().size());
      for (const auto& e : v.as_list()) encode_value(out, e);
      return;
    case ValueKind::Map:
      out.push_back('\x06');
      put_len(out, v.as_map().size());
      for (const auto& [k, e] : v.as_map()) {
        put_len(out, k.size());
        out += k;
        encode_value(out, e);
      }
      return;
  }
}

ExecResult<Key> encode_key(std::span<const Value> values) {
  Key out;
  put_len(out, values.size());
  for (const auto& v : values) encode_value(out, v);
  return out;
}

ExecResult<Key> row_key(const Row& row, std::span<const std::string> columns) {
  Key out;
  put_len(out, columns.size());
  for (const auto& c : columns) encode_value(out, batch::row_value(row, c));
  return out;
}

unsigned bucket_of(std::string_view key) { return static_cast<unsigned>(zoq_core::hash::fnv1a64(key) & 63); }

ExecResult<std::unique_ptr<DiskKeySet>> DiskKeySet::create() {
  auto dir = io::TempDirectory::create("zoq-distinct-");
  if (!dir) return exec_fail(fmt::format("failed to create DISTINCT spill directory: {}", dir.error()));
  return std::unique_ptr<DiskKeySet>(new DiskKeySet(std::move(*dir)));
}

namespace {

// The next record's key length, or nothing at the end of the bucket.
ExecResult<std::optional<std::uint64_t>> read_record_len(int fd) {
  std::uint8_t b[8];
  auto first = io::read_up_to(fd, b, 1);
  if (!first) return exec_fail(fmt::format("failed to read DISTINCT spill bucket: {}", first.error()));
  if (*first == 0) return std::nullopt;
  auto rest = io::read_up_to(fd, b + 1, 7);
  if (!rest) return exec_fail(fmt::format("failed to read DISTINCT key length: {}", rest.error()));
  if (*rest != 7) return exec_fail("truncated DISTINCT spill key length");
  std::uint64_t n = 0;
  for (int i = 7; i >= 0; --i) n = (n << 8) | b[i];
  return n;
}

// Whether the record equals the key; always consumes the whole record.
ExecResult<bool> compare_record(int fd, std::uint64_t len, std::string_view key) {
  bool equal = len == key.size();
  std::array<char, io::kBufferSize> chunk;
  std::uint64_t done = 0;
  while (done < len) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), len - done));
    if (!equal) {
      // A record of another length is skipped without reading it.
      if (auto s = io::seek(fd, static_cast<std::int64_t>(len - done), SEEK_CUR); !s)
        return exec_fail(fmt::format("failed to read DISTINCT spill key: {}", s.error()));
      return false;
    }
    auto got = io::read_up_to(fd, chunk.data(), want);
    if (!got) return exec_fail(fmt::format("failed to read DISTINCT spill key: {}", got.error()));
    if (*got != want) return exec_fail("truncated DISTINCT spill key");
    if (std::memcmp(chunk.data(), key.data() + done, want) != 0) equal = false;
    done += want;
  }
  return equal;
}

}  // namespace

ExecResult<bool> DiskKeySet::scan_bucket(int fd, const Key& key) {
  if (auto s = io::seek(fd, 0, SEEK_SET); !s) return exec_fail(fmt::format("failed to seek DISTINCT spill bucket: {}", s.error()));
  for (;;) {
    auto len = read_record_len(fd);
    if (!len) return std::unexpected(len.error());
    if (!*len) return false;
    auto eq = compare_record(fd, **len, key);
    if (!eq) return eq;
    if (*eq) return true;
  }
}

ExecResult<bool> DiskKeySet::contains(const Key& key) {
  auto it = buckets_.find(bucket_of(key));
  if (it == buckets_.end()) return false;
  return scan_bucket(it->second.get(), key);
}

ExecResult<bool> DiskKeySet::insert(const Key& key) {
  const unsigned b = bucket_of(key);
  auto it = buckets_.find(b);
  if (it == buckets_.end()) {
    const auto path = dir_->path() / fmt::format("bucket-{:02x}", b);
    auto fd = io::create_exclusive(path);
    if (!fd) return exec_fail(fmt::format("failed to create DISTINCT spill bucket {}: {}", path.string(), fd.error()));
    it = buckets_.emplace(b, std::move(*fd)).first;
  }
  const int fd = it->second.get();
  auto found = scan_bucket(fd, key);
  if (!found) return found;
  if (*found) return false;
  auto end = io::seek(fd, 0, SEEK_END);
  if (!end) return exec_fail(fmt::format("failed to seek DISTINCT spill bucket: {}", end.error()));
  std::uint8_t len[8];
  for (int i = 0; i < 8; ++i) len[i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(key.size()) >> (8 * i));
  std::string error;
  if (auto w = io::write_all(fd, len, 8); !w) error = fmt::format("failed to write DISTINCT key length: {}", w.error());
  else if (auto w2 = io::write_all(fd, key.data(), key.size()); !w2) error = fmt::format("failed to write DISTINCT key: {}", w2.error());
  if (error.empty()) return true;
  if (auto t = io::truncate(fd, *end); !t)
    return exec_fail(fmt::format("execution error: {}; failed to roll back partial DISTINCT key: {}", error, t.error()));
  return exec_fail(error);
}

ExecResult<bool> SeenKeySet::insert(Key key) {
  if (disk_) return disk_->insert(key);
  if (memory_.contains(key)) return false;
  const std::uint64_t n = key.size();
  if (memory_bytes_ <= std::numeric_limits<std::uint64_t>::max() - n && memory_bytes_ + n <= budget_) {
    memory_.insert(std::move(key));
    memory_bytes_ += n;
    return true;
  }
  auto disk = DiskKeySet::create();
  if (!disk) return std::unexpected(disk.error());
  for (const auto& k : memory_) {
    auto r = (*disk)->insert(k);
    if (!r) return r;
    if (!*r) return exec_fail("duplicate key found while migrating DISTINCT state");
  }
  auto r = (*disk)->insert(key);
  if (!r) return r;
  memory_.clear();
  memory_bytes_ = 0;
  disk_ = std::move(*disk);
  return r;
}

ExecResult<bool> SeenKeySet::contains(const Key& key) {
  if (disk_) return disk_->contains(key);
  return memory_.contains(key);
}

ExecResult<bool> ExactRowSet::insert_row(const Row& row, std::span<const std::string> columns) {
  auto k = row_key(row, columns);
  if (!k) return std::unexpected(k.error());
  return seen_.insert(std::move(*k));
}

ExecResult<bool> ExactRowSet::contains_row(const Row& row, std::span<const std::string> columns) {
  auto k = row_key(row, columns);
  if (!k) return std::unexpected(k.error());
  return seen_.contains(*k);
}

std::unique_ptr<Distinct> Distinct::all_with_work_mem(physical::OperatorPtr child, std::uint64_t work_mem) {
  return std::unique_ptr<Distinct>(new Distinct(std::move(child), work_mem));
}

std::unique_ptr<Distinct> Distinct::on_with_work_mem(physical::OperatorPtr child, std::vector<scalar::ScalarExpr> on,
                                                     relational::evaluator::EvaluatorPtr evaluator, std::uint64_t work_mem) {
  auto d = std::unique_ptr<Distinct>(new Distinct(std::move(child), work_mem));
  d->on_ = std::move(on);
  d->evaluator_ = std::move(evaluator);
  return d;
}

ExecStatus Distinct::open() {
  reset_seen();
  return child_->open();
}

ExecStatus Distinct::close() {
  reset_seen();
  return child_->close();
}

ExecResult<std::optional<batch::Batch>> Distinct::next() {
  for (;;) {
    auto in = child_->next();
    if (!in || !*in) return in;
    std::vector<Row> kept;
    for (auto& row : (*in)->rows) {
      ExecResult<Key> key;
      if (!on_) {
        key = row_key(row, schema_);
      } else {
        if (!evaluator_) return exec_fail("DISTINCT ON evaluator is not configured");
        std::vector<Value> values;
        for (const auto& e : *on_) {
          auto v = evaluator_->evaluate(e, row);
          if (!v) return std::unexpected(v.error());
          values.push_back(std::move(*v));
        }
        key = encode_key(values);
      }
      if (!key) return std::unexpected(key.error());
      auto fresh = seen_.insert(std::move(*key));
      if (!fresh) return std::unexpected(fresh.error());
      if (*fresh) kept.push_back(std::move(row));
    }
    if (!kept.empty()) return batch::Batch{{schema_}, std::move(kept)};
  }
}

}  // namespace zoq_execution::distinct
