#include "zoq-core/types/temporal_json.h"

#include <array>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace zoq_core::types::temporal {

namespace {

using json::Content;
using json::JsonError;
using json::JsonResult;
using json::JsonStatus;
using json::Unexpected;

constexpr std::string_view kTagKey = "$zoq_type";
constexpr std::string_view kExpecting = "internally tagged enum TemporalValue";
constexpr std::array<std::string_view, 6> kTags = {"date", "time", "time_tz", "timestamp", "timestamp_tz", "interval"};
constexpr std::array<std::string_view, 6> kVariantNames = {"Date", "Time", "TimeTz", "Timestamp", "TimestampTz",
                                                           "Interval"};

struct FieldSpec {
  std::string_view key;
  bool wide;  // 64-bit, else 32-bit
};

// The fields of each kind in written order.
std::span<const FieldSpec> fields_of(std::size_t kind) {
  static constexpr FieldSpec date[] = {{"days", false}};
  static constexpr FieldSpec micros[] = {{"micros", true}};
  static constexpr FieldSpec time_tz[] = {{"micros", true}, {"offset_minutes", false}};
  static constexpr FieldSpec interval[] = {{"months", false}, {"days", false}, {"micros", true}};
  switch (kind) {
    case 0: return date;
    case 2: return time_tz;
    case 5: return interval;
    default: return micros;
  }
}

// The integer rule: a JSON integer that fits the field; a float is refused even when whole.
JsonResult<std::int64_t> read_integer(const Content& c, bool wide) {
  const std::string_view name = wide ? "i64" : "i32";
  const std::int64_t lo = wide ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int32_t>::min();
  const std::int64_t hi = wide ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int32_t>::max();
  switch (c.kind()) {
    case Content::Kind::U64:
      if (c.as_u64() <= static_cast<std::uint64_t>(hi)) return static_cast<std::int64_t>(c.as_u64());
      return std::unexpected(json::invalid_value(Unexpected::unsigned_int(c.as_u64()), name));
    case Content::Kind::I64:
      if (c.as_i64() >= lo) return c.as_i64();
      return std::unexpected(json::invalid_value(Unexpected::signed_int(c.as_i64()), name));
    default: break;
  }
  return std::unexpected(json::invalid_type(c.unexpected(), name));
}

TemporalValue build(std::size_t kind, const std::array<std::int64_t, 3>& f) {
  const auto i32 = [](std::int64_t v) { return static_cast<std::int32_t>(v); };
  switch (kind) {
    case 0: return TemporalValue::date(i32(f[0]));
    case 1: return TemporalValue::time(f[0]);
    case 2: return TemporalValue::time_tz(f[0], i32(f[1]));
    case 3: return TemporalValue::timestamp(f[0]);
    case 4: return TemporalValue::timestamp_tz(f[0]);
    default: return TemporalValue::interval(i32(f[0]), i32(f[1]), f[2]);
  }
}

std::string description(std::size_t kind) { return std::string("struct variant TemporalValue::") + std::string(kVariantNames[kind]); }

JsonResult<TemporalValue> fields_from_object(std::size_t kind, const std::vector<Content::Member>& held) {
  const auto specs = fields_of(kind);
  std::array<std::optional<std::int64_t>, 3> got{};
  std::vector<std::string_view> names;
  for (const auto& s : specs) names.push_back(s.key);
  for (const auto& m : held) {
    std::size_t index = specs.size();
    for (std::size_t i = 0; i < specs.size(); ++i) {
      if (specs[i].key == m.key) index = i;
    }
    if (index == specs.size()) return std::unexpected(json::unknown_field(m.key, names));
    if (got[index]) return std::unexpected(json::duplicate_field(m.key));
    auto v = read_integer(m.value, specs[index].wide);
    if (!v) return std::unexpected(std::move(v.error()));
    got[index] = *v;
  }
  std::array<std::int64_t, 3> values{};
  for (std::size_t i = 0; i < specs.size(); ++i) {
    if (!got[i]) return std::unexpected(json::missing_field(specs[i].key));
    values[i] = *got[i];
  }
  return build(kind, values);
}

JsonResult<TemporalValue> fields_from_array(std::size_t kind, const std::vector<Content>& held) {
  const auto specs = fields_of(kind);
  if (held.size() < specs.size()) {
    return std::unexpected(json::invalid_length(held.size(), json::length_text(description(kind), specs.size())));
  }
  if (held.size() > specs.size()) {
    const std::string expected = specs.size() == 1 ? std::string("1 element in sequence")
                                                   : std::to_string(specs.size()) + " elements in sequence";
    return std::unexpected(json::invalid_length(held.size(), expected));
  }
  std::array<std::int64_t, 3> values{};
  for (std::size_t i = 0; i < specs.size(); ++i) {
    auto v = read_integer(held[i], specs[i].wide);
    if (!v) return std::unexpected(std::move(v.error()));
    values[i] = *v;
  }
  return build(kind, values);
}

// The tag value: one of the six names, or (in buffered content only) the kind's index.
template <class Src>
JsonResult<std::size_t> read_tag(Src& src, bool index_allowed) {
  if (src.peek_kind() == json::Peek::String) {
    auto s = src.read_str("variant identifier");
    if (!s) return std::unexpected(std::move(s.error()));
    for (std::size_t i = 0; i < kTags.size(); ++i) {
      if (kTags[i] == *s) return i;
    }
    return std::unexpected(json::unknown_variant(*s, kTags));
  }
  if (index_allowed && src.peek_kind() == json::Peek::Number) {
    auto n = src.read_number("variant identifier");
    if (!n) return std::unexpected(std::move(n.error()));
    if (n->kind == json::Number::Kind::U64) {
      if (n->u < kTags.size()) return static_cast<std::size_t>(n->u);
      return std::unexpected(json::invalid_value(Unexpected::unsigned_int(n->u), "variant index 0 <= i < 6"));
    }
    if (n->kind == json::Number::Kind::I64) {
      return std::unexpected(json::invalid_value(Unexpected::signed_int(n->i), "variant index 0 <= i < 6"));
    }
    return std::unexpected(json::invalid_type(Unexpected::floating(n->f), "variant identifier"));
  }
  return std::unexpected(src.invalid_type_here("variant identifier"));
}

template <class Src>
JsonResult<TemporalValue> read_object(Src& src, bool index_allowed) {
  auto map = src.begin_map(kExpecting);
  if (!map) return std::unexpected(std::move(map.error()));
  std::optional<std::size_t> kind;
  std::vector<Content::Member> held;
  for (;;) {
    auto key = src.map_next_key(*map);
    if (!key) return std::unexpected(src.map_abort(*map, std::move(key.error())));
    if (!*key) break;
    if (**key == kTagKey) {
      if (kind) return std::unexpected(src.map_abort(*map, json::duplicate_field(kTagKey)));
      if (auto st = src.map_colon(); !st) return std::unexpected(src.map_abort(*map, std::move(st.error())));
      auto tag = read_tag(src, index_allowed);
      if (!tag) return std::unexpected(src.map_abort(*map, std::move(tag.error())));
      kind = *tag;
      continue;
    }
    auto& member = held.emplace_back(Content::Member{std::string(**key), Content()});
    if (auto st = src.map_colon(); !st) return std::unexpected(src.map_abort(*map, std::move(st.error())));
    if (auto st = json::read_value(src, member.value); !st) {
      return std::unexpected(src.map_abort(*map, std::move(st.error())));
    }
  }
  if (auto st = src.map_end(*map); !st) return std::unexpected(std::move(st.error()));
  if (!kind) return std::unexpected(src.fix(json::missing_field(kTagKey)));
  auto v = fields_from_object(*kind, held);
  if (!v) return std::unexpected(src.fix(std::move(v.error())));
  return v;
}

template <class Src>
JsonResult<TemporalValue> read_array(Src& src, bool index_allowed) {
  auto seq = src.begin_seq(kExpecting);
  if (!seq) return std::unexpected(std::move(seq.error()));
  auto more = src.seq_next(*seq);
  if (!more) return std::unexpected(src.seq_abort(*seq, std::move(more.error())));
  if (!*more) return std::unexpected(src.seq_abort(*seq, json::missing_field(kTagKey)));
  auto kind = read_tag(src, index_allowed);
  if (!kind) return std::unexpected(src.seq_abort(*seq, std::move(kind.error())));
  std::vector<Content> held;
  for (;;) {
    more = src.seq_next(*seq);
    if (!more) return std::unexpected(src.seq_abort(*seq, std::move(more.error())));
    if (!*more) break;
    if (auto st = json::read_value(src, held.emplace_back()); !st) {
      return std::unexpected(src.seq_abort(*seq, std::move(st.error())));
    }
  }
  if (auto st = src.seq_end(*seq); !st) return std::unexpected(std::move(st.error()));
  auto v = fields_from_array(*kind, held);
  if (!v) return std::unexpected(src.fix(std::move(v.error())));
  return v;
}

template <class Src>
JsonResult<TemporalValue> read_temporal(Src& src, bool index_allowed) {
  switch (src.peek_kind()) {
    case json::Peek::Object: return read_object(src, index_allowed);
    case json::Peek::Array: return read_array(src, index_allowed);
    default: break;
  }
  return std::unexpected(src.invalid_type_here(kExpecting));
}

}  // namespace

void write_json(json::Writer& w, const TemporalValue& v) {
  const auto kind = static_cast<std::size_t>(v.kind());
  w.begin_object();
  w.key(kTagKey);
  w.string(kTags[kind]);
  std::visit(
      [&w](const auto& p) {
        using P = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<P, TemporalValue::Date>) {
          w.key("days");
          w.i64(p.days);
        } else if constexpr (std::is_same_v<P, TemporalValue::TimeTz>) {
          w.key("micros");
          w.i64(p.micros);
          w.key("offset_minutes");
          w.i64(p.offset_minutes);
        } else if constexpr (std::is_same_v<P, TemporalValue::Interval>) {
          w.key("months");
          w.i64(p.months);
          w.key("days");
          w.i64(p.days);
          w.key("micros");
          w.i64(p.micros);
        } else {
          w.key("micros");
          w.i64(p.micros);
        }
      },
      v.variant());
  w.end_object();
}

void serialize(const TemporalValue& v, std::string& out) {
  json::Writer w(out);
  write_json(w, v);
}

JsonResult<TemporalValue> deserialize(json::Reader& r) {
  auto v = read_temporal(r, false);
  if (!v) return std::unexpected(r.fix(std::move(v.error())));
  return v;
}

JsonResult<TemporalValue> deserialize(std::string_view text) {
  json::Reader r(text);
  return deserialize(r);
}

JsonResult<TemporalValue> deserialize(std::span<const std::uint8_t> bytes) {
  json::Reader r(bytes);
  return deserialize(r);
}

JsonResult<TemporalValue> deserialize_tree(const Content& tree) {
  json::ContentReader r(tree);
  return read_temporal(r, false);
}

JsonResult<TemporalValue> deserialize_buffered(const Content& content) {
  json::ContentReader r(content);
  return read_temporal(r, true);
}

JsonStatus read_json(json::Reader& r, TemporalValue& out) {
  auto v = read_temporal(r, false);
  if (!v) return std::unexpected(std::move(v.error()));
  out = *v;
  return {};
}

JsonStatus read_json(json::ContentReader& r, TemporalValue& out) {
  auto v = read_temporal(r, true);
  if (!v) return std::unexpected(std::move(v.error()));
  out = *v;
  return {};
}

}  // namespace zoq_core::types::temporal
