#include "zoq-core/posting_list.h"

#include <gtest/gtest.h>

#include <vector>

#include "zoq-core/payload_merge.h"

namespace zoq_core::posting_list {
namespace {

using types::graph_phi::GraphPhiEnvelope;
using types::graph_phi::GraphPhiPayload;
using types::value::ValueKind;

PostingEntry bare(std::uint64_t id, double score = 0.0) { return PostingEntry{id, Payload{{}, score, {}}}; }
PostingEntry with_positions(std::uint64_t id, std::vector<std::uint32_t> pos, double score = 0.0) {
  return PostingEntry{id, Payload{std::move(pos), score, {}}};
}
std::vector<std::uint64_t> ids(const PostingList& l) {
  std::vector<std::uint64_t> out;
  for (const auto& e : l.entries()) out.push_back(e.doc_id);
  return out;
}
PostingList list(std::vector<PostingEntry> e) { return PostingList(std::move(e)); }

TEST(PostingList, UnionAndIntersection) {
  const auto a = list({bare(1, 1.5), bare(3)});
  const auto b = list({bare(1, 2.0), bare(2)});
  const auto u = a.merge_union(b);
  EXPECT_EQ(ids(u), (std::vector<std::uint64_t>{1, 2, 3}));
  EXPECT_TRUE(u.entries()[0].payload.is_bare());
  EXPECT_EQ(u.entries()[0].payload.score, 3.5);
  EXPECT_EQ(ids(a.merge_intersection(b)), (std::vector<std::uint64_t>{1}));
  EXPECT_EQ(a.merge_intersection(b).entries()[0].payload.score, 3.5);

  const PostingList empty;
  EXPECT_EQ(ids(a.merge_union(empty)), ids(a));
  EXPECT_EQ(ids(empty.merge_union(b)), ids(b));
  EXPECT_TRUE(a.merge_intersection(empty).empty());
  EXPECT_TRUE(empty.merge_intersection(a).empty());
  EXPECT_EQ(ids(a), (std::vector<std::uint64_t>{1, 3}));  // inputs unchanged
}

TEST(PostingList, FromUnsortedKeepsTheFirstOfEachId) {
  auto l = PostingList::from_unsorted({bare(5, 1.0), bare(2), bare(5, 2.0), bare(1)});
  EXPECT_EQ(ids(l), (std::vector<std::uint64_t>{1, 2, 5}));
  EXPECT_EQ(l.get_entry(5)->payload.score, 1.0);
}

TEST(PostingList, InPlaceIntersections) {
  auto left = list({with_positions(1, {3}, 0.7), bare(4, 0.2)});
  const auto right = list({bare(1, 9.0), bare(4, 9.0)});
  auto support = std::move(left).merge_support_intersection_owned(right);
  ASSERT_EQ(ids(support), (std::vector<std::uint64_t>{1, 4}));
  for (const auto& e : support.entries()) {
    EXPECT_EQ(e.payload.score, 0.0);
    EXPECT_TRUE(e.payload.positions.empty());
    EXPECT_TRUE(e.payload.fields.empty());
  }

  auto l2 = list({bare(1, 1.0), with_positions(2, {5}, 1.0), bare(3, 1.0)});
  const auto r2 = list({with_positions(2, {1}, 0.5), bare(3, 0.5), bare(9, 0.5)});
  const auto expected = l2.merge_intersection(r2);
  auto reused = std::move(l2).merge_intersection_reusing_left(r2);
  ASSERT_EQ(ids(reused), (std::vector<std::uint64_t>{2, 3}));
  EXPECT_EQ(reused.entries()[0].payload.positions, (std::vector<std::uint32_t>{1, 5}));
  EXPECT_EQ(reused.entries()[1].payload.score, 1.5);
  EXPECT_EQ(reused.entries()[0].payload.score, expected.entries()[0].payload.score);
}

TEST(PostingList, GetEntry) {
  EXPECT_EQ(PostingList().get_entry(1), nullptr);
  const auto l = list({bare(10), bare(20), bare(30)});
  for (std::uint64_t missing : {5u, 15u, 40u}) EXPECT_EQ(l.get_entry(missing), nullptr) << missing;
  for (std::uint64_t present : {10u, 20u, 30u}) EXPECT_EQ(l.get_entry(present)->doc_id, present);
}

TEST(PostingList, WithScores) {
  const auto l = list({with_positions(1, {2}, 1.0), bare(2, 2.0)});
  const auto scored = l.with_scores([](const PostingEntry& e) { return e.payload.score * 10; });
  EXPECT_EQ(scored.entries()[1].payload.score, 20.0);
  EXPECT_EQ(scored.entries()[0].payload.positions, (std::vector<std::uint32_t>{2}));
  EXPECT_EQ(l.entries()[1].payload.score, 2.0);
}

GeneralizedPostingEntry gen(std::vector<std::uint64_t> t, std::optional<std::int64_t> a = std::nullopt) {
  GeneralizedPostingEntry e{std::move(t), {}};
  if (a) e.fields.emplace("a", Value::integer(*a));
  return e;
}

TEST(GeneralizedPostingList, MergesAndOrder) {
  const GeneralizedPostingList l({gen({1, 2}, 1)});
  const GeneralizedPostingList r({gen({1, 2}, 2), gen({1, 3})});
  const auto u = l.merge_union(r);
  ASSERT_EQ(u.size(), 2u);
  EXPECT_EQ(u.entries()[0].doc_ids, (std::vector<std::uint64_t>{1, 2}));
  EXPECT_EQ(u.entries()[0].fields.at("a"), Value::integer(1));
  EXPECT_EQ(u.entries()[1].doc_ids, (std::vector<std::uint64_t>{1, 3}));
  const auto i = l.merge_intersection(r);
  ASSERT_EQ(i.size(), 1u);
  EXPECT_EQ(i.entries()[0].fields.at("a"), Value::integer(1));

  const auto sorted = GeneralizedPostingList::from_unsorted({gen({2}), gen({1, 5}), gen({1})});
  ASSERT_EQ(sorted.size(), 3u);
  EXPECT_EQ(sorted.entries()[0].doc_ids, (std::vector<std::uint64_t>{1}));
  EXPECT_EQ(sorted.entries()[1].doc_ids, (std::vector<std::uint64_t>{1, 5}));
  EXPECT_EQ(sorted.entries()[2].doc_ids, (std::vector<std::uint64_t>{2}));

  // Of one tuple, the entry whose fields order first survives.
  const auto dedup = GeneralizedPostingList::from_unsorted({gen({7}, 5), gen({7}, 3)});
  ASSERT_EQ(dedup.size(), 1u);
  EXPECT_EQ(dedup.entries()[0].fields.at("a"), Value::integer(3));
}

// ---- Payload merging ----

Payload payload(std::vector<std::uint32_t> pos, double score, ValueMap fields = {}) {
  return Payload{std::move(pos), score, std::move(fields)};
}

Payload with_envelope(GraphPhiEnvelope env, double score, ValueMap fields = {}) {
  if (env.graph) {
    fields.insert_or_assign(std::string(types::graph_phi::kVerticesField), env.graph->encoded_vertices());
    fields.insert_or_assign(std::string(types::graph_phi::kEdgesField), env.graph->encoded_edges());
  }
  fields.insert_or_assign(std::string(types::graph_phi::kPhiField), env.encode());
  return payload({}, score, std::move(fields));
}

GraphPhiEnvelope envelope_with_graph(std::vector<std::uint64_t> vertices, double base, bool override = false) {
  GraphPhiEnvelope env;
  env.graph = GraphPhiPayload{std::move(vertices), {}, "g"};
  env.base_score = base;
  if (override) env.override_score = base;
  return env;
}

std::optional<GraphPhiEnvelope> envelope_in(const Payload& p) {
  auto it = p.fields.find(types::graph_phi::kPhiField);
  if (it == p.fields.end()) return std::nullopt;
  return GraphPhiEnvelope::decode(&it->second);
}

TEST(MergePayloads, BareCases) {
  const auto both = merge_payloads(payload({}, 1.0), payload({}, 2.0));
  EXPECT_TRUE(both.is_bare());
  EXPECT_EQ(both.score, 3.0);
  const auto left_bare = merge_payloads(payload({}, 1.0), payload({7, 3}, 2.0, {{"k", Value::integer(1)}}));
  EXPECT_EQ(left_bare.positions, (std::vector<std::uint32_t>{7, 3}));
  EXPECT_EQ(left_bare.fields.at("k"), Value::integer(1));
  EXPECT_EQ(left_bare.score, 3.0);

  const auto env_left = with_envelope(envelope_with_graph({1}, 0.5), 0.5);
  const auto right_bare = merge_payloads(env_left, payload({}, 0.25));
  EXPECT_EQ(right_bare.score, 0.75);
  EXPECT_EQ(envelope_in(right_bare)->base_score, 0.5);
}

TEST(MergePayloads, PlainOverlay) {
  const auto m = merge_payloads(payload({5, 1, 5}, 1.0, {{"a", Value::integer(1)}, {"b", Value::integer(2)}}),
                                payload({1, 9}, 2.0, {{"b", Value::integer(3)}}));
  EXPECT_EQ(m.positions, (std::vector<std::uint32_t>{1, 5, 9}));
  EXPECT_EQ(m.fields.at("a"), Value::integer(1));
  EXPECT_EQ(m.fields.at("b"), Value::integer(3));
  EXPECT_EQ(m.score, 3.0);

  const auto texts = merge_payloads(payload({1}, 0, {{"_zoq_graph_phi", Value::str("l")}}),
                                    payload({2}, 0, {{"_zoq_graph_phi", Value::str("r")}}));
  EXPECT_EQ(texts.fields.at("_zoq_graph_phi"), Value::str("r"));
}

TEST(MergePayloads, GraphsAreCarriedRightWins) {
  const auto m = merge_payloads(with_envelope(envelope_with_graph({1, 2}, 0.5), 0.5),
                                with_envelope(envelope_with_graph({3}, 0.25), 0.25));
  auto env = envelope_in(m);
  ASSERT_TRUE(env && env->graph);
  EXPECT_EQ(env->graph->vertices, (std::vector<std::uint64_t>{3}));
  EXPECT_EQ(m.fields.at("_graph_vertices"), types::graph_phi::encode_u64_list(std::vector<std::uint64_t>{3}));
  EXPECT_EQ(env->base_score, 0.75);
}

TEST(MergePayloads, EnvelopeOnOneSide) {
  const auto m = merge_payloads(with_envelope(envelope_with_graph({1}, 0.5), 0.5),
                                payload({4}, 0.25, {{"x", Value::integer(1)}}));
  auto env = envelope_in(m);
  ASSERT_TRUE(env && env->graph);
  EXPECT_EQ(env->base_score, 0.75);
  EXPECT_FALSE(env->override_score);
  EXPECT_EQ(env->graph->vertices, (std::vector<std::uint64_t>{1}));
  EXPECT_EQ(m.score, 0.75);
  EXPECT_EQ(m.fields.at("x"), Value::integer(1));
}

TEST(MergePayloads, OverrideIsTheSumOfOwnScores) {
  const auto m = merge_payloads(with_envelope(envelope_with_graph({1}, 10.0, true), 0.5),
                                payload({4}, 0.25, {{"x", Value::integer(1)}}));
  auto env = envelope_in(m);
  ASSERT_TRUE(env && env->override_score);
  EXPECT_EQ(*env->override_score, 0.75);
  EXPECT_EQ(env->base_score, 10.25);
}

TEST(MergePayloads, UserFieldDisplacedByTheGraphComesBack) {
  const auto user = payload({1}, 0.0, {{"_graph_vertices", Value::str("mine")}});
  const auto m = merge_payloads(user, with_envelope(envelope_with_graph({8}, 1.0), 1.0));
  EXPECT_EQ(m.fields.at("_graph_vertices"), types::graph_phi::encode_u64_list(std::vector<std::uint64_t>{8}));
  auto env = envelope_in(m);
  ASSERT_TRUE(env);
  const auto decoded = decode_phi_payload(m, env);
  EXPECT_EQ(decoded.fields.at("_graph_vertices"), Value::str("mine"));
  EXPECT_EQ(decoded.score, 1.0);
  ASSERT_TRUE(decoded.graph);
  EXPECT_EQ(decoded.graph->vertices, (std::vector<std::uint64_t>{8}));
}

TEST(MergePayloads, RestoreField) {
  ValueMap m{{"k", Value::integer(1)}};
  restore_field(m, "k", std::nullopt);
  EXPECT_EQ(m.at("k"), Value::integer(1));
  restore_field(m, "k", Value::integer(2));
  EXPECT_EQ(m.at("k"), Value::integer(2));
}

}  // namespace
}  // namespace zoq_core::posting_list
