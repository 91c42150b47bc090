// The property-graph records: vertices and edges with a label and a map of properties. The
// graph store keeps them in memory and hands out copies; the catalog persists them as rows.
#pragma once

#include <cstdint>
#include <string>

#include "zoq-core/types/value.h"

namespace zoq_core::types::graph {

struct Vertex {
  std::uint64_t id = 0;
  std::string label;
  value::ValueMap properties;

  Vertex clone() const { return *this; }
};

struct Edge {
  std::uint64_t id = 0;
  // The vertex the edge leaves and the one it enters.
  std::uint64_t source_id = 0;
  std::uint64_t target_id = 0;
  std::string label;
  value::ValueMap properties;

  Edge clone() const { return *this; }
};

}  // namespace zoq_core::types::graph
