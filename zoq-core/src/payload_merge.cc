#include "zoq-core/payload_merge.h"

#include <algorithm>

namespace zoq_core::posting_list {

namespace {

using types::graph_phi::kEdgesField;
using types::graph_phi::kPhiField;
using types::graph_phi::kVerticesField;

std::vector<std::uint32_t> united_positions(const Payload& left, const Payload& right) {
  std::vector<std::uint32_t> out;
  out.reserve(left.positions.size() + right.positions.size());
  out.insert(out.end(), left.positions.begin(), left.positions.end());
  out.insert(out.end(), right.positions.begin(), right.positions.end());
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::optional<GraphPhiEnvelope> envelope_of(const Payload& p) {
  auto it = p.fields.find(kPhiField);
  if (it == p.fields.end()) return std::nullopt;
  return GraphPhiEnvelope::decode(&it->second);
}

std::optional<Value> take_field(ValueMap& fields, std::string_view key) {
  auto it = fields.find(key);
  if (it == fields.end()) return std::nullopt;
  std::optional<Value> out(std::move(it->second));
  fields.erase(it);
  return out;
}

}  // namespace

void restore_field(ValueMap& fields, const std::string& key, std::optional<Value> value) {
  if (value) fields.insert_or_assign(key, std::move(*value));
}

DecodedPayload decode_phi_payload(const Payload& payload, std::optional<GraphPhiEnvelope> envelope) {
  DecodedPayload out;
  out.fields = payload.fields;
  if (!envelope) {
    out.score = payload.score;
    return out;
  }
  out.fields.erase(std::string(kPhiField));
  out.fields.erase(std::string(kVerticesField));
  out.fields.erase(std::string(kEdgesField));
  restore_field(out.fields, std::string(kPhiField), std::move(envelope->original_value));
  restore_field(out.fields, std::string(kVerticesField), std::move(envelope->original_vertices));
  restore_field(out.fields, std::string(kEdgesField), std::move(envelope->original_edges));
  out.score = envelope->base_score;
  out.graph = std::move(envelope->graph);
  out.override_score = envelope->override_score;
  return out;
}

Payload merge_payloads(const Payload& left, const Payload& right) {
  const bool left_bare = left.is_bare();
  const bool right_bare = right.is_bare();
  if (left_bare && right_bare) {
    Payload out;
    out.score = left.score + right.score;
    return out;
  }
  if (left_bare) {
    Payload out = right;
    out.score = right.score + left.score;
    return out;
  }
  if (right_bare) {
    Payload out = left;
    out.score = left.score + right.score;
    return out;
  }

  auto left_env = envelope_of(left);
  auto right_env = envelope_of(right);
  Payload out;
  out.positions = united_positions(left, right);
  out.score = left.score + right.score;
  if (!left_env && !right_env) {
    out.fields = left.fields;
    for (const auto& [k, v] : right.fields) out.fields.insert_or_assign(k, v);
    return out;
  }

  DecodedPayload dl = decode_phi_payload(left, std::move(left_env));
  DecodedPayload dr = decode_phi_payload(right, std::move(right_env));
  ValueMap fields = std::move(dl.fields);
  for (auto& [k, v] : dr.fields) fields.insert_or_assign(k, std::move(v));
  std::optional<Value> saved_phi = take_field(fields, kPhiField);
  std::optional<Value> saved_vertices = take_field(fields, kVerticesField);
  std::optional<Value> saved_edges = take_field(fields, kEdgesField);

  // The graphs are not combined: the right one wins.
  std::optional<GraphPhiPayload> graph = dr.graph ? std::move(dr.graph) : std::move(dl.graph);
  if (graph) {
    fields.insert_or_assign(std::string(kVerticesField), graph->encoded_vertices());
    fields.insert_or_assign(std::string(kEdgesField), graph->encoded_edges());
  } else {
    restore_field(fields, std::string(kVerticesField), saved_vertices);
    restore_field(fields, std::string(kEdgesField), saved_edges);
  }

  GraphPhiEnvelope env;
  if (graph && (dl.override_score || dr.override_score)) env.override_score = left.score + right.score;
  env.graph = std::move(graph);
  env.original_value = std::move(saved_phi);
  env.original_vertices = std::move(saved_vertices);
  env.original_edges = std::move(saved_edges);
  env.base_score = dl.score + dr.score;
  fields.insert_or_assign(std::string(kPhiField), env.encode());
  out.fields = std::move(fields);
  return out;
}

}  // namespace zoq_core::posting_list
