#include "zoq-execution/spill/indexed.h"

#include <unistd.h>

#include <algorithm>

#include <bit>
#include <cstring>
#include <limits>
#include <new>

#include <fmt/format.h>

#include "zoq-core/json/json.h"
#include "zoq-core/types/temporal_json.h"

namespace zoq_execution::spill {

using physical::exec_fail;
using physical::ExecResult;
using physical::ExecStatus;

namespace format::indexed {

using zoq_core::json::Content;
using zoq_core::types::decimal::DecimalValue;
using zoq_core::types::value::ValueKind;

void encode_value(std::string& out, const Value& v) {
  namespace json = zoq_core::json;
  switch (v.kind()) {
    case ValueKind::Null: out += "\"Null\""; return;
    case ValueKind::Bool: out += v.as_bool() ? "{\"Bool\":true}" : "{\"Bool\":false}"; return;
    case ValueKind::Int: out += fmt::format("{{\"Int\":{}}}", v.as_int()); return;
    case ValueKind::Float:
      out += fmt::format("{{\"Float\":{}}}", std::bit_cast<std::uint64_t>(v.as_float()));
      return;
    case ValueKind::Str:
      out += "{\"Str\":";
      json::append_string(out, v.as_str());
      out += '}';
      return;
    case ValueKind::Bytes: {
      out += "{\"Bytes\":[";
      bool first = true;
      for (auto b : v.as_bytes()) {
        if (!first) out += ',';
        first = false;
        out += fmt::format("{}", b);
      }
      out += "]}";
      return;
    }
    case ValueKind::Temporal:
      out += "{\"Temporal\":";
      zoq_core::types::temporal::serialize(v.as_temporal(), out);
      out += '}';
      return;
    case ValueKind::Decimal:
      out += "{\"Decimal\":";
      json::append_string(out, v.as_decimal().to_sql_string());
      out += '}';
      return;
    case ValueKind::List: {
      out += "{\"List\":[";
      bool first = true;
      for (const auto& e : v.as_list()) {
        if (!first) out += ',';
        first = false;
        encode_value(out, e);
      }
      out += "]}";
      return;
    }
    case ValueKind::Map:
      out += "{\"Map\":";
      encode_row(out, v.as_map());
      out += '}';
      return;
  }
}

void encode_row(std::string& out, const Row& row) {
  out += '{';
  bool first = true;
  for (const auto& [k, v] : row) {
    if (!first) out += ',';
    first = false;
    zoq_core::json::append_string(out, k);
    out += ':';
    encode_value(out, v);
  }
  out += '}';
}

namespace {

std::unexpected<physical::ExecError> shape_error(std::string_view what) {
  return exec_fail(fmt::format("failed to deserialize indexed spill row: {}", what));
}

ExecResult<Value> convert(const Content& c);

ExecResult<Value> convert_tagged(std::string_view tag, const Content& body) {
  using K = Content::Kind;
  if (tag == "Null") {
    if (!body.is_null()) return shape_error("Null carries no value");
    return Value::null();
  }
  if (tag == "Bool") {
    if (body.kind() != K::Bool) return shape_error("Bool expects a boolean");
    return Value::boolean(body.as_bool());
  }
  if (tag == "Int") {
    if (body.kind() == K::I64) return Value::integer(body.as_i64());
    if (body.kind() == K::U64 && body.as_u64() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return Value::integer(static_cast<std::int64_t>(body.as_u64()));
    return shape_error("Int expects a signed 64-bit integer");
  }
  if (tag == "Float") {
    if (body.kind() != K::U64) return shape_error("Float expects an unsigned 64-bit bit pattern");
    return Value::floating(std::bit_cast<double>(body.as_u64()));
  }
  if (tag == "Str") {
    if (body.kind() != K::String) return shape_error("Str expects a string");
    return Value::str(body.as_string());
  }
  if (tag == "Bytes") {
    if (body.kind() != K::Array) return shape_error("Bytes expects an array");
    Value::Bytes bytes;
    bytes.reserve(body.as_array().size());
    for (const auto& b : body.as_array()) {
      if (b.kind() != K::U64 || b.as_u64() > 255) return shape_error("Bytes expects integers 0 to 255");
      bytes.push_back(static_cast<std::uint8_t>(b.as_u64()));
    }
    return Value::bytes(std::move(bytes));
  }
  if (tag == "Temporal") {
    auto t = zoq_core::types::temporal::deserialize_tree(body);
    if (!t) return exec_fail(fmt::format("failed to deserialize indexed spill row: {}", t.error().display()));
    return Value::temporal(*t);
  }
  if (tag == "Decimal") {
    if (body.kind() != K::String) return shape_error("Decimal expects a string");
    auto d = DecimalValue::parse(body.as_string());
    if (!d) return exec_fail(fmt::format("invalid decimal in spill file: {}", body.as_string()));
    return Value::decimal(*d);
  }
  if (tag == "List") {
    if (body.kind() != K::Array) return shape_error("List expects an array");
    Value::List items;
    items.reserve(body.as_array().size());
    for (const auto& e : body.as_array()) {
      auto v = convert(e);
      if (!v) return std::unexpected(v.error());
      items.push_back(std::move(*v));
    }
    return Value::list(std::move(items));
  }
  if (tag == "Map") {
    if (body.kind() != K::Object) return shape_error("Map expects an object");
    Value::Map entries;
    for (const auto& m : body.as_object()) {
      auto v = convert(m.value);
      if (!v) return std::unexpected(v.error());
      entries.insert_or_assign(m.key, std::move(*v));
    }
    return Value::map(std::move(entries));
  }
  return shape_error(fmt::format("unknown value kind `{}`", tag));
}

ExecResult<Value> convert(const Content& c) {
  if (c.kind() == Content::Kind::String) {
    if (c.as_string() == "Null") return Value::null();
    return shape_error(fmt::format("unknown value kind `{}`", c.as_string()));
  }
  if (c.kind() != Content::Kind::Object || c.as_object().size() != 1)
    return shape_error("a value must be \"Null\" or an object with one member");
  const auto& m = c.as_object().front();
  return convert_tagged(m.key, m.value);
}

}  // namespace

ExecResult<Value> StoredValue::into_value() && { return convert(content_); }

ExecResult<Row> decode_row(std::string_view payload) {
  auto parsed = zoq_core::json::parse(payload);
  if (!parsed) return exec_fail(fmt::format("failed to deserialize indexed spill row: {}", parsed.error().display()));
  if (parsed->kind() != Content::Kind::Object) return shape_error("a row must be a JSON object");
  Row row;
  for (auto& m : parsed->as_object()) {
    auto v = StoredValue(std::move(m.value)).into_value();
    if (!v) return std::unexpected(v.error());
    row.insert_or_assign(m.key, std::move(*v));
  }
  return row;
}

}  // namespace format::indexed

namespace {

void put_le(std::uint8_t* out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint64_t get_le(const std::uint8_t* in) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | in[i];
  return v;
}

}  // namespace

ExecResult<IndexedSpill> IndexedSpill::create() {
  auto data = io::create_temp_file();
  if (!data) return exec_fail(fmt::format("failed to create indexed spill data: {}", data.error()));
  auto offsets = io::create_temp_file();
  // The data file's owner is dropped on this path, which deletes it.
  if (!offsets) return exec_fail(fmt::format("failed to create indexed spill offsets: {}", offsets.error()));
  return IndexedSpill(std::move(*data), std::move(*offsets));
}

namespace {

// Appends are written in pieces of about this size, and reads fetch windows of it.
constexpr std::size_t kChunk = 64 * 1024;

}  // namespace

ExecStatus IndexedSpill::flush() {
  if (data_pending_.empty() && offsets_pending_.empty()) return {};
  // Reads never move the descriptors (they read at an offset), so both stand at the end of
  // what has been written.
  const int dfd = data_->fd(), ofd = offsets_->fd();
  io::IoResult written = io::write_all(dfd, data_pending_.data(), data_pending_.size());
  if (written) written = io::write_all(ofd, offsets_pending_.data(), offsets_pending_.size());
  if (!written) {
    io::IoResult data_rb = io::truncate(dfd, data_flushed_);
    if (data_rb) {
      if (auto s = io::seek(dfd, static_cast<std::int64_t>(data_flushed_), SEEK_SET); !s) data_rb = std::unexpected(s.error());
    }
    io::IoResult off_rb = io::truncate(ofd, offsets_flushed_);
    if (off_rb) {
      if (auto s = io::seek(ofd, static_cast<std::int64_t>(offsets_flushed_), SEEK_SET); !s) off_rb = std::unexpected(s.error());
    }
    std::string msg = fmt::format("failed to append indexed spill row: {}", written.error());
    if (!data_rb && !off_rb)
      msg += fmt::format("; data rollback failed: {}; offset rollback failed: {}", data_rb.error(), off_rb.error());
    else if (!data_rb)
      msg += fmt::format("; data rollback failed: {}", data_rb.error());
    else if (!off_rb)
      msg += fmt::format("; offset rollback failed: {}", off_rb.error());
    return exec_fail(std::move(msg));
  }
  data_flushed_ += data_pending_.size();
  offsets_flushed_ += offsets_pending_.size();
  data_pending_.clear();
  offsets_pending_.clear();
  return {};
}

ExecStatus IndexedSpill::push(const batch::Row& row) {
  std::string payload;
  payload.reserve(128);
  format::indexed::encode_row(payload, row);
  if (rows_ == std::numeric_limits<std::uint64_t>::max()) return exec_fail("indexed spill row count overflow");
  std::uint64_t new_bytes = 0;
  if (__builtin_add_overflow(bytes_, 8, &new_bytes) || __builtin_add_overflow(new_bytes, payload.size(), &new_bytes))
    return exec_fail("indexed spill byte count overflow");
  // Written before this row joins the pending appends, so that a failed write never takes a
  // row that was reported as stored with it.
  if (!data_pending_.empty() && data_pending_.size() + 8 + payload.size() > kChunk) {
    if (auto st = flush(); !st) return st;
  }
  std::uint8_t len[8], off[8];
  put_le(len, payload.size());
  put_le(off, bytes_);
  data_pending_.append(reinterpret_cast<const char*>(len), 8);
  data_pending_ += payload;
  offsets_pending_.append(reinterpret_cast<const char*>(off), 8);
  rows_ += 1;
  bytes_ = new_bytes;
  return {};
}

ExecResult<std::string_view> IndexedSpill::read_range(int fd, std::uint64_t flushed, const std::string& pending,
                                                     ReadWindow& window, std::uint64_t from, std::uint64_t to,
                                                     std::string_view what) {
  if (from >= flushed) {
    if (to - flushed > pending.size())
      return exec_fail(fmt::format("failed to read indexed spill {}: unexpected end of file", what));
    return std::string_view(pending).substr(static_cast<std::size_t>(from - flushed),
                                            static_cast<std::size_t>(to - from));
  }
  // Appends are written whole, so a record lies either on disk or among the pending bytes.
  if (to > flushed) return exec_fail(fmt::format("indexed spill {} straddles the written end of its file", what));
  if (!window.holds(from, to)) {
    // A walk backwards gets the window that ends at the record, any other read the one that
    // starts there.
    std::uint64_t start = from;
    if (!window.bytes.empty() && to <= window.start) start = std::min(from, to > kChunk ? to - kChunk : 0);
    const std::uint64_t end = std::min(flushed, std::max(start + kChunk, to));
    const std::uint64_t length = end - start;
    try {
      window.bytes.resize(static_cast<std::size_t>(length));
    } catch (const std::bad_alloc& e) {
      window.bytes.clear();
      return exec_fail(fmt::format("unable to allocate indexed spill {} of {} bytes: {}", what, length, e.what()));
    } catch (const std::length_error& e) {
      window.bytes.clear();
      return exec_fail(fmt::format("unable to allocate indexed spill {} of {} bytes: {}", what, length, e.what()));
    }
    auto got = io::read_at(fd, window.bytes.data(), window.bytes.size(), start);
    if (!got) {
      window.bytes.clear();
      return exec_fail(fmt::format("failed to read indexed spill {}: {}", what, got.error()));
    }
    window.start = start;
    window.bytes.resize(*got);
    if (!window.holds(from, to))
      return exec_fail(fmt::format("failed to read indexed spill {}: unexpected end of file", what));
  }
  return std::string_view(window.bytes).substr(static_cast<std::size_t>(from - window.start),
                                               static_cast<std::size_t>(to - from));
}

ExecResult<std::uint64_t> IndexedSpill::offset_of(std::uint64_t index) {
  std::uint64_t pos = 0;
  if (__builtin_mul_overflow(index, 8, &pos)) return exec_fail("indexed spill offset position overflow");
  auto bytes = read_range(offsets_->fd(), offsets_flushed_, offsets_pending_, offsets_window_, pos, pos + 8, "offset");
  if (!bytes) return std::unexpected(bytes.error());
  return get_le(reinterpret_cast<const std::uint8_t*>(bytes->data()));
}

ExecResult<batch::Row> IndexedSpill::get(std::uint64_t i) {
  if (i >= rows_) return exec_fail(fmt::format("indexed spill row {} is outside 0..{}", i, rows_));
  auto start = offset_of(i);
  if (!start) return std::unexpected(start.error());
  const std::uint64_t S = *start;
  std::uint64_t E = bytes_;
  if (i + 1 < rows_) {
    auto end = offset_of(i + 1);
    if (!end) return std::unexpected(end.error());
    E = *end;
  }
  std::uint64_t payload_start = 0;
  if (__builtin_add_overflow(S, 8, &payload_start)) return exec_fail("indexed spill payload offset overflow");
  if (E < payload_start || E > bytes_)
    return exec_fail(fmt::format("indexed spill record bounds {}..{} are outside data length {}", S, E, bytes_));
  auto record = read_range(data_->fd(), data_flushed_, data_pending_, data_window_, S, E, "row");
  if (!record) return std::unexpected(record.error());
  const std::uint64_t N = get_le(reinterpret_cast<const std::uint8_t*>(record->data()));
  if (N != E - payload_start)
    return exec_fail(fmt::format("indexed spill row length {} does not match record payload {}", N, E - payload_start));
  return format::indexed::decode_row(record->substr(8));
}

}  // namespace zoq_execution::spill
