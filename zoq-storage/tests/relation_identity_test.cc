#include "zoq-storage/relation_identity.h"

#include <gtest/gtest.h>

namespace zoq_storage::catalog {
namespace {

TEST(RelationIdentityTest, RendersComponents) {
  const std::pair<std::string, std::string> cases[] = {
      {"orders", "orders"},           {"_tmp$1", "_tmp$1"},   {"Orders", "\"Orders\""},
      {"order items", "\"order items\""}, {"1abc", "\"1abc\""}, {"a\"b", "\"a\"\"b\""},
      {"", "\"\""},                   {"select", "select"},   {"caf\xC3\xA9", "\"caf\xC3\xA9\""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(render_relation_component(in), out) << in;
  EXPECT_EQ((RelationIdentity{"public", "Orders"}.qualified_name()), "public.\"Orders\"");
  EXPECT_EQ((RelationIdentity{"Sales", "x"}.qualified_name()), "\"Sales\".x");
}

TEST(RelationIdentityTest, ParsesReferences) {
  struct Case {
    std::string text;
    std::optional<std::string> schema;
    std::string name;
    std::string error;  // empty when the parse succeeds
  };
  const Case cases[] = {
      {"orders", std::nullopt, "orders", ""},
      {"sales.orders", "sales", "orders", ""},
      {"Sales.Orders", "Sales", "Orders", ""},
      {"\"Sales\".\"Order Items\"", "Sales", "Order Items", ""},
      {"\"a.b\"", std::nullopt, "a.b", ""},
      {"\"a\"\"b\"", std::nullopt, "a\"b", ""},
      {"\"\"\"\"", std::nullopt, "\"", ""},
      {"a b", std::nullopt, "a b", ""},
      {"", {}, "", "persisted relation name is empty"},
      {"a.b.c", {}, "", "invalid persisted relation name `a.b.c`"},
      {".a", {}, "", "invalid persisted relation name `.a`"},
      {"a.", {}, "", "invalid persisted relation name `a.`"},
      {"a..b", {}, "", "invalid persisted relation name `a..b`"},
      {"\"\"", {}, "", "invalid persisted relation name `\"\"`"},
      {"\"a\"b", {}, "", "invalid persisted relation name `\"a\"b`"},
      {"ab\"c", {}, "", "invalid persisted relation name `ab\"c`"},
      {"\"abc", {}, "", "unterminated quoted relation name `\"abc`"},
  };
  for (const auto& c : cases) {
    auto r = RelationIdentity::parse_reference(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << c.text << ": " << r.error();
      EXPECT_EQ(r->schema, c.schema) << c.text;
      EXPECT_EQ(r->name, c.name) << c.text;
    } else {
      ASSERT_FALSE(r) << c.text;
      EXPECT_EQ(r.error(), c.error);
    }
  }
}

TEST(RelationIdentityTest, RenderingParsesBack) {
  const RelationIdentity ids[] = {{"public", "orders"}, {"Sales", "Order Items"}, {"a.b", "c\"d"},
                                  {"s", "1x"}, {"\xE6\x97\xA5", "t"}};
  for (const auto& id : ids) {
    auto back = RelationIdentity::from_legacy_name(id.qualified_name());
    ASSERT_TRUE(back) << id.qualified_name();
    EXPECT_EQ(*back, id);
  }
  EXPECT_FALSE(RelationIdentity::from_legacy_name((RelationIdentity{"", "x"}).qualified_name()));
  EXPECT_EQ(*RelationIdentity::from_legacy_name("orders"), (RelationIdentity{"public", "orders"}));
  EXPECT_LT((RelationIdentity{"a", "b"}), (RelationIdentity{"a", "bc"}));
  EXPECT_LT((RelationIdentity{"A", "z"}), (RelationIdentity{"a", "a"}));
}

TEST(RelationIdentityTest, LegacyPublicNames) {
  using V = std::vector<std::string>;
  EXPECT_EQ((RelationIdentity{"public", "orders"}.canonical_and_legacy_public_names()), (V{"public.orders", "orders"}));
  EXPECT_EQ((RelationIdentity{"public", "Orders"}.canonical_and_legacy_public_names()),
            (V{"public.\"Orders\"", "\"Orders\"", "Orders"}));
  EXPECT_EQ((RelationIdentity{"public", "a.b"}.canonical_and_legacy_public_names()), (V{"public.\"a.b\"", "\"a.b\""}));
  EXPECT_EQ((RelationIdentity{"sales", "orders"}.canonical_and_legacy_public_names()), (V{"sales.orders"}));
}

}  // namespace
}  // namespace zoq_storage::catalog
