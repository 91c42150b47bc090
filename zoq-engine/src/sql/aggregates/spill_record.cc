#include "zoq-engine/sql/aggregates/spill_record.h"

#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "zoq-core/types/value_json.h"

namespace zoq_engine::sql::aggregates::value_buffer {

namespace json = zoq_core::json;
using zoq_core::types::value::ValueKind;
using zoq_core::types::value::ValueMap;

namespace {

constexpr std::string_view kTag = "$zoq_type";

bool needs_escape(const Value& v) {
  switch (v.kind()) {
    case ValueKind::Float:
      return !std::isfinite(v.as_float());
    case ValueKind::List:
      for (const auto& e : v.as_list())
        if (needs_escape(e)) return true;
      return false;
    case ValueKind::Map:
      if (v.as_map().contains(kTag)) return true;
      for (const auto& [k, e] : v.as_map())
        if (needs_escape(e)) return true;
      return false;
    default:
      return false;
  }
}

Value escape(const Value& v) {
  switch (v.kind()) {
    case ValueKind::Float: {
      double f = v.as_float();
      if (std::isfinite(f)) return v;
      ValueMap m;
      m.emplace(std::string(kTag), Value::str("float"));
      m.emplace("value", Value::str(std::isnan(f) ? "NaN" : (f > 0 ? "inf" : "-inf")));
      // The NaN's payload and sign are kept as well: DISTINCT keys tell NaN patterns apart.
      std::uint64_t bits;
      std::memcpy(&bits, &f, sizeof bits);
      m.emplace("bits", Value::str(fmt::format("{:016x}", bits)));
      return Value::map(std::move(m));
    }
    case ValueKind::List: {
      Value::List out;
      out.reserve(v.as_list().size());
      for (const auto& e : v.as_list()) out.push_back(needs_escape(e) ? escape(e) : e);
      return Value::list(std::move(out));
    }
    case ValueKind::Map: {
      ValueMap inner;
      for (const auto& [k, e] : v.as_map()) inner.emplace(k, needs_escape(e) ? escape(e) : e);
      if (!v.as_map().contains(kTag)) return Value::map(std::move(inner));
      ValueMap m;
      m.emplace(std::string(kTag), Value::str("map"));
      m.emplace("value", Value::map(std::move(inner)));
      return Value::map(std::move(m));
    }
    default:
      return v;
  }
}

bool has_escape(const Value& v) {
  switch (v.kind()) {
    case ValueKind::List:
      for (const auto& e : v.as_list())
        if (has_escape(e)) return true;
      return false;
    case ValueKind::Map:
      if (v.as_map().contains(kTag)) return true;
      for (const auto& [k, e] : v.as_map())
        if (has_escape(e)) return true;
      return false;
    default:
      return false;
  }
}

Value unescape(Value v) {
  if (v.kind() == ValueKind::List) {
    for (auto& e : v.as_list()) e = unescape(std::move(e));
    return v;
  }
  if (v.kind() != ValueKind::Map) return v;
  auto& m = v.as_map();
  auto tag = m.find(kTag);
  if (tag != m.end() && tag->second.kind() == ValueKind::Str) {
    auto body = m.find("value");
    if (tag->second.as_str() == "float" && m.size() == 3 && body != m.end()) {
      auto bits = m.find("bits");
      if (bits != m.end() && bits->second.kind() == ValueKind::Str && bits->second.as_str().size() == 16) {
        std::uint64_t b = std::stoull(bits->second.as_str(), nullptr, 16);
        double f;
        std::memcpy(&f, &b, sizeof f);
        return Value::floating(f);
      }
    }
    if (tag->second.as_str() == "map" && m.size() == 2 && body != m.end() && body->second.kind() == ValueKind::Map) {
      Value inner = std::move(body->second);
      for (auto& [k, e] : inner.as_map()) e = unescape(std::move(e));
      return inner;
    }
  }
  for (auto& [k, e] : m) e = unescape(std::move(e));
  return v;
}

}  // namespace

void write_spill_value(json::Writer& w, const Value& v) {
  if (!needs_escape(v)) {
    json::Codec<Value>::write(w, v);
    return;
  }
  json::Codec<Value>::write(w, escape(v));
}

json::JsonStatus read_spill_value(json::Reader& r, Value& out) {
  if (auto st = zoq_core::types::value::read_value_json(r, out); !st) return st;
  if (has_escape(out)) out = unescape(std::move(out));
  return {};
}

SQLResult<SpillLineReader> SpillLineReader::reopen(const zoq_execution::io::TempFilePtr& file,
                                                   std::string_view failure_prefix) {
  auto fd = zoq_execution::io::reopen_for_reading(file->path());
  if (!fd) return std::unexpected(SQLError::internal(fmt::format("{}: {}", failure_prefix, fd.error())));
  return SpillLineReader(std::move(*fd));
}

SQLResult<std::optional<std::string>> SpillLineReader::read_bounded(std::uint64_t max_line, std::string_view label) {
  std::string line;
  std::uint64_t count = 0;
  for (;;) {
    if (pos_ == len_) {
      auto n = zoq_execution::io::read_up_to(fd_.get(), buf_.data(), buf_.size());
      if (!n) return std::unexpected(SQLError::internal(fmt::format("failed to read {}: {}", label, n.error())));
      pos_ = 0;
      len_ = *n;
      if (len_ == 0) {
        if (count == 0) return std::optional<std::string>{};
        return std::unexpected(SQLError::internal(fmt::format("truncated {}: missing record delimiter", label)));
      }
    }
    std::string_view avail(buf_.data() + pos_, len_ - pos_);
    auto nl = avail.find('\n');
    std::size_t take = nl == std::string_view::npos ? avail.size() : nl + 1;
    if (count + take < count) return std::unexpected(SQLError::internal(fmt::format("{} length overflow", label)));
    if (count + take > max_line)
      return std::unexpected(
          SQLError::internal(fmt::format("{} exceeds recorded maximum of {} bytes", label, max_line)));
    line.append(avail.substr(0, take));
    pos_ += take;
    count += take;
    if (nl != std::string_view::npos) {
      line.pop_back();
      return std::optional<std::string>{std::move(line)};
    }
  }
}

SQLResult<std::uint64_t> write_json_spill_line(zoq_execution::io::BufferedWriter& w, std::string_view json,
                                               std::string_view label) {
  auto st = w.write(json.data(), json.size());
  if (st) st = w.write("\n", 1);
  if (!st) return std::unexpected(SQLError::internal(fmt::format("failed to write {}: {}", label, st.error())));
  return json.size() + 1;
}

}  // namespace zoq_engine::sql::aggregates::value_buffer
