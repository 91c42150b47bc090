#include "zoq-sql/registry/function_registry.h"

#include <functional>
#include <map>
#include <utility>

namespace zoq_sql::registry {

namespace {

using Registry = std::map<std::string, FunctionKind, std::less<>>;

// A function-local static is built exactly once, with concurrent first callers waiting for it.
const Registry& registry() {
  static const Registry map = [] {
    using K = FunctionKind;
    const std::pair<const char*, K> entries[] = {
        {"text_match", K::TextMatch},
        {"fts_match", K::FtsMatch},
        {"bayesian_match", K::BayesianMatch},
        {"bayesian_match_with_prior", K::BayesianMatchWithPrior},
        {"knn_match", K::KnnMatch},
        {"fuse_log_odds", K::FuseLogOdds},
        {"pool_positive_evidence", K::PoolPositiveEvidence},
        {"fuse_bayesian_evidence", K::FuseBayesianEvidence},
        {"graph_pagerank", K::GraphPagerank},
        {"pagerank", K::GraphPagerank},
        {"graph_hits", K::GraphHits},
        {"hits", K::GraphHits},
        {"graph_betweenness", K::GraphBetweenness},
        {"betweenness", K::GraphBetweenness},
        {"graph_traverse", K::GraphTraverse},
        {"graph_neighbors", K::GraphNeighbors},
        {"multi_field_match", K::MultiFieldMatch},
        {"staged_retrieval", K::StagedRetrieval},
        {"deep_predict", K::DeepPredict},
        {"zoq_highlight", K::Highlight},
        {"zoq_facets", K::Facets},
        {"traverse_match", K::TraverseMatch},
        {"temporal_traverse", K::TemporalTraverse},
        {"rpq", K::Rpq},
        {"graph_create", K::GraphCreate},
        {"create_graph", K::GraphCreate},
        {"graph_drop", K::GraphDrop},
        {"drop_graph", K::GraphDrop},
        {"graph_edges", K::GraphEdges},
        {"attention", K::Attention},
        {"fuse_attention", K::Attention},
        {"fuse_multihead", K::Attention},
        {"learned_fusion", K::LearnedFusion},
        {"fuse_learned", K::LearnedFusion},
        {"calibrated_vector_match", K::CalibratedVectorMatch},
        {"sparse_threshold", K::SparseThreshold},
        {"score_bm25", K::ScoreBm25},
        {"score_bayesian_bm25", K::ScoreBayesianBm25},
        {"deep_learn", K::DeepLearn},
        {"convolve", K::Convolve},
        {"pool", K::Pool},
        {"flatten", K::Flatten},
        {"dense", K::Dense},
        {"softmax", K::Softmax},
        {"layer", K::Layer},
        {"model", K::Model},
    };
    Registry m;
    for (const auto& [name, kind] : entries) m.emplace(name, kind);
    return m;
  }();
  return map;
}

bool has_ascii_upper(std::string_view s) {
  for (char c : s) {
    if (c >= 'A' && c <= 'Z') return true;
  }
  return false;
}

}  // namespace

std::optional<FunctionKind> lookup(std::string_view name) {
  const Registry& r = registry();
  auto find = [&](std::string_view key) -> std::optional<FunctionKind> {
    auto it = r.find(key);
    if (it == r.end()) return std::nullopt;
    return it->second;
  };
  if (!has_ascii_upper(name)) return find(name);
  std::string folded(name);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return find(folded);
}

bool is_registered(std::string_view name) { return lookup(name).has_value(); }

std::vector<std::string> registered_names() {
  std::vector<std::string> out;
  for (const auto& [name, kind] : registry()) out.push_back(name);
  return out;
}

}  // namespace zoq_sql::registry
