// The graph payload envelope: how a graph result (vertex and edge ids, the graph's name) rides
// inside an ordinary posting payload. The graph store writes the ids into the fields
// "_graph_vertices" and "_graph_edges" and wraps the graph part, the scores and the user values
// it displaced into one Map value under "_zoq_graph_phi", so that nothing of the entry is lost
// and payload merging can carry the graph through.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zoq-core/types/value.h"

namespace zoq_core::types::graph_phi {

using value::Value;

// Field names reserved in every posting payload.
inline constexpr std::string_view kPhiField = "_zoq_graph_phi";
inline constexpr std::string_view kVerticesField = "_graph_vertices";
inline constexpr std::string_view kEdgesField = "_graph_edges";

// A list of 8-byte big-endian Bytes values, one per id.
Value encode_u64_list(std::span<const std::uint64_t> ids);
// The ids, or absent when the value is no List or any element is not 8 bytes of Bytes.
std::optional<std::vector<std::uint64_t>> decode_u64_list(const Value& v);

// One saved original: a Bool flag and a value. Outer absent: malformed (a flag that is no
// Bool, or a false flag with a value other than Null). Inner absent: no original saved.
std::optional<std::optional<Value>> decode_optional_shadow(const Value* present, const Value* value);

// The graph part of an entry.
struct GraphPhiPayload {
  std::vector<std::uint64_t> vertices;
  std::vector<std::uint64_t> edges;
  std::string graph_name;

  Value encoded_vertices() const { return encode_u64_list(vertices); }
  Value encoded_edges() const { return encode_u64_list(edges); }
  friend bool operator==(const GraphPhiPayload&, const GraphPhiPayload&) = default;
};

struct GraphPhiEnvelope {
  std::optional<double> override_score;
  std::optional<GraphPhiPayload> graph;
  // The values of "_zoq_graph_phi", "_graph_vertices" and "_graph_edges" that the envelope
  // and the graph's id lists displaced. A saved Null is not the same as nothing saved.
  std::optional<Value> original_value;
  std::optional<Value> original_vertices;
  std::optional<Value> original_edges;
  // The entry's score when the envelope was written.
  double base_score = 0.0;

  // The 15-entry Map form. Cannot fail.
  Value encode() const;
  // Present only for a well-formed envelope; anything else is an ordinary value to callers.
  static std::optional<GraphPhiEnvelope> decode(const Value* v);
  // Whether the value is a Map whose "magic" entry says it is meant as an envelope.
  static bool is_recognized(const Value* v);
};

}  // namespace zoq_core::types::graph_phi
