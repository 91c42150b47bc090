#include "zoq-planner/join_graph.h"

#include <charconv>
#include <cmath>
#include <string>

#include <fmt/format.h>

namespace zoq_planner::join_graph {

namespace {

bool meets(RelationSet a, RelationSet b) { return (a & b) != 0; }

std::size_t lowest(RelationSet s) { return static_cast<std::size_t>(__builtin_ctzll(s)); }

}  // namespace

std::string plain_decimal(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  // The shortest round-tripping digits in scientific form, then laid out without exponent.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string sci(buf, res.ptr);
  std::string out;
  std::size_t pos = 0;
  if (sci[0] == '-') {
    out.push_back('-');
    pos = 1;
  }
  const std::size_t e = sci.find('e');
  std::string digits;
  for (std::size_t i = pos; i < e; ++i) {
    if (sci[i] != '.') digits.push_back(sci[i]);
  }
  const int exponent = std::stoi(sci.substr(e + 1));
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  if (digits == "0") {
    out += "0";
    return out;
  }
  const int point = exponent + 1;  // digits before the decimal point
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    out += digits;
    out.append(static_cast<std::size_t>(point) - digits.size(), '0');
  } else {
    out += digits.substr(0, static_cast<std::size_t>(point));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(point));
  }
  return out;
}

JoinGraphError JoinGraphError::empty_relations() {
  return {JoinGraphErrorKind::EmptyRelations, "join-order optimization requires at least one relation"};
}
JoinGraphError JoinGraphError::too_many_relations(std::string_view alias, std::size_t index) {
  return {JoinGraphErrorKind::TooManyRelations,
          fmt::format("JoinGraph supports at most 64 relations; cannot add `{}` at index {}", alias, index)};
}
JoinGraphError JoinGraphError::edge_out_of_range(std::size_t index, std::size_t relation_count) {
  return {JoinGraphErrorKind::EdgeOutOfRange,
          fmt::format("join edge references relation index {}, but the graph contains {} relations", index,
                      relation_count)};
}
JoinGraphError JoinGraphError::invalid_cardinality(std::string_view alias, double estimate) {
  return {JoinGraphErrorKind::InvalidCardinality,
          fmt::format("relation `{}` has invalid cardinality estimate {}; expected a finite non-negative value", alias,
                      plain_decimal(estimate))};
}
JoinGraphError JoinGraphError::invalid_selectivity(double value) {
  return {JoinGraphErrorKind::InvalidSelectivity,
          fmt::format("join selectivity must be finite and between 0 and 1, got {}", plain_decimal(value))};
}
JoinGraphError JoinGraphError::duplicate_alias(std::string_view alias) {
  return {JoinGraphErrorKind::DuplicateAlias, fmt::format("duplicate join relation alias `{}`", alias)};
}
JoinGraphError JoinGraphError::unknown_alias(std::string_view alias) {
  return {JoinGraphErrorKind::UnknownAlias, fmt::format("join predicate references unknown relation alias `{}`", alias)};
}
JoinGraphError JoinGraphError::invalid_plan(std::string_view message) {
  return {JoinGraphErrorKind::InvalidPlan, fmt::format("invalid join plan: {}", message)};
}

JoinResult<void> JoinGraph::add_relation(std::string alias, double cardinality) {
  if (relations_.size() >= kMaxRelations) {
    return std::unexpected(JoinGraphError::too_many_relations(alias, relations_.size()));
  }
  if (!std::isfinite(cardinality) || cardinality < 0) {
    return std::unexpected(JoinGraphError::invalid_cardinality(alias, cardinality));
  }
  relations_.push_back(std::move(alias));
  cardinalities_.push_back(cardinality);
  return {};
}

JoinResult<void> JoinGraph::add_edge(std::size_t left, std::size_t right, double selectivity) {
  if (left >= relations_.size()) return std::unexpected(JoinGraphError::edge_out_of_range(left, relations_.size()));
  if (right >= relations_.size()) return std::unexpected(JoinGraphError::edge_out_of_range(right, relations_.size()));
  if (!std::isfinite(selectivity) || selectivity < 0 || selectivity > 1) {
    return std::unexpected(JoinGraphError::invalid_selectivity(selectivity));
  }
  edges_.push_back(JoinEdge{RelationSet{1} << left, RelationSet{1} << right, selectivity});
  return {};
}

std::vector<std::size_t> JoinGraph::neighbors(std::size_t index) const {
  if (index >= relations_.size()) return {};
  const RelationSet self = RelationSet{1} << index;
  RelationSet found = 0;
  for (const auto& e : edges_) {
    if (e.left == self && e.right != 0) found |= RelationSet{1} << lowest(e.right);
    if (e.right == self && e.left != 0) found |= RelationSet{1} << lowest(e.left);
  }
  std::vector<std::size_t> out;
  for (RelationSet s = found; s != 0; s &= s - 1) out.push_back(lowest(s));
  return out;
}

std::vector<JoinEdge> JoinGraph::edges_between(RelationSet a, RelationSet b) const {
  std::vector<JoinEdge> out;
  for (const auto& e : edges_) {
    if ((meets(e.left, a) && meets(e.right, b)) || (meets(e.left, b) && meets(e.right, a))) out.push_back(e);
  }
  return out;
}

}  // namespace zoq_planner::join_graph
