// Declared records and enumerations: object and array forms, defaults, left-out keys, the
// enumeration forms and the exact messages, read from text and from buffered content.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "zoq-core/json/json.h"

namespace fixture {

namespace json = zoq_core::json;

enum class SetOpKind { Union, Intersect, Except };
constexpr auto json_describe(json::Type<SetOpKind>) {
  return json::enumeration<SetOpKind>("SetOpKind", json::unit("Union", SetOpKind::Union),
                                      json::unit("Intersect", SetOpKind::Intersect),
                                      json::unit("Except", SetOpKind::Except));
}

enum class Only { Only };
constexpr auto json_describe(json::Type<Only>) { return json::enumeration<Only>("Only", json::unit("Only", Only::Only)); }

enum class Two { A, B };
constexpr auto json_describe(json::Type<Two>) {
  return json::enumeration<Two>("Two", json::unit("A", Two::A), json::unit("B", Two::B));
}

struct Expr;
struct Star {};
struct Column {
  std::string name;
};
struct Not {
  std::unique_ptr<Expr> inner;
};
struct Binary {
  std::string op;
  std::unique_ptr<Expr> lhs;
  std::unique_ptr<Expr> rhs;
};
struct Expr {
  std::variant<Star, Column, Not, Binary> node;
};
constexpr auto json_describe(json::Type<Expr>) {
  return json::enumeration<Expr>(
      "Expr", &Expr::node, json::unit<Star>("Star"), json::newtype("Column", &Column::name),
      json::newtype("Not", &Not::inner),
      json::struct_variant<Binary>("Binary", json::field("op", &Binary::op), json::field("lhs", &Binary::lhs),
                                   json::field("rhs", &Binary::rhs)));
}

struct Projection {
  Expr expr;
  std::optional<std::string> alias;
};
constexpr auto json_describe(json::Type<Projection>) {
  return json::record<Projection>("Projection", json::field("expr", &Projection::expr),
                                  json::field("alias", &Projection::alias));
}

struct ColumnDef {
  std::string name;
  std::string data_type;
  bool nullable = true;
  bool primary_key = false;
  bool auto_increment = false;
  bool unique = false;
  std::unique_ptr<Expr> default_value;
  std::optional<std::string> check;
  std::optional<std::string> references;
};
constexpr auto json_describe(json::Type<ColumnDef>) {
  return json::record<ColumnDef>(
      "ColumnDef", json::field("name", &ColumnDef::name), json::field("data_type", &ColumnDef::data_type),
      json::field("nullable", &ColumnDef::nullable), json::field("primary_key", &ColumnDef::primary_key),
      json::defaulted("auto_increment", &ColumnDef::auto_increment), json::defaulted("unique", &ColumnDef::unique),
      json::skip_if_none("default", &ColumnDef::default_value), json::skip_if_none("check", &ColumnDef::check),
      json::skip_if_none("references", &ColumnDef::references));
}

struct ConstraintSet {
  std::vector<std::string> keys;
  std::vector<std::string> checks;
  std::vector<std::string> foreign_keys;
};
constexpr auto json_describe(json::Type<ConstraintSet>) {
  return json::record<ConstraintSet>("ConstraintSet", json::defaulted("keys", &ConstraintSet::keys),
                                     json::defaulted("checks", &ConstraintSet::checks),
                                     json::defaulted("foreign_keys", &ConstraintSet::foreign_keys));
}

struct Cte {
  std::string name;
  Expr query;
};
constexpr auto json_describe(json::Type<Cte>) {
  return json::record<Cte>("CTE", json::field("name", &Cte::name), json::field("query", &Cte::query));
}

struct Update {
  std::string table;
  std::vector<std::pair<std::string, Expr>> assignments;
  std::optional<Expr> where;
};
constexpr auto json_describe(json::Type<Update>) {
  return json::record<Update>("UpdateStmt", json::field("table", &Update::table),
                              json::field("assignments", &Update::assignments), json::field("where", &Update::where));
}

struct Numbers {
  std::int32_t a = 0;
  std::uint8_t b = 0;
  std::int64_t c = 0;
  std::uint64_t d = 0;
  double e = 0;
  std::int8_t f = 0;
};
constexpr auto json_describe(json::Type<Numbers>) {
  return json::record<Numbers>("Numbers", json::defaulted("a", &Numbers::a), json::defaulted("b", &Numbers::b),
                               json::defaulted("c", &Numbers::c), json::defaulted("d", &Numbers::d),
                               json::defaulted("e", &Numbers::e), json::defaulted("f", &Numbers::f));
}

struct Deallocate {
  std::string name;
};
struct Truncate {
  std::vector<std::string> tables;
  bool cascade = false;
};
struct Stmt {
  std::variant<Deallocate, Truncate, SetOpKind> node;
};
constexpr auto json_describe(json::Type<Stmt>) {
  return json::enumeration<Stmt>(
      "Stmt", &Stmt::node, json::struct_variant<Deallocate>("Deallocate", json::field("name", &Deallocate::name)),
      json::struct_variant<Truncate>("Truncate", json::field("tables", &Truncate::tables),
                                     json::field("cascade", &Truncate::cascade)),
      json::newtype<SetOpKind>("SetOp"));
}

// A field with a reader of its own: the value is buffered, then tried as the current enum form
// and as the older optional integer.
struct Restart {
  enum class Kind { Unchanged, FromStart, With } kind = Kind::Unchanged;
  std::int64_t value = 0;
};
struct RestartUnchanged {};
struct RestartFromStart {};
struct RestartWith {
  std::int64_t value = 0;
};
struct RestartForm {
  std::variant<RestartUnchanged, RestartFromStart, RestartWith> node;
};
constexpr auto json_describe(json::Type<RestartForm>) {
  return json::enumeration<RestartForm>("Restart", &RestartForm::node, json::unit<RestartUnchanged>("Unchanged"),
                                        json::unit<RestartFromStart>("FromStart"),
                                        json::newtype("With", &RestartWith::value));
}

struct AlterSequence {
  std::string name;
  bool if_exists = false;
  Restart restart;
  std::optional<std::int64_t> increment;
  std::optional<std::int64_t> start;
};

}  // namespace fixture

template <>
struct zoq_core::json::Codec<fixture::Restart> {
  template <class Src>
  static JsonStatus read(Src& src, fixture::Restart& out) {
    Content buffered;
    if (auto st = read_value(src, buffered); !st) return st;
    if (auto form = from_content<fixture::RestartForm>(buffered)) {
      out.kind = static_cast<fixture::Restart::Kind>(form->node.index());
      if (auto* with = std::get_if<fixture::RestartWith>(&form->node)) out.value = with->value;
      return {};
    }
    if (auto older = from_content<std::optional<std::int64_t>>(buffered)) {
      out.kind = *older ? fixture::Restart::Kind::With : fixture::Restart::Kind::Unchanged;
      out.value = older->value_or(0);
      return {};
    }
    return std::unexpected(custom_error("data did not match any variant of untagged enum Representation"));
  }
  static void write(Writer& w, const fixture::Restart& v) {
    switch (v.kind) {
      case fixture::Restart::Kind::Unchanged: w.string("Unchanged"); return;
      case fixture::Restart::Kind::FromStart: w.string("FromStart"); return;
      case fixture::Restart::Kind::With:
        w.begin_object();
        w.key("With");
        w.i64(v.value);
        w.end_object();
        return;
    }
  }
};

namespace fixture {
constexpr auto json_describe(json::Type<AlterSequence>) {
  return json::record<AlterSequence>(
      "AlterSequence", json::field("name", &AlterSequence::name), json::defaulted("if_exists", &AlterSequence::if_exists),
      json::defaulted("restart", &AlterSequence::restart), json::field("increment", &AlterSequence::increment),
      json::field("start", &AlterSequence::start));
}
}  // namespace fixture

namespace zoq_core::json {
namespace {

using namespace fixture;

// Reads T from text and from the same text buffered first; both must agree on the outcome and
// the message. Returns the text reading's result: the written form when it succeeded, the
// displayed error otherwise.
template <class T>
std::string outcome(std::string_view text) {
  auto from_text = from_json<T>(text);
  auto tree = parse(text);
  if (tree) {
    auto from_tree = from_content<T>(*tree);
    EXPECT_EQ(from_text.has_value(), from_tree.has_value()) << text;
    if (from_text && from_tree) {
      EXPECT_EQ(to_json(*from_text), to_json(*from_tree)) << text;
    } else if (!from_text && !from_tree) {
      EXPECT_EQ(from_text.error().message, from_tree.error().message) << text;
      EXPECT_FALSE(from_tree.error().has_position());
    }
  }
  if (!from_text) return from_text.error().display();
  return to_json(*from_text);
}

struct Case {
  std::string text;
  std::string expected;  // written form or error display
};

TEST(JsonDescribe, EnumerationForms) {
  const Case cases[] = {
      {R"("Star")", R"("Star")"},
      {R"({"Star":null})", R"("Star")"},
      {R"( { "Star" : null } )", R"("Star")"},
      {R"({"Star":1})", "invalid type: integer `1`, expected unit at line 1 column 9"},
      {R"({"Column":"a"})", R"({"Column":"a"})"},
      {R"("Column")", "invalid type: unit variant, expected newtype variant at line 1 column 8"},
      {R"("Binary")", "invalid type: unit variant, expected struct variant at line 1 column 8"},
      {R"("\u0053tar")", R"("Star")"},
      {R"("star")", "unknown variant `star`, expected one of `Star`, `Column`, `Not`, `Binary` at line 1 column 6"},
      {R"({"star":null})", "unknown variant `star`, expected one of `Star`, `Column`, `Not`, `Binary` at line 1 column 7"},
      {R"({"Column":"a","Star":null})", "expected value at line 1 column 13"},
      {R"({})", "expected value at line 1 column 2"},
      {R"(5)", "expected value at line 1 column 1"},
      {R"(null)", "expected value at line 1 column 1"},
      {R"([1])", "expected value at line 1 column 1"},
      {R"(true)", "expected value at line 1 column 1"},
      {R"({"Column":5})", "invalid type: integer `5`, expected a string at line 1 column 11"},
      {R"({"Not":{"Not":"Star"}})", R"({"Not":{"Not":"Star"}})"},
      {R"({"Binary":{"op":"+","lhs":"Star","rhs":{"Column":"b"}}})",
       R"({"Binary":{"op":"+","lhs":"Star","rhs":{"Column":"b"}}})"},
      {R"({"Binary":{"rhs":{"Column":"b"},"op":"+","lhs":"Star"}})",
       R"({"Binary":{"op":"+","lhs":"Star","rhs":{"Column":"b"}}})"},
      {R"({"Binary":["+","Star",{"Column":"b"}]})", R"({"Binary":{"op":"+","lhs":"Star","rhs":{"Column":"b"}}})"},
      {R"({"Binary":["+","Star"]})", "invalid length 2, expected struct variant Expr::Binary with 3 elements at line 1 column 22"},
      {R"({"Binary":["+","Star","Star","Star"]})", "trailing characters at line 1 column 30"},
      {R"({"Binary":{"op":"+","lhs":"Star"}})", "missing field `rhs` at line 1 column 33"},
      {R"({"Binary":"x"})", "invalid type: string \"x\", expected struct variant Expr::Binary at line 1 column 13"},
      {R"({"Not":"Column"})", "invalid type: unit variant, expected newtype variant at line 1 column 15"},
      {R"({"Column":"a")", "EOF while parsing an object at line 1 column 13"},
      {R"({"Column" "a"})", "expected `:` at line 1 column 11"},
      {R"({5:"a"})", "key must be a string at line 1 column 2"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome<Expr>(c.text), c.expected) << c.text;
}

TEST(JsonDescribe, UnknownVariantListsNameEveryVariantInOrder) {
  EXPECT_EQ(outcome<SetOpKind>(R"("union")"),
            "unknown variant `union`, expected one of `Union`, `Intersect`, `Except` at line 1 column 7");
  EXPECT_EQ(outcome<Two>(R"("C")"), "unknown variant `C`, expected `A` or `B` at line 1 column 3");
  EXPECT_EQ(outcome<Only>(R"("x")"), "unknown variant `x`, expected `Only` at line 1 column 3");
  EXPECT_EQ(outcome<SetOpKind>(R"({"Except":null})"), R"("Except")");
  EXPECT_EQ(outcome<Stmt>(R"({"SetOp":"Intersect"})"), R"({"SetOp":"Intersect"})");
  EXPECT_EQ(outcome<Stmt>(R"({"Deallocate":[]})"),
            "invalid length 0, expected struct variant Stmt::Deallocate with 1 element at line 1 column 16");
  EXPECT_EQ(outcome<Stmt>(R"({"Truncate":[["t"]]})"),
            "invalid length 1, expected struct variant Stmt::Truncate with 2 elements at line 1 column 19");
  EXPECT_EQ(outcome<Stmt>(R"({"Deallocate":{"name":"p"}})"), R"({"Deallocate":{"name":"p"}})");
}

TEST(JsonDescribe, RecordForms) {
  const Case cases[] = {
      {R"({"expr":"Star","alias":"a"})", R"({"expr":"Star","alias":"a"})"},
      {R"({"alias":"a","expr":"Star"})", R"({"expr":"Star","alias":"a"})"},
      {R"({"expr":"Star"})", R"({"expr":"Star","alias":null})"},
      {R"({"expr":"Star","alias":null})", R"({"expr":"Star","alias":null})"},
      {R"(["Star",null])", R"({"expr":"Star","alias":null})"},
      {R"(["Star","x"])", R"({"expr":"Star","alias":"x"})"},
      {R"(["Star"])", "invalid length 1, expected struct Projection with 2 elements at line 1 column 8"},
      {R"([])", "invalid length 0, expected struct Projection with 2 elements at line 1 column 2"},
      {R"(["Star",null,1])", "trailing characters at line 1 column 14"},
      {R"({"expr":"Star","expr":"Star"})", "duplicate field `expr` at line 1 column 21"},
      {R"({"expr":"Star","expr" :5})", "duplicate field `expr` at line 1 column 22"},
      {R"({"alias":null})", "missing field `expr` at line 1 column 14"},
      {R"({"alias":null} )", "missing field `expr` at line 1 column 14"},
      {R"("t")", "invalid type: string \"t\", expected struct Projection at line 1 column 3"},
      {R"(5)", "invalid type: integer `5`, expected struct Projection at line 1 column 1"},
      {R"(-1.5)", "invalid type: floating point `-1.5`, expected struct Projection at line 1 column 4"},
      {R"(null)", "invalid type: null, expected struct Projection at line 1 column 4"},
      {R"(false)", "invalid type: boolean `false`, expected struct Projection at line 1 column 5"},
      {R"({"expr":"Star","extra":{"a":[1,{"b":null}],"c":"\udc00"},"alias":"x"})", R"({"expr":"Star","alias":"x"})"},
      {R"({"extra":1,"extra":2,"expr":"Star"})", R"({"expr":"Star","alias":null})"},
      {R"({"expr":"Star",})", "trailing comma at line 1 column 16"},
      {R"({"expr":"Star"} x)", "trailing characters at line 1 column 17"},
      {R"({"expr":"Star","alias":7})", "invalid type: integer `7`, expected a string at line 1 column 24"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome<Projection>(c.text), c.expected) << c.text;
}

TEST(JsonDescribe, DefaultsAndLeftOutKeys) {
  const Case cases[] = {
      {R"(["id","int",false,true])",
       R"({"name":"id","data_type":"int","nullable":false,"primary_key":true,"auto_increment":false,"unique":false})"},
      {R"(["id","int",false])", "invalid length 3, expected struct ColumnDef with 9 elements at line 1 column 18"},
      {R"(["id","int",false,true,true,true,{"Column":"x"},"c>0","t"])",
       R"({"name":"id","data_type":"int","nullable":false,"primary_key":true,"auto_increment":true,"unique":true,)"
       R"("default":{"Column":"x"},"check":"c>0","references":"t"})"},
      {R"({"name":"id","data_type":"int","nullable":true,"primary_key":false,"default":null})",
       R"({"name":"id","data_type":"int","nullable":true,"primary_key":false,"auto_increment":false,"unique":false})"},
      {R"({"name":"id","data_type":"int","nullable":true,"primary_key":false,"auto_increment":null})",
       "invalid type: null, expected a boolean at line 1 column 88"},
      {R"({"name":"id","data_type":"int","primary_key":false})", "missing field `nullable` at line 1 column 51"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome<ColumnDef>(c.text), c.expected) << c.text;

  EXPECT_EQ(outcome<ConstraintSet>("{}"), R"({"keys":[],"checks":[],"foreign_keys":[]})");
  EXPECT_EQ(outcome<ConstraintSet>("[]"), R"({"keys":[],"checks":[],"foreign_keys":[]})");
  EXPECT_EQ(outcome<ConstraintSet>(R"({"checks":["a"]})"), R"({"keys":[],"checks":["a"],"foreign_keys":[]})");
  EXPECT_EQ(outcome<Cte>("{}"), "missing field `name` at line 1 column 2");
}

TEST(JsonDescribe, ListsPairsAndOptionals) {
  const Case cases[] = {
      {R"({"table":"t","assignments":[["a","Star"]],"where":null})",
       R"({"table":"t","assignments":[["a","Star"]],"where":null})"},
      {R"({"table":"t","assignments":[]})", R"({"table":"t","assignments":[],"where":null})"},
      {R"({"table":"t","assignments":[["a"]]})", "invalid length 1, expected a tuple of size 2 at line 1 column 33"},
      {R"({"table":"t","assignments":[[]]})", "invalid length 0, expected a tuple of size 2 at line 1 column 30"},
      {R"({"table":"t","assignments":[["a","Star","Star"]]})", "trailing characters at line 1 column 41"},
      {R"({"table":"t","assignments":[{"a":"Star"}]})", "invalid type: map, expected a tuple of size 2 at line 1 column 28"},
      {R"({"table":"t","assignments":null})", "invalid type: null, expected a sequence at line 1 column 31"},
      {R"({"table":"t","assignments":"x"})", "invalid type: string \"x\", expected a sequence at line 1 column 30"},
      {R"({"table":"t","assignments":[["a","Star"],]})", "trailing comma at line 1 column 42"},
      {R"({"table":"t","assignments":[],"where":{"Column":"w"}})",
       R"({"table":"t","assignments":[],"where":{"Column":"w"}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome<Update>(c.text), c.expected) << c.text;
}

TEST(JsonDescribe, IntegerAndFloatFields) {
  const Case cases[] = {
      {R"({"a":-2147483648,"b":255,"c":-9223372036854775808,"d":18446744073709551615,"e":1,"f":-128})",
       R"({"a":-2147483648,"b":255,"c":-9223372036854775808,"d":18446744073709551615,"e":1.0,"f":-128})"},
      {R"({"a":2147483648})", "invalid value: integer `2147483648`, expected i32 at line 1 column 15"},
      {R"({"b":256})", "invalid value: integer `256`, expected u8 at line 1 column 8"},
      {R"({"b":-1})", "invalid value: integer `-1`, expected u8 at line 1 column 7"},
      {R"({"d":-1})", "invalid value: integer `-1`, expected u64 at line 1 column 7"},
      {R"({"c":9223372036854775808})", "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 24"},
      {R"({"f":-129})", "invalid value: integer `-129`, expected i8 at line 1 column 9"},
      {R"({"a":1.5})", "invalid type: floating point `1.5`, expected i32 at line 1 column 8"},
      {R"({"a":5.0})", "invalid type: floating point `5.0`, expected i32 at line 1 column 8"},
      {R"({"a":1e2})", "invalid type: floating point `100.0`, expected i32 at line 1 column 8"},
      {R"({"a":-0})", "invalid type: floating point `-0.0`, expected i32 at line 1 column 7"},
      {R"({"c":18446744073709551616})", "invalid type: floating point `1.8446744073709552e19`, expected i64 at line 1 column 25"},
      {R"({"a":"5"})", "invalid type: string \"5\", expected i32 at line 1 column 8"},
      {R"({"a":[5]})", "invalid type: sequence, expected i32 at line 1 column 5"},
      {R"({"a":{}})", "invalid type: map, expected i32 at line 1 column 5"},
      {R"({"e":"x"})", "invalid type: string \"x\", expected f64 at line 1 column 8"},
      {R"({"e":-7})", R"({"a":0,"b":0,"c":0,"d":0,"e":-7.0,"f":0})"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome<Numbers>(c.text), c.expected) << c.text;
}

TEST(JsonDescribe, NestingBudgetCountsVariantObjects) {
  auto nested = [](int depth) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += R"({"Not":)";
    s += R"("Star")";
    s.append(static_cast<std::size_t>(depth), '}');
    return s;
  };
  auto ok = from_json<Expr>(nested(127));
  ASSERT_TRUE(ok) << ok.error().display();
  EXPECT_EQ(to_json(*ok), nested(127));
  EXPECT_EQ(outcome<Expr>(nested(128)), "recursion limit exceeded at line 1 column 890");
  // A struct variant opens two levels: the variant's object and the object of its fields.
  auto around_binary = [](int nots) {
    std::string s;
    for (int i = 0; i < nots; ++i) s += R"({"Not":)";
    s += R"({"Binary":{"op":"+","lhs":"Star","rhs":"Star"}})";
    s.append(static_cast<std::size_t>(nots), '}');
    return s;
  };
  EXPECT_TRUE(from_json<Expr>(around_binary(125)));
  EXPECT_EQ(from_json<Expr>(around_binary(126)).error().message, "recursion limit exceeded");
  EXPECT_TRUE(from_content<Expr>(*parse(around_binary(125))));
  // A tree built by hand is held to the same budget when it is read.
  Content tree;
  for (int i = 0; i < 128; ++i) tree = Content(Content::Array{std::move(tree)});
  EXPECT_EQ(from_content<Content>(tree).error().message, "recursion limit exceeded");
  EXPECT_TRUE(from_content<Content>(tree.as_array()[0]));
}

TEST(JsonDescribe, SkippedValuesDoNotCountTowardTheBudget) {
  std::string deep(1'000'000, '[');
  deep.append(1'000'000, ']');
  auto p = from_json<Projection>(R"({"junk":)" + deep + R"(,"expr":"Star"})");
  ASSERT_TRUE(p) << p.error().display();
  EXPECT_EQ(to_json(*p), R"({"expr":"Star","alias":null})");

  std::string objects;
  for (int i = 0; i < 300; ++i) objects += R"({"k":)";
  objects += "1";
  objects.append(300, '}');
  EXPECT_TRUE(from_json<Projection>(R"({"expr":"Star","junk":)" + objects + "}"));
  // Unclosed deep junk is still malformed.
  EXPECT_EQ(from_json<Projection>(R"({"junk":)" + std::string(1000, '[')).error().message, "EOF while parsing a list");
}

TEST(JsonDescribe, SkippingFollowsItsOwnGrammar) {
  const Case cases[] = {
      {R"({"x":"\udc00","y":1e999,"expr":"Star"})", R"({"expr":"Star","alias":null})"},
      {R"({"x":[1,],"expr":"Star"})", "expected value at line 1 column 9"},
      {R"({"x":{"a":1,},"expr":"Star"})", "key must be a string at line 1 column 13"},
      {R"({"x":[1 2]})", "expected `,` or `]` at line 1 column 9"},
      {R"({"x":{"a" 1}})", "expected `:` at line 1 column 11"},
      {R"({"x":[)", "EOF while parsing a list at line 1 column 6"},
      {R"({"x":[1)", "EOF while parsing a list at line 1 column 7"},
      {R"({"x":"a)", "EOF while parsing a string at line 1 column 7"},
      {"{\"x\":\"a\x01\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 7"},
      {R"({"x":1.})", "invalid number at line 1 column 8"},
      {R"({"x":-})", "invalid number at line 1 column 7"},
      {R"({"x":01})", "invalid number at line 1 column 7"},
      {R"({"x":"\q"})", "invalid escape at line 1 column 8"},
      {R"({"x":nul})", "expected ident at line 1 column 9"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome<Projection>(c.text), c.expected) << c.text;
}

TEST(JsonDescribe, CustomReaderTriesBufferedAlternatives) {
  const Case cases[] = {
      {R"({"name":"s"})", R"({"name":"s","if_exists":false,"restart":"Unchanged","increment":null,"start":null})"},
      {R"({"name":"s","restart":"FromStart"})",
       R"({"name":"s","if_exists":false,"restart":"FromStart","increment":null,"start":null})"},
      {R"({"name":"s","restart":{"FromStart":null}})",
       R"({"name":"s","if_exists":false,"restart":"FromStart","increment":null,"start":null})"},
      {R"({"name":"s","restart":{"With":-7}})",
       R"({"name":"s","if_exists":false,"restart":{"With":-7},"increment":null,"start":null})"},
      {R"({"name":"s","restart":42})", R"({"name":"s","if_exists":false,"restart":{"With":42},"increment":null,"start":null})"},
      {R"({"name":"s","restart":null})", R"({"name":"s","if_exists":false,"restart":"Unchanged","increment":null,"start":null})"},
      {R"({"name":"s","restart":"With"})",
       "data did not match any variant of untagged enum Representation at line 1 column 29"},
      {R"({"name":"s","restart":{"With":1.5}})",
       "data did not match any variant of untagged enum Representation at line 1 column 35"},
      {R"({"name":"s","restart":true,"increment":1})",
       "data did not match any variant of untagged enum Representation at line 1 column 26"},
      {R"({"name":"s","if_exists":null})", "invalid type: null, expected a boolean at line 1 column 28"},
      {R"({"name":"s","restart":[1,]})", "trailing comma at line 1 column 26"},
      {R"(["s"])", "invalid length 3, expected struct AlterSequence with 5 elements at line 1 column 5"},
      {R"(["s",true,"FromStart",2])", "invalid length 4, expected struct AlterSequence with 5 elements at line 1 column 24"},
      {R"(["s",true,"FromStart",2,5])", R"({"name":"s","if_exists":true,"restart":"FromStart","increment":2,"start":5})"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome<AlterSequence>(c.text), c.expected) << c.text;
}

TEST(JsonDescribe, PrettyWriterLaysOutRecords) {
  auto u = from_json<Update>(R"({"table":"t","assignments":[["a",{"Column":"b"}]],"where":null})");
  ASSERT_TRUE(u);
  EXPECT_EQ(to_json_pretty(*u),
            "{\n"
            "  \"table\": \"t\",\n"
            "  \"assignments\": [\n"
            "    [\n"
            "      \"a\",\n"
            "      {\n"
            "        \"Column\": \"b\"\n"
            "      }\n"
            "    ]\n"
            "  ],\n"
            "  \"where\": null\n"
            "}");
  EXPECT_EQ(to_json_pretty(ConstraintSet{}), "{\n  \"keys\": [],\n  \"checks\": [],\n  \"foreign_keys\": []\n}");
}

TEST(JsonDescribe, MapsKeyedByText) {
  using M = std::map<std::string, std::vector<std::int64_t>>;
  EXPECT_EQ(outcome<M>(R"({"b":[1],"a":[],"b":[2,3]})"), R"({"a":[],"b":[2,3]})");
  EXPECT_EQ(outcome<M>(R"([])"), "invalid type: sequence, expected a map at line 1 column 0");
  EXPECT_EQ(outcome<M>(R"({"a":[1.5]})"), "invalid type: floating point `1.5`, expected i64 at line 1 column 9");
}

}  // namespace
}  // namespace zoq_core::json
