#include "zoq-execution/spill/format.h"

#include <unistd.h>

#include <bit>
#include <cstring>
#include <limits>
#include <new>

#include <fmt/format.h>

#include "zoq-core/utf8.h"

namespace zoq_execution::spill::format {

using physical::exec_fail;
using zoq_core::types::decimal::DecimalValue;
using zoq_core::types::temporal::TemporalValue;
using zoq_core::types::value::ValueKind;
using TV = TemporalValue;

namespace {

constexpr const char* kNestingMessage = "spill value nesting exceeds 128 levels";

ExecStatus checked_add(std::uint64_t& total, std::uint64_t amount, std::string_view item) {
  if (total > std::numeric_limits<std::uint64_t>::max() - amount) return exec_fail(fmt::format("{} size overflow", item));
  total += amount;
  return {};
}

// Temporal payload sizes, value tag excluded (temporal tag included).
std::uint64_t temporal_size(const TemporalValue& t) {
  switch (t.kind()) {
    case zoq_core::types::temporal::TemporalKind::Date: return 5;
    case zoq_core::types::temporal::TemporalKind::TimeTz: return 13;
    case zoq_core::types::temporal::TemporalKind::Interval: return 17;
    default: return 9;
  }
}

template <class T>
void put_le(std::uint8_t* out, T v) {
  auto u = static_cast<std::make_unsigned_t<T>>(v);
  for (std::size_t i = 0; i < sizeof(T); ++i) out[i] = static_cast<std::uint8_t>(u >> (8 * i));
}

template <class T>
T get_le(const std::uint8_t* in) {
  std::make_unsigned_t<T> u = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) u |= static_cast<std::make_unsigned_t<T>>(in[i]) << (8 * i);
  return static_cast<T>(u);
}

}  // namespace

namespace binary::encode {

ExecStatus add_value_size(std::uint64_t& total, const Value& v, std::uint32_t depth) {
  if (depth > kMaxNesting) return exec_fail(kNestingMessage);
  if (auto r = checked_add(total, 1, "value tag"); !r) return r;
  switch (v.kind()) {
    case ValueKind::Null: return {};
    case ValueKind::Bool: return checked_add(total, 1, "boolean value");
    case ValueKind::Int:
    case ValueKind::Float: return checked_add(total, 8, "numeric value");
    case ValueKind::Str: {
      if (auto r = checked_add(total, 8, "string value"); !r) return r;
      return checked_add(total, v.as_str().size(), "string value");
    }
    case ValueKind::Bytes: {
      if (auto r = checked_add(total, 8, "byte value length"); !r) return r;
      return checked_add(total, v.as_bytes().size(), "byte value");
    }
    case ValueKind::Temporal: return checked_add(total, temporal_size(v.as_temporal()), "temporal value");
    case ValueKind::Decimal: {
      const auto text = v.as_decimal().to_sql_string();
      return checked_add(total, 8 + static_cast<std::uint64_t>(text.size()), "decimal value");
    }
    case ValueKind::List: {
      if (auto r = checked_add(total, 8, "list length"); !r) return r;
      for (const auto& e : v.as_list())
        if (auto r = add_value_size(total, e, depth + 1); !r) return r;
      return {};
    }
    case ValueKind::Map: {
      if (auto r = checked_add(total, 8, "map length"); !r) return r;
      for (const auto& [k, e] : v.as_map()) {
        if (auto r = checked_add(total, 8 + static_cast<std::uint64_t>(k.size()), "map key"); !r) return r;
        if (auto r = add_value_size(total, e, depth + 1); !r) return r;
      }
      return {};
    }
  }
  return {};
}

ExecResult<std::uint64_t> encoded_rows_size(std::span<const std::string> columns, std::span<const Row> rows,
                                            std::uint64_t row_count) {
  std::uint64_t total = 16;
  for (const auto& c : columns)
    if (auto r = checked_add(total, 8 + static_cast<std::uint64_t>(c.size()), "schema column"); !r)
      return std::unexpected(r.error());
  if (auto r = checked_add(total, 8, "batch row count"); !r) return std::unexpected(r.error());
  (void)row_count;
  for (const auto& row : rows) {
    if (auto r = checked_add(total, 8, "row field count"); !r) return std::unexpected(r.error());
    for (const auto& [k, v] : row) {
      if (auto r = checked_add(total, 8 + static_cast<std::uint64_t>(k.size()), "row field name"); !r)
        return std::unexpected(r.error());
      if (auto r = add_value_size(total, v, 0); !r) return std::unexpected(r.error());
    }
  }
  return total;
}

namespace {

class RecordWriter {
 public:
  explicit RecordWriter(int fd) : w_(fd) {}

  ExecStatus raw(const void* data, std::size_t n, std::string_view label) {
    if (auto r = w_.write(data, n); !r) return exec_fail(fmt::format("failed to write spill {}: {}", label, r.error()));
    return {};
  }
  template <class T>
  ExecStatus le(T v, std::string_view label) {
    std::uint8_t b[sizeof(T)];
    put_le(b, v);
    return raw(b, sizeof(T), label);
  }
  ExecStatus length(std::uint64_t n) { return le<std::uint64_t>(n, "length"); }
  ExecStatus bytes(std::string_view s) {
    if (auto r = length(s.size()); !r) return r;
    return raw(s.data(), s.size(), "byte payload");
  }
  ExecStatus tag(std::uint8_t t) { return raw(&t, 1, "value tag"); }

  ExecStatus value(const Value& v, std::uint32_t depth);
  ExecStatus temporal(const TemporalValue& t);
  io::IoResult flush() { return w_.flush(); }

 private:
  io::BufferedWriter w_;
};

ExecStatus RecordWriter::temporal(const TemporalValue& t) {
  const auto kind = static_cast<std::uint8_t>(t.kind());
  if (auto r = tag(kind); !r) return r;
  if (const auto* d = t.get_if<TV::Date>()) return le<std::int32_t>(d->days, "date");
  if (const auto* x = t.get_if<TV::Time>()) return le<std::int64_t>(x->micros, "time");
  if (const auto* x = t.get_if<TV::TimeTz>()) {
    if (auto r = le<std::int64_t>(x->micros, "time with time zone"); !r) return r;
    return le<std::int32_t>(x->offset_minutes, "time zone offset");
  }
  if (const auto* x = t.get_if<TV::Timestamp>()) return le<std::int64_t>(x->micros, "timestamp");
  if (const auto* x = t.get_if<TV::TimestampTz>()) return le<std::int64_t>(x->micros, "timestamp with time zone");
  const auto* iv = t.get_if<TV::Interval>();
  if (auto r = le<std::int32_t>(iv->months, "interval months"); !r) return r;
  if (auto r = le<std::int32_t>(iv->days, "interval days"); !r) return r;
  return le<std::int64_t>(iv->micros, "interval micros");
}

ExecStatus RecordWriter::value(const Value& v, std::uint32_t depth) {
  if (depth > kMaxNesting) return exec_fail(kNestingMessage);
  if (auto r = tag(static_cast<std::uint8_t>(v.kind())); !r) return r;
  switch (v.kind()) {
    case ValueKind::Null: return {};
    case ValueKind::Bool: {
      const std::uint8_t b = v.as_bool() ? 1 : 0;
      if (auto r = w_.write(&b, 1); !r) return exec_fail(fmt::format("failed to write boolean: {}", r.error()));
      return {};
    }
    case ValueKind::Int: return le<std::int64_t>(v.as_int(), "integer");
    case ValueKind::Float: return le<std::uint64_t>(std::bit_cast<std::uint64_t>(v.as_float()), "float");
    case ValueKind::Str: return bytes(v.as_str());
    case ValueKind::Bytes: {
      const auto& b = v.as_bytes();
      if (auto r = length(b.size()); !r) return r;
      return raw(b.data(), b.size(), "byte payload");
    }
    case ValueKind::Temporal: return temporal(v.as_temporal());
    case ValueKind::Decimal: return bytes(v.as_decimal().to_sql_string());
    case ValueKind::List: {
      if (auto r = length(v.as_list().size()); !r) return r;
      for (const auto& e : v.as_list())
        if (auto r = value(e, depth + 1); !r) return r;
      return {};
    }
    case ValueKind::Map: {
      if (auto r = length(v.as_map().size()); !r) return r;
      for (const auto& [k, e] : v.as_map()) {
        if (auto r = bytes(k); !r) return r;
        if (auto r = value(e, depth + 1); !r) return r;
      }
      return {};
    }
  }
  return {};
}

ExecStatus write_batches(RecordWriter& w, std::span<const Batch> batches) {
  for (const auto& b : batches) {
    auto size = encoded_size(b);
    if (!size) return std::unexpected(size.error());
    if (*size < 8) return exec_fail("spill batch record size underflow");
    if (auto r = w.length(*size - 8); !r) return r;
    if (auto r = w.length(b.schema.columns.size()); !r) return r;
    for (const auto& c : b.schema.columns)
      if (auto r = w.bytes(c); !r) return r;
    if (auto r = w.length(b.rows.size()); !r) return r;
    for (const auto& row : b.rows) {
      if (auto r = w.length(row.size()); !r) return r;
      for (const auto& [k, v] : row) {
        if (auto r = w.bytes(k); !r) return r;
        if (auto r = w.value(v, 0); !r) return r;
      }
    }
  }
  if (auto r = w.flush(); !r) return exec_fail(fmt::format("failed to flush spill file: {}", r.error()));
  return {};
}

}  // namespace

ExecStatus append_batches(int fd, std::span<const Batch> batches) {
  auto start = io::seek(fd, 0, SEEK_END);
  if (!start) return exec_fail(fmt::format("failed to seek spill file: {}", start.error()));
  ExecStatus result;
  {
    RecordWriter w(fd);
    result = write_batches(w, batches);
  }
  if (result) return {};
  const std::string first = result.error().to_string();
  if (auto t = io::truncate(fd, *start); !t)
    return exec_fail(fmt::format("{}; failed to roll back partial spill write: {}", first, t.error()));
  if (auto s = io::seek(fd, 0, SEEK_END); !s)
    return exec_fail(fmt::format("{}; failed to restore spill position: {}", first, s.error()));
  return result;
}

}  // namespace binary::encode

ExecResult<io::BufferedReader> open_spill_reader(const zoq_core::temp_dir::TempFile& file) {
  auto fd = io::reopen_for_reading(file.path());
  if (!fd) return exec_fail(fmt::format("failed to reopen spill file: {}", fd.error()));
  io::BufferedReader reader(std::move(*fd));
  char header[11];
  auto got = reader.read(header, sizeof header);
  if (!got) return exec_fail(fmt::format("failed to read spill header: {}", got.error()));
  if (*got != sizeof header) return exec_fail("failed to read spill header: unexpected end of file");
  if (std::string_view(header, sizeof header) != kSpillHeader) return exec_fail("invalid spill file header");
  return reader;
}

ExecResult<std::optional<std::vector<std::uint8_t>>> read_bounded_spill_record(io::BufferedReader& reader,
                                                                               std::uint64_t max_record,
                                                                               std::string_view label) {
  std::uint8_t prefix[8];
  auto first = reader.read(prefix, 1);
  if (!first) return exec_fail(fmt::format("failed to read {} length: {}", label, first.error()));
  if (*first == 0) return std::nullopt;
  auto rest = reader.read(prefix + 1, 7);
  if (!rest) return exec_fail(fmt::format("truncated {} length prefix: {}", label, rest.error()));
  if (*rest != 7) return exec_fail(fmt::format("truncated {} length prefix: unexpected end of file", label));
  const auto length = get_le<std::uint64_t>(prefix);
  if (length > std::numeric_limits<std::uint64_t>::max() - 8) return exec_fail(fmt::format("{} length overflow", label));
  if (length + 8 > max_record)
    return exec_fail(fmt::format("{} exceeds recorded maximum of {} bytes", label, max_record));
  std::vector<std::uint8_t> payload;
  try {
    payload.resize(length);
  } catch (const std::bad_alloc& e) {
    return exec_fail(fmt::format("unable to allocate {} bytes for {}: {}", length, label, e.what()));
  }
  auto got = reader.read(payload.data(), payload.size());
  if (!got) return exec_fail(fmt::format("truncated {} payload: {}", label, got.error()));
  if (*got != length) return exec_fail(fmt::format("truncated {} payload: unexpected end of file", label));
  return payload;
}

namespace binary::decode {

ExecResult<std::span<const std::uint8_t>> BinaryReader::take(std::size_t width, std::string_view label) {
  if (pos_ > std::numeric_limits<std::size_t>::max() - width) return exec_fail(fmt::format("{} offset overflow", label));
  if (pos_ + width > data_.size()) return exec_fail(fmt::format("truncated {}", label));
  auto s = data_.subspan(pos_, width);
  pos_ += width;
  return s;
}

ExecResult<std::uint64_t> BinaryReader::read_u64(std::string_view label) {
  auto b = take(8, label);
  if (!b) return std::unexpected(b.error());
  return get_le<std::uint64_t>(b->data());
}

ExecResult<std::int64_t> BinaryReader::read_i64(std::string_view label) {
  auto b = take(8, label);
  if (!b) return std::unexpected(b.error());
  return get_le<std::int64_t>(b->data());
}

ExecResult<std::uint64_t> BinaryReader::read_count(std::string_view label, std::uint64_t min_item_size) {
  auto n = read_u64(label);
  if (!n) return n;
  const std::uint64_t remaining = data_.size() - pos_;
  if (*n > remaining / min_item_size) return exec_fail(fmt::format("invalid {} {}", label, *n));
  return n;
}

ExecResult<std::span<const std::uint8_t>> BinaryReader::read_bytes(std::string_view label) {
  auto n = read_u64(label);
  if (!n) return std::unexpected(n.error());
  if (*n > std::numeric_limits<std::size_t>::max() - pos_) return exec_fail(fmt::format("{} offset overflow", label));
  if (pos_ + *n > data_.size()) return exec_fail(fmt::format("truncated {}", label));
  auto s = data_.subspan(pos_, *n);
  pos_ += *n;
  return s;
}

ExecResult<std::string> BinaryReader::read_string(std::string_view label) {
  auto b = read_bytes(label);
  if (!b) return std::unexpected(b.error());
  std::string s(reinterpret_cast<const char*>(b->data()), b->size());
  if (!zoq_core::utf8::valid(s)) return exec_fail(fmt::format("invalid UTF-8 in {}: invalid byte sequence", label));
  return s;
}

ExecResult<Value> BinaryReader::read_temporal() {
  auto tag = take(1, "temporal tag");
  if (!tag) return std::unexpected(tag.error());
  auto i32 = [&](std::string_view label) -> ExecResult<std::int32_t> {
    auto b = take(4, label);
    if (!b) return std::unexpected(b.error());
    return get_le<std::int32_t>(b->data());
  };
  switch ((*tag)[0]) {
    case 0: {
      auto d = i32("date");
      if (!d) return std::unexpected(d.error());
      return Value::temporal(TV::date(*d));
    }
    case 1: {
      auto m = read_i64("time");
      if (!m) return std::unexpected(m.error());
      return Value::temporal(TV::time(*m));
    }
    case 2: {
      auto m = read_i64("time with time zone");
      if (!m) return std::unexpected(m.error());
      auto o = i32("time zone offset");
      if (!o) return std::unexpected(o.error());
      return Value::temporal(TV::time_tz(*m, *o));
    }
    case 3: {
      auto m = read_i64("timestamp");
      if (!m) return std::unexpected(m.error());
      return Value::temporal(TV::timestamp(*m));
    }
    case 4: {
      auto m = read_i64("timestamp with time zone");
      if (!m) return std::unexpected(m.error());
      return Value::temporal(TV::timestamp_tz(*m));
    }
    case 5: {
      auto mo = i32("interval months");
      if (!mo) return std::unexpected(mo.error());
      auto d = i32("interval days");
      if (!d) return std::unexpected(d.error());
      auto us = read_i64("interval micros");
      if (!us) return std::unexpected(us.error());
      return Value::temporal(TV::interval(*mo, *d, *us));
    }
    default: return exec_fail(fmt::format("invalid temporal tag {}", (*tag)[0]));
  }
}

ExecResult<Value> BinaryReader::read_value(std::uint32_t depth) {
  if (depth > kMaxNesting) return exec_fail(kNestingMessage);
  auto tag = take(1, "value tag");
  if (!tag) return std::unexpected(tag.error());
  switch ((*tag)[0]) {
    case 0: return Value::null();
    case 1: {
      auto b = take(1, "boolean value");
      if (!b) return std::unexpected(b.error());
      if ((*b)[0] > 1) return exec_fail(fmt::format("invalid boolean value {}", (*b)[0]));
      return Value::boolean((*b)[0] == 1);
    }
    case 2: {
      auto v = read_i64("integer value");
      if (!v) return std::unexpected(v.error());
      return Value::integer(*v);
    }
    case 3: {
      auto v = read_u64("float value");
      if (!v) return std::unexpected(v.error());
      return Value::floating(std::bit_cast<double>(*v));
    }
    case 4: {
      auto s = read_string("string value");
      if (!s) return std::unexpected(s.error());
      return Value::str(std::move(*s));
    }
    case 5: {
      auto b = read_bytes("byte value");
      if (!b) return std::unexpected(b.error());
      return Value::bytes(Value::Bytes(b->begin(), b->end()));
    }
    case 6: return read_temporal();
    case 7: {
      auto s = read_string("decimal value");
      if (!s) return std::unexpected(s.error());
      auto d = DecimalValue::parse(*s);
      if (!d) return exec_fail(fmt::format("invalid decimal in spill file: invalid decimal text {:?}", *s));
      return Value::decimal(*d);
    }
    case 8: {
      auto n = read_count("list length", 1);
      if (!n) return std::unexpected(n.error());
      Value::List items;
      try {
        items.reserve(*n);
      } catch (const std::bad_alloc& e) {
        return exec_fail(fmt::format("cannot allocate spill list: {}", e.what()));
      }
      for (std::uint64_t i = 0; i < *n; ++i) {
        auto v = read_value(depth + 1);
        if (!v) return v;
        items.push_back(std::move(*v));
      }
      return Value::list(std::move(items));
    }
    case 9: {
      auto n = read_count("map length", 9);
      if (!n) return std::unexpected(n.error());
      Value::Map entries;
      for (std::uint64_t i = 0; i < *n; ++i) {
        auto k = read_string("map key");
        if (!k) return std::unexpected(k.error());
        auto v = read_value(depth + 1);
        if (!v) return v;
        if (entries.contains(*k)) return exec_fail(fmt::format("duplicate key `{}` in spill map", *k));
        entries.emplace(std::move(*k), std::move(*v));
      }
      return Value::map(std::move(entries));
    }
    default: return exec_fail(fmt::format("invalid spill value tag {}", (*tag)[0]));
  }
}

ExecStatus BinaryReader::finish(std::string_view label) const {
  if (pos_ != data_.size()) return exec_fail(fmt::format("{} has {} trailing bytes", label, data_.size() - pos_));
  return {};
}

ExecResult<Batch> decode_batch(std::span<const std::uint8_t> payload) {
  BinaryReader r(payload);
  Batch b;
  auto ncols = r.read_count("schema column count", 8);
  if (!ncols) return std::unexpected(ncols.error());
  try {
    b.schema.columns.reserve(*ncols);
  } catch (const std::bad_alloc& e) {
    return exec_fail(fmt::format("cannot allocate spill schema: {}", e.what()));
  }
  for (std::uint64_t i = 0; i < *ncols; ++i) {
    auto c = r.read_string("schema column");
    if (!c) return std::unexpected(c.error());
    b.schema.columns.push_back(std::move(*c));
  }
  auto nrows = r.read_count("batch row count", 8);
  if (!nrows) return std::unexpected(nrows.error());
  try {
    b.rows.reserve(*nrows);
  } catch (const std::bad_alloc& e) {
    return exec_fail(fmt::format("cannot allocate spill rows: {}", e.what()));
  }
  for (std::uint64_t i = 0; i < *nrows; ++i) {
    auto nf = r.read_count("row field count", 9);
    if (!nf) return std::unexpected(nf.error());
    Row row;
    for (std::uint64_t f = 0; f < *nf; ++f) {
      auto k = r.read_string("row field name");
      if (!k) return std::unexpected(k.error());
      auto v = r.read_value(0);
      if (!v) return std::unexpected(v.error());
      if (row.contains(*k)) return exec_fail(fmt::format("duplicate field `{}` in spill row", *k));
      row.emplace(std::move(*k), std::move(*v));
    }
    b.rows.push_back(std::move(row));
  }
  if (auto f = r.finish("spill batch"); !f) return std::unexpected(f.error());
  return b;
}

}  // namespace binary::decode

}  // namespace zoq_execution::spill::format
