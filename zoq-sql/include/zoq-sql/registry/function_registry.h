// The registry of the engine's special functions: retrieval, fusion, graph and model functions
// that the retrieval bridge runs as operators rather than row by row. The planner and statement
// driver ask it whether a name is special, scalar evaluation refuses its names, and the catalog
// views list them. Built once on first use and read without locks afterwards.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zoq_sql::registry {

// The retrieval bridge dispatches on the kind; names sharing a kind are aliases.
enum class FunctionKind {
  TextMatch,
  FtsMatch,
  BayesianMatch,
  BayesianMatchWithPrior,
  KnnMatch,
  FuseLogOdds,
  PoolPositiveEvidence,
  FuseBayesianEvidence,
  GraphPagerank,
  GraphHits,
  GraphBetweenness,
  GraphTraverse,
  GraphNeighbors,
  MultiFieldMatch,
  StagedRetrieval,
  DeepPredict,
  Highlight,
  Facets,
  TraverseMatch,
  TemporalTraverse,
  Rpq,
  GraphCreate,
  GraphDrop,
  GraphEdges,
  Attention,
  LearnedFusion,
  CalibratedVectorMatch,
  SparseThreshold,
  ScoreBm25,
  ScoreBayesianBm25,
  DeepLearn,
  Convolve,
  Pool,
  Flatten,
  Dense,
  Softmax,
  Layer,
  Model,
};

// The kind of a special function; ASCII capitals in the name are folded first (other bytes are
// compared as they are).
std::optional<FunctionKind> lookup(std::string_view name);

bool is_registered(std::string_view name);

// Every registered name, in ascending byte order.
std::vector<std::string> registered_names();

}  // namespace zoq_sql::registry
