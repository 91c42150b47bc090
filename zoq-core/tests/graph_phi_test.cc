#include "zoq-core/types/graph_phi.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>
#include <vector>

namespace zoq_core::types::graph_phi {
namespace {

using value::ValueMap;

GraphPhiEnvelope full() {
  GraphPhiEnvelope e;
  e.graph = GraphPhiPayload{{1, 2}, {9}, "social"};
  e.override_score = 2.5;
  e.original_value = Value::str("old");
  e.original_vertices = Value();  // a saved Null
  e.base_score = 1.25;
  return e;
}

TEST(GraphPhi, EncodeDecodeRoundTrip) {
  const auto e = full();
  const Value encoded = e.encode();
  ASSERT_EQ(encoded.as_map().size(), 15u);
  auto back = GraphPhiEnvelope::decode(&encoded);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->graph, e.graph);
  EXPECT_EQ(back->override_score, e.override_score);
  EXPECT_EQ(back->original_value, e.original_value);
  ASSERT_TRUE(back->original_vertices);
  EXPECT_TRUE(back->original_vertices->is_null());
  EXPECT_FALSE(back->original_edges);
  EXPECT_EQ(back->base_score, 1.25);
}

TEST(GraphPhi, ScoresKeepEveryBit) {
  for (std::uint64_t bits : std::vector<std::uint64_t>{std::bit_cast<std::uint64_t>(-0.0), 0x7ff8000000000123ull, 0xfff0000000000001ull}) {
    GraphPhiEnvelope e;
    e.base_score = std::bit_cast<double>(bits);
    const Value encoded = e.encode();
    auto back = GraphPhiEnvelope::decode(&encoded);
    ASSERT_TRUE(back);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(back->base_score), bits);
  }
}

TEST(GraphPhi, IdEncoding) {
  const Value l = encode_u64_list(std::vector<std::uint64_t>{1});
  EXPECT_EQ(l.as_list()[0].as_bytes(), (Value::Bytes{0, 0, 0, 0, 0, 0, 0, 1}));
  EXPECT_EQ(decode_u64_list(l), (std::vector<std::uint64_t>{1}));
  EXPECT_FALSE(decode_u64_list(Value::list({Value::bytes({1, 2, 3})})));
}

TEST(GraphPhi, MalformedEnvelopes) {
  using Edit = std::function<void(ValueMap&)>;
  const std::vector<std::pair<std::string, Edit>> cases = {
      {"extra entry", [](ValueMap& m) { m.emplace("zzz", Value()); }},
      {"missing entry", [](ValueMap& m) { m.erase("edges"); }},
      {"version 2", [](ValueMap& m) { m["version"] = Value::integer(2); }},
      {"7-byte vertex", [](ValueMap& m) { m["vertices"] = Value::list({Value::bytes({0, 0, 0, 0, 0, 0, 1})}); }},
      {"base score 4 bytes", [](ValueMap& m) { m["base_score"] = Value::bytes({0, 0, 0, 0}); }},
      {"graph flag not bool", [](ValueMap& m) { m["graph_present"] = Value::integer(1); }},
      {"name not text", [](ValueMap& m) { m["graph_name"] = Value(); }},
      {"override flag false with a score", [](ValueMap& m) { m["override_present"] = Value::boolean(false); }},
      {"original absent with a value", [](ValueMap& m) { m["original_present"] = Value::boolean(false); }},
      {"shadow flag not bool", [](ValueMap& m) { m["original_edges_present"] = Value::str("no"); }},
      {"no graph with a name", [](ValueMap& m) {
         m["graph_present"] = Value::boolean(false);
         m["vertices"] = Value::list({});
         m["edges"] = Value::list({});
         m["override_present"] = Value::boolean(false);
         m["override_score"] = Value();
       }},
      {"no graph with an override", [](ValueMap& m) {
         m["graph_present"] = Value::boolean(false);
         m["vertices"] = Value::list({});
         m["edges"] = Value::list({});
         m["graph_name"] = Value::str("");
       }},
  };
  for (const auto& [name, edit] : cases) {
    Value v = full().encode();
    edit(v.as_map());
    EXPECT_FALSE(GraphPhiEnvelope::decode(&v)) << name;
    EXPECT_TRUE(GraphPhiEnvelope::is_recognized(&v)) << name;
  }
  const Value magic_only = Value::map(ValueMap{{"magic", Value::str("zoq.graph.phi")}});
  EXPECT_TRUE(GraphPhiEnvelope::is_recognized(&magic_only));
  EXPECT_FALSE(GraphPhiEnvelope::decode(&magic_only));
  EXPECT_FALSE(GraphPhiEnvelope::decode(nullptr));
  const Value text = Value::str("zoq.graph.phi");
  EXPECT_FALSE(GraphPhiEnvelope::is_recognized(&text));
}

TEST(GraphPhi, AcceptedVariations) {
  Value v = full().encode();
  v.as_map()["version"] = Value::floating(1.0);
  v.as_map()["vertices"] = Value::list({});
  auto back = GraphPhiEnvelope::decode(&v);
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->graph->vertices.empty());
  EXPECT_EQ(back->encode().as_map().at("version").kind(), value::ValueKind::Int);

  Value shadow = full().encode();
  shadow.as_map()["original_present"] = Value::boolean(true);
  shadow.as_map()["original_value"] = Value();
  auto with_null = GraphPhiEnvelope::decode(&shadow);
  ASSERT_TRUE(with_null && with_null->original_value);
  EXPECT_TRUE(with_null->original_value->is_null());
}

}  // namespace
}  // namespace zoq_core::types::graph_phi
