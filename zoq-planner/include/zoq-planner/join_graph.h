// JoinGraph: up to 64 relations (alias and row estimate) and the equi-join edges between them,
// each weighted by a selectivity; relations are known by position, sets of them are 64-bit
// masks. JoinPlan is a costed two-input join tree over a graph, and JoinGraphError the error of
// the graph, the enumerator and the join-order optimizer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zoq-core/error.h"
#include "zoq-planner/cost_model/operator_kind.h"
#include "zoq-sql/ast/box.h"

namespace zoq_planner::join_graph {

using RelationSet = std::uint64_t;

enum class JoinGraphErrorKind {
  EmptyRelations,
  TooManyRelations,
  EdgeOutOfRange,
  InvalidCardinality,
  InvalidSelectivity,
  DuplicateAlias,
  UnknownAlias,
  InvalidPlan,
};

// The message is the whole display text.
struct JoinGraphError : zoq_core::error::Error<JoinGraphErrorKind> {
  using Error::Error;
  const std::string& display() const { return message; }

  static JoinGraphError empty_relations();
  static JoinGraphError too_many_relations(std::string_view alias, std::size_t index);
  static JoinGraphError edge_out_of_range(std::size_t index, std::size_t relation_count);
  static JoinGraphError invalid_cardinality(std::string_view alias, double estimate);
  static JoinGraphError invalid_selectivity(double value);
  static JoinGraphError duplicate_alias(std::string_view alias);
  static JoinGraphError unknown_alias(std::string_view alias);
  static JoinGraphError invalid_plan(std::string_view message);
};

template <class T>
using JoinResult = std::expected<T, JoinGraphError>;

// A double as plain decimal text: the shortest digits that read back to the same value, never
// an exponent; inf, -inf and NaN for the special values.
std::string plain_decimal(double v);

struct JoinEdge {
  RelationSet left = 0;
  RelationSet right = 0;
  double selectivity = 1.0;
};

class JoinGraph {
 public:
  static constexpr std::size_t kMaxRelations = 64;

  JoinResult<void> add_relation(std::string alias, double cardinality);
  JoinResult<void> add_edge(std::size_t left, std::size_t right, double selectivity);

  // Relations sharing an edge with `index`, distinct and ascending.
  std::vector<std::size_t> neighbors(std::size_t index) const;
  // Edges, in graph order, with one side meeting `a` and the other meeting `b`.
  std::vector<JoinEdge> edges_between(RelationSet a, RelationSet b) const;

  std::size_t size() const { return relations_.size(); }
  const std::vector<std::string>& relations() const { return relations_; }
  const std::vector<double>& cardinalities() const { return cardinalities_; }
  const std::vector<JoinEdge>& edges() const { return edges_; }

 private:
  std::vector<std::string> relations_;
  std::vector<double> cardinalities_;
  std::vector<JoinEdge> edges_;
};

// A join tree: a single relation (no children, no strategy) or a join of two owned sub-plans.
struct JoinPlan {
  RelationSet relations = 0;
  double cardinality = 0;
  double cost = 0;
  std::optional<zoq_sql::ast::Box<JoinPlan>> left;
  std::optional<zoq_sql::ast::Box<JoinPlan>> right;
  std::optional<cost_model::OperatorKind> strategy;
};

}  // namespace zoq_planner::join_graph
