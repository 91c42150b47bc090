#include "zoq-core/types/graph_phi.h"

#include <bit>

namespace zoq_core::types::graph_phi {

namespace {

using value::ValueKind;
using value::ValueMap;

constexpr std::string_view kMagic = "zoq.graph.phi";
constexpr std::size_t kEntryCount = 15;

Value::Bytes be_bytes(std::uint64_t v) {
  Value::Bytes out(8);
  for (int i = 7; i >= 0; --i) {
    out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v & 0xff);
    v >>= 8;
  }
  return out;
}

std::optional<std::uint64_t> from_be_bytes(const Value& v) {
  const auto* b = v.get_if<ValueKind::Bytes>();
  if (b == nullptr || b->size() != 8) return std::nullopt;
  std::uint64_t out = 0;
  for (std::uint8_t x : *b) out = out << 8 | x;
  return out;
}

Value encode_score(double d) { return Value::bytes(be_bytes(std::bit_cast<std::uint64_t>(d))); }

std::optional<double> decode_score(const Value* v) {
  if (v == nullptr) return std::nullopt;
  auto bits = from_be_bytes(*v);
  if (!bits) return std::nullopt;
  return std::bit_cast<double>(*bits);
}

const Value* entry(const ValueMap& m, std::string_view key) {
  auto it = m.find(key);
  return it == m.end() ? nullptr : &it->second;
}

std::optional<bool> flag(const Value* v) {
  if (v == nullptr || v->kind() != ValueKind::Bool) return std::nullopt;
  return v->as_bool();
}

Value optional_or_null(const std::optional<Value>& v) { return v ? *v : Value(); }

}  // namespace

Value encode_u64_list(std::span<const std::uint64_t> ids) {
  value::ValueList out;
  out.reserve(ids.size());
  for (auto id : ids) out.push_back(Value::bytes(be_bytes(id)));
  return Value::list(std::move(out));
}

std::optional<std::vector<std::uint64_t>> decode_u64_list(const Value& v) {
  const auto* l = v.get_if<ValueKind::List>();
  if (l == nullptr) return std::nullopt;
  std::vector<std::uint64_t> out;
  out.reserve(l->size());
  for (const auto& e : *l) {
    auto id = from_be_bytes(e);
    if (!id) return std::nullopt;
    out.push_back(*id);
  }
  return out;
}

std::optional<std::optional<Value>> decode_optional_shadow(const Value* present, const Value* value) {
  auto f = flag(present);
  if (!f || value == nullptr) return std::nullopt;
  if (*f) return std::optional<Value>(*value);
  if (!value->is_null()) return std::nullopt;
  return std::optional<Value>();
}

Value GraphPhiEnvelope::encode() const {
  ValueMap m;
  m.emplace("magic", Value::str(std::string(kMagic)));
  m.emplace("version", Value::integer(1));
  m.emplace("base_score", encode_score(base_score));
  m.emplace("graph_present", Value::boolean(graph.has_value()));
  m.emplace("vertices", graph ? graph->encoded_vertices() : Value::list({}));
  m.emplace("edges", graph ? graph->encoded_edges() : Value::list({}));
  m.emplace("graph_name", Value::str(graph ? graph->graph_name : std::string()));
  m.emplace("override_present", Value::boolean(override_score.has_value()));
  m.emplace("override_score", override_score ? encode_score(*override_score) : Value());
  m.emplace("original_present", Value::boolean(original_value.has_value()));
  m.emplace("original_value", optional_or_null(original_value));
  m.emplace("original_vertices_present", Value::boolean(original_vertices.has_value()));
  m.emplace("original_vertices_value", optional_or_null(original_vertices));
  m.emplace("original_edges_present", Value::boolean(original_edges.has_value()));
  m.emplace("original_edges_value", optional_or_null(original_edges));
  return Value::map(std::move(m));
}

bool GraphPhiEnvelope::is_recognized(const Value* v) {
  if (v == nullptr || v->kind() != ValueKind::Map) return false;
  const Value* magic = entry(v->as_map(), "magic");
  return magic != nullptr && magic->kind() == ValueKind::Str && magic->as_str() == kMagic;
}

std::optional<GraphPhiEnvelope> GraphPhiEnvelope::decode(const Value* v) {
  if (!is_recognized(v)) return std::nullopt;
  const ValueMap& m = v->as_map();
  if (m.size() != kEntryCount) return std::nullopt;
  const Value* version = entry(m, "version");
  if (version == nullptr || *version != Value::integer(1)) return std::nullopt;
  auto base = decode_score(entry(m, "base_score"));
  if (!base) return std::nullopt;
  auto graph_present = flag(entry(m, "graph_present"));
  if (!graph_present) return std::nullopt;
  const Value* vertices_v = entry(m, "vertices");
  auto vertices = vertices_v ? decode_u64_list(*vertices_v) : std::nullopt;
  if (!vertices) return std::nullopt;
  const Value* edges_v = entry(m, "edges");
  auto edges = edges_v ? decode_u64_list(*edges_v) : std::nullopt;
  if (!edges) return std::nullopt;
  const Value* name = entry(m, "graph_name");
  if (name == nullptr || name->kind() != ValueKind::Str) return std::nullopt;

  GraphPhiEnvelope out;
  auto override_present = flag(entry(m, "override_present"));
  const Value* override_v = entry(m, "override_score");
  if (!override_present || override_v == nullptr) return std::nullopt;
  if (*override_present) {
    out.override_score = decode_score(override_v);
    if (!out.override_score) return std::nullopt;
  } else if (!override_v->is_null()) {
    return std::nullopt;
  }
  auto original = decode_optional_shadow(entry(m, "original_present"), entry(m, "original_value"));
  if (!original) return std::nullopt;
  auto original_vertices =
      decode_optional_shadow(entry(m, "original_vertices_present"), entry(m, "original_vertices_value"));
  if (!original_vertices) return std::nullopt;
  auto original_edges = decode_optional_shadow(entry(m, "original_edges_present"), entry(m, "original_edges_value"));
  if (!original_edges) return std::nullopt;
  if (*graph_present) {
    out.graph = GraphPhiPayload{std::move(*vertices), std::move(*edges), name->as_str()};
  } else if (!vertices->empty() || !edges->empty() || !name->as_str().empty() || *override_present) {
    return std::nullopt;
  }
  out.original_value = std::move(*original);
  out.original_vertices = std::move(*original_vertices);
  out.original_edges = std::move(*original_edges);
  out.base_score = *base;
  return out;
}

}  // namespace zoq_core::types::graph_phi
