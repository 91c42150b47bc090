#include "zoq-core/types/value_json.h"

#include <limits>
#include <new>
#include <type_traits>

#include "small_stack.h"
#include "zoq-core/types/decimal_json.h"
#include "zoq-core/types/temporal_json.h"

namespace zoq_core::types::value {

namespace {

using json::JsonResult;
using json::JsonStatus;

constexpr std::string_view kTagKey = "$zoq_type";
constexpr std::size_t kInitialListCapacity = 4;
constexpr std::size_t kMaxKnownReservation = 4096;

JsonStatus write_bytes(json::Writer& w, const Value::Bytes& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  try {
    hex.reserve(bytes.size() * 2);
  } catch (const std::exception& e) {
    return std::unexpected(
        json::custom_error(std::string("cannot allocate byte value hex representation: ") + e.what()));
  }
  for (std::uint8_t b : bytes) {
    hex.push_back(kDigits[b >> 4]);
    hex.push_back(kDigits[b & 0x0f]);
  }
  w.begin_object();
  w.key(kTagKey);
  w.string("bytes");
  w.key("hex");
  w.string(hex);
  w.end_object();
  return {};
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An `Int` member, within the 32-bit range when `narrow`.
std::optional<std::int64_t> int_member(const ValueMap& m, std::string_view key, bool narrow) {
  auto it = m.find(key);
  if (it == m.end() || it->second.kind() != ValueKind::Int) return std::nullopt;
  const std::int64_t v = it->second.as_int();
  if (narrow && (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())) {
    return std::nullopt;
  }
  return v;
}

std::expected<std::optional<Value>, std::string> decode_bytes(const ValueMap& m) {
  if (m.size() != 2) return std::nullopt;
  auto it = m.find("hex");
  if (it == m.end() || it->second.kind() != ValueKind::Str) return std::nullopt;
  const std::string& hex = it->second.as_str();
  if (hex.size() % 2 != 0) return std::nullopt;
  for (char c : hex) {
    if (hex_digit(c) < 0) return std::nullopt;
  }
  Value::Bytes bytes;
  try {
    bytes.reserve(hex.size() / 2);
  } catch (const std::exception& e) {
    return std::unexpected(std::string("cannot allocate decoded byte value: ") + e.what());
  }
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(hex_digit(hex[i]) << 4 | hex_digit(hex[i + 1])));
  }
  return Value::bytes(std::move(bytes));
}

// Makes room for one more element: doubling from 4, or the count known up front.
JsonStatus grow(ValueList& list) {
  if (list.size() < list.capacity()) return {};
  const bool first = list.capacity() == 0;
  try {
    list.reserve(first ? kInitialListCapacity : list.capacity() * 2);
  } catch (const std::exception& e) {
    return std::unexpected(json::custom_error(std::string(first ? "cannot allocate ZOQ value sequence: "
                                                                : "cannot grow ZOQ value sequence: ") +
                                              e.what()));
  }
  return {};
}

template <class Src>
JsonStatus read_any(Src& src, Value& out);

template <class Src>
JsonStatus read_list(Src& src, ValueList& out, std::string_view expected) {
  auto seq = src.begin_seq(expected);
  if (!seq) return std::unexpected(std::move(seq.error()));
  out.clear();
  if constexpr (std::is_same_v<Src, json::ContentReader>) {
    // A parsed tree knows its element count; reserve it, within reason.
    if (seq->items != nullptr && !seq->items->empty()) {
      try {
        out.reserve(std::min(seq->items->size(), kMaxKnownReservation));
      } catch (const std::exception& e) {
        return std::unexpected(src.seq_abort(
            *seq, json::custom_error(std::string("cannot allocate ZOQ value sequence: ") + e.what())));
      }
    }
  }
  for (;;) {
    auto more = src.seq_next(*seq);
    if (!more) return std::unexpected(src.seq_abort(*seq, std::move(more.error())));
    if (!*more) break;
    if (auto st = grow(out); !st) return std::unexpected(src.seq_abort(*seq, std::move(st.error())));
    if (auto st = read_any(src, out.emplace_back()); !st) {
      return std::unexpected(src.seq_abort(*seq, std::move(st.error())));
    }
  }
  return src.seq_end(*seq);
}

template <class Src>
JsonStatus read_members(Src& src, ValueMap& out, std::string_view expected) {
  auto map = src.begin_map(expected);
  if (!map) return std::unexpected(std::move(map.error()));
  out.clear();
  for (;;) {
    auto key = src.map_next_key(*map);
    if (!key) return std::unexpected(src.map_abort(*map, std::move(key.error())));
    if (!*key) break;
    std::string k(**key);
    if (auto st = src.map_colon(); !st) return std::unexpected(src.map_abort(*map, std::move(st.error())));
    Value v;
    if (auto st = read_any(src, v); !st) return std::unexpected(src.map_abort(*map, std::move(st.error())));
    out.insert_or_assign(std::move(k), std::move(v));  // the last of repeated keys wins
  }
  return src.map_end(*map);
}

Value number_value(const json::Number& n) {
  switch (n.kind) {
    case json::Number::Kind::U64:
      if (n.u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return Value::integer(static_cast<std::int64_t>(n.u));
      }
      return Value::floating(static_cast<double>(n.u));
    case json::Number::Kind::I64: return Value::integer(n.i);
    case json::Number::Kind::F64: break;
  }
  return Value::floating(n.f);
}

template <class Src>
JsonStatus read_any(Src& src, Value& out) {
  constexpr std::string_view kAny = "any value";
  switch (src.peek_kind()) {
    case json::Peek::Null:
      if (auto st = src.read_unit(kAny); !st) return st;
      out = Value();
      return {};
    case json::Peek::True:
    case json::Peek::False: {
      auto b = src.read_bool();
      if (!b) return std::unexpected(std::move(b.error()));
      out = Value::boolean(*b);
      return {};
    }
    case json::Peek::Number: {
      auto n = src.read_number(kAny);
      if (!n) return std::unexpected(std::move(n.error()));
      out = number_value(*n);
      return {};
    }
    case json::Peek::String: {
      auto s = src.read_str(kAny);
      if (!s) return std::unexpected(std::move(s.error()));
      out = Value::str(std::string(*s));
      return {};
    }
    case json::Peek::Array: {
      ValueList items;
      if (auto st = read_list(src, items, kAny); !st) return st;
      out = Value::list(std::move(items));
      return {};
    }
    case json::Peek::Object: {
      ValueMap members;
      if (auto st = read_members(src, members, kAny); !st) return st;
      auto tag = members.find(kTagKey);
      if (tag != members.end() && tag->second.kind() == ValueKind::Str) {
        auto decoded = value_from_tagged_map(tag->second.as_str(), members);
        if (!decoded) return std::unexpected(src.fix(json::custom_error(std::move(decoded.error()))));
        if (*decoded) {
          out = std::move(**decoded);
          return {};
        }
      }
      out = Value::map(std::move(members));
      return {};
    }
    case json::Peek::End:
    case json::Peek::Other: break;
  }
  return std::unexpected(src.invalid_type_here(kAny));
}

template <class T, class Fn>
JsonResult<std::string> write_to_string(const T& v, Fn fn) {
  std::string out;
  json::Writer w(out);
  if (auto st = fn(w, v); !st) return std::unexpected(std::move(st.error()));
  return out;
}

}  // namespace

std::expected<std::optional<Value>, std::string> value_from_tagged_map(std::string_view tag, const ValueMap& m) {
  using T = TemporalValue;
  const auto size = m.size();
  if (tag == "date") {
    auto days = int_member(m, "days", true);
    if (size != 2 || !days) return std::nullopt;
    return Value::temporal(T::date(static_cast<std::int32_t>(*days)));
  }
  if (tag == "time" || tag == "timestamp" || tag == "timestamp_tz") {
    auto micros = int_member(m, "micros", false);
    if (size != 2 || !micros) return std::nullopt;
    if (tag == "time") return Value::temporal(T::time(*micros));
    if (tag == "timestamp") return Value::temporal(T::timestamp(*micros));
    return Value::temporal(T::timestamp_tz(*micros));
  }
  if (tag == "time_tz") {
    auto micros = int_member(m, "micros", false);
    auto offset = int_member(m, "offset_minutes", true);
    if (size != 3 || !micros || !offset) return std::nullopt;
    return Value::temporal(T::time_tz(*micros, static_cast<std::int32_t>(*offset)));
  }
  if (tag == "interval") {
    auto months = int_member(m, "months", true);
    auto days = int_member(m, "days", true);
    auto micros = int_member(m, "micros", false);
    if (size != 4 || !months || !days || !micros) return std::nullopt;
    return Value::temporal(
        T::interval(static_cast<std::int32_t>(*months), static_cast<std::int32_t>(*days), *micros));
  }
  if (tag == "bytes") return decode_bytes(m);
  if (tag == "decimal") {
    auto it = m.find("value");
    if (it == m.end() || it->second.kind() != ValueKind::Str) return std::nullopt;
    auto d = DecimalValue::parse(it->second.as_str());
    if (!d) return std::nullopt;
    return Value::decimal(*d);
  }
  return std::nullopt;
}

JsonStatus write_value_json(json::Writer& w, const Value& root) {
  struct Frame {
    const Value* v = nullptr;
    std::size_t index = 0;
    ValueMap::const_iterator it{};
  };
  detail::SmallStack<Frame, 16> stack;
  // Writes a scalar whole, or opens a container and leaves its elements to the loop.
  auto emit = [&w, &stack](const Value& v) -> JsonStatus {
    switch (v.kind()) {
      case ValueKind::Null: w.null(); break;
      case ValueKind::Bool: w.boolean(v.as_bool()); break;
      case ValueKind::Int: w.i64(v.as_int()); break;
      case ValueKind::Float: w.f64(v.as_float()); break;  // NaN and infinities as null
      case ValueKind::Str: w.string(v.as_str()); break;
      case ValueKind::Bytes: return write_bytes(w, v.as_bytes());
      case ValueKind::Temporal: temporal::write_json(w, v.as_temporal()); break;
      case ValueKind::Decimal: decimal::write_json(w, v.as_decimal()); break;
      case ValueKind::List:
        w.begin_array();
        stack.push(Frame{&v, 0, {}});
        break;
      case ValueKind::Map:
        w.begin_object();
        stack.push(Frame{&v, 0, v.as_map().begin()});
        break;
    }
    return {};
  };
  if (auto st = emit(root); !st) return st;
  while (!stack.empty()) {
    Frame& f = stack.top();
    const Value* child = nullptr;
    if (const auto* l = f.v->get_if<ValueKind::List>()) {
      if (f.index < l->size()) {
        child = &(*l)[f.index++];
      } else {
        w.end_array();
      }
    } else if (f.it != f.v->as_map().end()) {
      w.key(f.it->first);
      child = &f.it->second;
      ++f.it;
    } else {
      w.end_object();
    }
    if (child == nullptr) {
      stack.pop();
    } else if (auto st = emit(*child); !st) {  // f may dangle from here on
      return st;
    }
  }
  return {};
}

JsonStatus write_value_json(std::string& out, const Value& v) {
  json::Writer w(out);
  return write_value_json(w, v);
}

JsonResult<std::string> value_to_json(const Value& v) {
  return write_to_string(v, [](json::Writer& w, const Value& x) { return write_value_json(w, x); });
}

JsonResult<std::string> values_to_json(std::span<const Value> values) {
  return write_to_string(values, [](json::Writer& w, std::span<const Value> xs) -> JsonStatus {
    w.begin_array();
    for (const auto& x : xs) {
      if (auto st = write_value_json(w, x); !st) return st;
    }
    w.end_array();
    return {};
  });
}

JsonResult<std::string> value_map_to_json(const ValueMap& map) {
  return write_to_string(map, [](json::Writer& w, const ValueMap& m) -> JsonStatus {
    w.begin_object();
    for (const auto& [k, x] : m) {
      w.key(k);
      if (auto st = write_value_json(w, x); !st) return st;
    }
    w.end_object();
    return {};
  });
}

JsonResult<std::string> sort_keys_to_json(std::span<const SortKey> keys) {
  return write_to_string(keys, [](json::Writer& w, std::span<const SortKey> ks) -> JsonStatus {
    w.begin_array();
    for (const auto& [v, descending] : ks) {
      w.begin_array();
      if (auto st = write_value_json(w, v); !st) return st;
      w.boolean(descending);
      w.end_array();
    }
    w.end_array();
    return {};
  });
}

JsonResult<Value> value_from_json(std::string_view text) { return json::from_json<Value>(text); }

JsonResult<Value> value_from_json_bytes(std::span<const std::uint8_t> bytes) {
  return json::from_json_bytes<Value>(bytes);
}

JsonResult<Value> value_from_content(const json::Content& tree) { return json::from_content<Value>(tree); }

JsonResult<ValueList> values_from_json(std::string_view text) { return json::from_json<ValueList>(text); }

JsonResult<ValueMap> value_map_from_json(std::string_view text) { return json::from_json<ValueMap>(text); }

JsonResult<std::vector<SortKey>> sort_keys_from_json(std::string_view text) {
  return json::from_json<std::vector<SortKey>>(text);
}

JsonStatus read_value_json(json::Reader& r, Value& out) { return read_any(r, out); }
JsonStatus read_value_json(json::ContentReader& r, Value& out) { return read_any(r, out); }
JsonStatus read_values_json(json::Reader& r, ValueList& out) { return read_list(r, out, "a sequence"); }
JsonStatus read_values_json(json::ContentReader& r, ValueList& out) { return read_list(r, out, "a sequence"); }

}  // namespace zoq_core::types::value

namespace zoq_core::json {

void Codec<types::value::Value>::write(Writer& w, const types::value::Value& v) {
  if (auto st = types::value::write_value_json(w, v); !st) throw std::bad_alloc();
}

void Codec<types::value::ValueList>::write(Writer& w, const types::value::ValueList& v) {
  w.begin_array();
  for (const auto& e : v) Codec<types::value::Value>::write(w, e);
  w.end_array();
}

}  // namespace zoq_core::json
