// The rule that makes one payload of the two a document has on both sides of a posting-list
// merge: scores add, term positions unite, named fields overlay (right over left), and a graph
// payload envelope on either side is decoded, carried through and written afresh.
#pragma once

#include <optional>
#include <string>

#include "zoq-core/types/graph_phi.h"
#include "zoq-core/types/posting.h"

namespace zoq_core::posting_list {

using types::graph_phi::GraphPhiEnvelope;
using types::graph_phi::GraphPhiPayload;
using types::posting::Payload;
using types::value::Value;
using types::value::ValueMap;

// A payload with its envelope's effects undone.
struct DecodedPayload {
  std::optional<double> override_score;
  std::optional<GraphPhiPayload> graph;
  // The envelope's base score when there was one, else the payload's own score.
  double score = 0.0;
  ValueMap fields;
};

// The order matters: `left` is the payload of the list the merge was called on.
Payload merge_payloads(const Payload& left, const Payload& right);

DecodedPayload decode_phi_payload(const Payload& payload, std::optional<GraphPhiEnvelope> envelope);

// Puts a saved value back under `key` (replacing what is there); nothing when absent.
void restore_field(ValueMap& fields, const std::string& key, std::optional<Value> value);

}  // namespace zoq_core::posting_list
