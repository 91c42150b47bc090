#include "zoq-core/debug_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zoq_core::debug_text {
namespace {

// A small value type shaped like the engine's scalar value, printed with the builders.
struct TestValue {
  enum class Kind { Null, Bool, Int, Float, Str, Bytes, List, Map };
  Kind kind = Kind::Null;
  bool b = false;
  std::int64_t i = 0;
  double d = 0;
  std::string s;
  std::vector<std::uint8_t> bytes;
  std::vector<TestValue> list;
  std::map<std::string, TestValue> map;

  static TestValue null() { return {}; }
  static TestValue boolean(bool v) { TestValue t; t.kind = Kind::Bool; t.b = v; return t; }
  static TestValue integer(std::int64_t v) { TestValue t; t.kind = Kind::Int; t.i = v; return t; }
  static TestValue flt(double v) { TestValue t; t.kind = Kind::Float; t.d = v; return t; }
  static TestValue str(std::string v) { TestValue t; t.kind = Kind::Str; t.s = std::move(v); return t; }
  static TestValue byte_string(std::vector<std::uint8_t> v) {
    TestValue t; t.kind = Kind::Bytes; t.bytes = std::move(v); return t;
  }
  static TestValue of_list(std::vector<TestValue> v) {
    TestValue t; t.kind = Kind::List; t.list = std::move(v); return t;
  }
  static TestValue of_map(std::map<std::string, TestValue> v) {
    TestValue t; t.kind = Kind::Map; t.map = std::move(v); return t;
  }
};

void debug_fmt(Formatter& f, const TestValue& v) {
  using K = TestValue::Kind;
  switch (v.kind) {
    case K::Null: f.unit("Null"); break;
    case K::Bool: f.tuple("Bool").field(v.b).finish(); break;
    case K::Int: f.tuple("Int").field(v.i).finish(); break;
    case K::Float: f.tuple("Float").field(v.d).finish(); break;
    case K::Str: f.tuple("Str").field(v.s).finish(); break;
    case K::Bytes: f.tuple("Bytes").field(v.bytes).finish(); break;
    case K::List: f.tuple("List").field(v.list).finish(); break;
    case K::Map: f.tuple("Map").field(v.map).finish(); break;
  }
}

// Record shapes of the kind the syntax tree has.
enum class Ty { Integer, Text };
void debug_fmt(Formatter& f, Ty t) { f.unit(t == Ty::Integer ? "Integer" : "Text"); }

struct ColumnType {
  enum class Kind { Plain, Numeric, Array, Vector } kind = Kind::Plain;
  Ty plain = Ty::Integer;
  std::optional<std::uint32_t> precision, scale;
  std::unique_ptr<ColumnType> element;
  std::uint32_t dims = 0;
};
void debug_fmt(Formatter& f, const ColumnType& c) {
  switch (c.kind) {
    case ColumnType::Kind::Plain: f.value(c.plain); break;
    case ColumnType::Kind::Numeric:
      f.record("Numeric").field("precision", c.precision).field("scale", c.scale).finish();
      break;
    case ColumnType::Kind::Array: f.tuple("Array").field(c.element).finish(); break;
    case ColumnType::Kind::Vector: f.tuple("Vector").field(c.dims).finish(); break;
  }
}

struct Leaf {
  std::string name;
  std::optional<std::int64_t> size;
  std::vector<int> tags;
};
void debug_fmt(Formatter& f, const Leaf& l) {
  f.record("Leaf").field("name", l.name).field("size", l.size).field("tags", l.tags).finish();
}

struct Root {
  std::string title;
  std::vector<Leaf> items;
  std::optional<Leaf> extra;
  bool done = false;
};
void debug_fmt(Formatter& f, const Root& r) {
  f.record("Root")
      .field("title", r.title)
      .field("items", r.items)
      .field("extra", r.extra)
      .field("done", r.done)
      .finish();
}

struct Empty {};
void debug_fmt(Formatter& f, const Empty&) { f.record("Empty").finish(); }

// A type that hands over text it rendered on its own, line breaks included.
struct PreRendered {
  std::string text;
};
void debug_fmt(Formatter& f, const PreRendered& p) { f.write(p.text); }

// A recursive tree: children held in lists and behind owning pointers.
struct Expr {
  enum class Kind { Star, Column, Param, Literal, IsNull, Func } kind = Kind::Star;
  std::string name;
  std::int64_t param = 0;
  TestValue literal;
  std::unique_ptr<Expr> child;
  bool negated = false;
  std::vector<Expr> args;
};
void debug_fmt(Formatter& f, const Expr& e) {
  switch (e.kind) {
    case Expr::Kind::Star: f.unit("Star"); break;
    case Expr::Kind::Column: f.tuple("Column").field(e.name).finish(); break;
    case Expr::Kind::Param: f.tuple("Param").field(e.param).finish(); break;
    case Expr::Kind::Literal: f.tuple("Literal").field(e.literal).finish(); break;
    case Expr::Kind::IsNull:
      f.record("IsNull").field("expr", e.child).field("negated", e.negated).finish();
      break;
    case Expr::Kind::Func:
      f.record("Func").field("name", e.name).field("args", e.args).finish();
      break;
  }
}

struct LayoutCase {
  std::string name;
  std::function<std::string(Layout)> render;
  std::string one_line;
  std::string multi_line;
};

template <class T>
std::function<std::string(Layout)> rendering(std::shared_ptr<T> v) {
  return [v](Layout layout) {
    std::string out;
    append_debug(out, *v, layout);
    return out;
  };
}
template <class T>
std::function<std::string(Layout)> rendering(T v) {
  return rendering(std::make_shared<T>(std::move(v)));
}

TEST(DebugText, BothLayouts) {
  auto array_of_text = std::make_shared<ColumnType>();
  array_of_text->kind = ColumnType::Kind::Array;
  array_of_text->element = std::make_unique<ColumnType>();
  array_of_text->element->plain = Ty::Text;
  ColumnType numeric;
  numeric.kind = ColumnType::Kind::Numeric;
  numeric.precision = 10;
  numeric.scale = 2;
  ColumnType vector;
  vector.kind = ColumnType::Kind::Vector;
  vector.dims = 384;

  const std::vector<LayoutCase> cases = {
      {"unit variant", rendering(Ty::Integer), "Integer", "Integer"},
      {"record without fields", rendering(Empty{}), "Empty", "Empty"},
      {"record", rendering(std::move(numeric)), "Numeric { precision: Some(10), scale: Some(2) }",
       "Numeric {\n    precision: Some(\n        10,\n    ),\n    scale: Some(\n        2,\n    ),\n}"},
      {"owned child prints as itself", rendering(array_of_text), "Array(Text)",
       "Array(\n    Text,\n)"},
      {"one-value variant", rendering(std::move(vector)), "Vector(384)", "Vector(\n    384,\n)"},
      {"empty list", rendering(std::vector<int>{}), "[]", "[]"},
      {"list", rendering(std::vector<int>{1, 2}), "[1, 2]", "[\n    1,\n    2,\n]"},
      {"list of lists", rendering(std::vector<std::vector<int>>{{1}, {}}), "[[1], []]",
       "[\n    [\n        1,\n    ],\n    [],\n]"},
      {"array", rendering(std::array<bool, 2>{true, false}), "[true, false]",
       "[\n    true,\n    false,\n]"},
      {"None", rendering(std::optional<int>{}), "None", "None"},
      {"Some", rendering(std::optional<std::string>{"x"}), "Some(\"x\")", "Some(\n    \"x\",\n)"},
      {"Some(None)", rendering(std::optional<std::optional<int>>{std::optional<int>{}}),
       "Some(None)", "Some(\n    None,\n)"},
      {"empty map", rendering(std::map<std::string, int>{}), "{}", "{}"},
      {"map with quoted keys in key order",
       rendering(std::map<std::string, int>{{"b", 2}, {"a\"", 1}}), "{\"a\\\"\": 1, \"b\": 2}",
       "{\n    \"a\\\"\": 1,\n    \"b\": 2,\n}"},
      {"map value spanning lines",
       rendering(std::map<std::string, std::vector<int>>{{"k", {7}}}), "{\"k\": [7]}",
       "{\n    \"k\": [\n        7,\n    ],\n}"},
      {"pair", rendering(std::pair<int, std::string>{1, "a"}), "(1, \"a\")",
       "(\n    1,\n    \"a\",\n)"},
      {"tuple of three", rendering(std::tuple<int, bool, double>{1, true, 0.5}),
       "(1, true, 0.5)", "(\n    1,\n    true,\n    0.5,\n)"},
      {"tuple of one", rendering(std::tuple<int>{1}), "(1,)", "(\n    1,\n)"},
      {"empty tuple", rendering(std::tuple<>{}), "()", "()"},
      {"shared pointer", rendering(std::make_shared<std::shared_ptr<int>>(std::make_shared<int>(4))),
       "4", "4"},
      {"missing owned child", rendering(std::make_shared<std::unique_ptr<int>>()), "null", "null"},
      {"verbatim field",
       rendering(from_fn([](Formatter& f) {
         f.record("DecimalValue").field("inner", Verbatim{"1.50"}).finish();
       })),
       "DecimalValue { inner: 1.50 }", "DecimalValue {\n    inner: 1.50,\n}"},
      {"named tuple of two",
       rendering(from_fn([](Formatter& f) { f.tuple("Case").field(1).field(2).finish(); })),
       "Case(1, 2)", "Case(\n    1,\n    2,\n)"},
      {"named tuple without fields",
       rendering(from_fn([](Formatter& f) { f.tuple("Star").finish(); })), "Star", "Star"},
      {"list built from entries",
       rendering(from_fn([](Formatter& f) { f.list().entry(1).entry("a").finish(); })),
       "[1, \"a\"]", "[\n    1,\n    \"a\",\n]"},
      {"map built from entries",
       rendering(from_fn([](Formatter& f) { f.map().entry(1, true).finish(); })), "{1: true}",
       "{\n    1: true,\n}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.render(Layout::OneLine), c.one_line) << c.name;
    EXPECT_EQ(c.render(Layout::MultiLine), c.multi_line) << c.name;
  }
}

TEST(DebugText, NestedMultiLineIndentsEachLevel) {
  Root root;
  root.title = "t";
  root.items.push_back(Leaf{"a", 3, {}});
  root.extra = Leaf{"b", std::nullopt, {1, 2}};

  EXPECT_EQ(to_debug_string(root),
            "Root { title: \"t\", items: [Leaf { name: \"a\", size: Some(3), tags: [] }], "
            "extra: Some(Leaf { name: \"b\", size: None, tags: [1, 2] }), done: false }");
  EXPECT_EQ(to_debug_string_pretty(root), R"(Root {
    title: "t",
    items: [
        Leaf {
            name: "a",
            size: Some(
                3,
            ),
            tags: [],
        },
    ],
    extra: Some(
        Leaf {
            name: "b",
            size: None,
            tags: [
                1,
                2,
            ],
        },
    ),
    done: false,
})");
}

TEST(DebugText, TextWrittenWithLineBreaksIsReindented) {
  const std::vector<PreRendered> items = {{"X {\n    a: 1,\n}"}, {"plain"}};
  EXPECT_EQ(to_debug_string_pretty(std::optional(items)),
            "Some(\n"
            "    [\n"
            "        X {\n"
            "            a: 1,\n"
            "        },\n"
            "        plain,\n"
            "    ],\n"
            ")");
  // At the top level, and in the one-line layout, the text stands as written.
  EXPECT_EQ(to_debug_string_pretty(items[0]), items[0].text);
  EXPECT_EQ(to_debug_string(items), "[X {\n    a: 1,\n}, plain]");
}

TEST(DebugText, RecursiveTree) {
  Expr is_null;
  is_null.kind = Expr::Kind::IsNull;
  is_null.negated = true;
  is_null.child = std::make_unique<Expr>();
  is_null.child->kind = Expr::Kind::Param;
  is_null.child->param = 1;
  EXPECT_EQ(to_debug_string(is_null), "IsNull { expr: Param(1), negated: true }");

  Expr func;
  func.kind = Expr::Kind::Func;
  func.name = "coalesce";
  func.args.resize(3);
  func.args[0].kind = Expr::Kind::Column;
  func.args[0].name = "a";
  func.args[1].kind = Expr::Kind::Literal;
  func.args[1].literal = TestValue::integer(0);
  // args[2] stays Star.
  EXPECT_EQ(to_debug_string(func),
            "Func { name: \"coalesce\", args: [Column(\"a\"), Literal(Int(0)), Star] }");
  EXPECT_EQ(to_debug_string_pretty(func), R"(Func {
    name: "coalesce",
    args: [
        Column(
            "a",
        ),
        Literal(
            Int(
                0,
            ),
        ),
        Star,
    ],
})");
}

TEST(DebugText, ValueExamples) {
  using V = TestValue;
  const std::vector<std::pair<V, std::string>> cases = {
      {V::null(), "Null"},
      {V::integer(-3), "Int(-3)"},
      {V::flt(1.0), "Float(1.0)"},
      {V::boolean(true), "Bool(true)"},
      {V::str("ab"), "Str(\"ab\")"},
      {V::byte_string({0, 255}), "Bytes([0, 255])"},
      {V::of_list({V::integer(1), V::null()}), "List([Int(1), Null])"},
      {V::of_list({}), "List([])"},
      {V::of_map({{"b", V::null()}, {"a", V::flt(0.5)}}), "Map({\"a\": Float(0.5), \"b\": Null})"},
  };
  for (const auto& [v, text] : cases) EXPECT_EQ(to_debug_string(v), text);
  EXPECT_EQ(to_debug_string_pretty(V::of_list({V::integer(1), V::null()})),
            "List(\n    [\n        Int(\n            1,\n        ),\n        Null,\n    ],\n)");
}

TEST(DebugText, ScalarsAndIntegersOfEveryWidth) {
  EXPECT_EQ(to_debug_string(true), "true");
  EXPECT_EQ(to_debug_string(false), "false");
  EXPECT_EQ(to_debug_string(std::int8_t{-128}), "-128");
  EXPECT_EQ(to_debug_string(std::uint8_t{255}), "255");
  EXPECT_EQ(to_debug_string(std::int16_t{-32768}), "-32768");
  EXPECT_EQ(to_debug_string(std::uint16_t{65535}), "65535");
  EXPECT_EQ(to_debug_string(std::numeric_limits<std::int32_t>::min()), "-2147483648");
  EXPECT_EQ(to_debug_string(std::numeric_limits<std::uint32_t>::max()), "4294967295");
  EXPECT_EQ(to_debug_string(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
  EXPECT_EQ(to_debug_string(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615");
  EXPECT_EQ(to_debug_string(0), "0");
}

// What must not compile as a debug text: pointers and characters would otherwise print as
// booleans or numbers.
static_assert(Debuggable<bool> && Debuggable<std::int64_t> && Debuggable<std::string>);
static_assert(Debuggable<std::vector<std::optional<std::unique_ptr<Leaf>>>>);
static_assert(!Debuggable<int*> && !Debuggable<char> && !Debuggable<char32_t>);
static_assert(!Debuggable<std::vector<int*>>);

TEST(DebugText, FloatLayouts) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<std::pair<double, std::string>> cases = {
      {std::nan(""), "NaN"},
      {-std::nan(""), "NaN"},
      {inf, "inf"},
      {-inf, "-inf"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.0, "1.0"},
      {-1.0, "-1.0"},
      {0.1, "0.1"},
      {0.1 + 0.2, "0.30000000000000004"},
      {123.456, "123.456"},
      {100.0, "100.0"},
      {1e15, "1000000000000000.0"},
      {9007199254740992.0, "9007199254740992.0"},
      {9999999999999998.0, "9999999999999998.0"},
      {1e16, "1e16"},
      {1.5e16, "1.5e16"},
      {12345678901234567890.0, "1.2345678901234567e19"},
      {-2.5e300, "-2.5e300"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
      {0.0001, "0.0001"},
      {0.00012, "0.00012"},
      {-0.001, "-0.001"},
      {9.9e-5, "9.9e-5"},
      {1e-5, "1e-5"},
      {1.5e-7, "1.5e-7"},
      {-1.5e-7, "-1.5e-7"},
      {std::numeric_limits<double>::min(), "2.2250738585072014e-308"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
  };
  for (const auto& [v, text] : cases) EXPECT_EQ(to_debug_string(v), text) << text;
}

TEST(DebugText, SinglePrecisionUsesItsOwnShortestDigits) {
  const std::vector<std::pair<float, std::string>> cases = {
      {0.1f, "0.1"},
      {1.0f, "1.0"},
      {1e16f, "1e16"},
      {std::numeric_limits<float>::max(), "3.4028235e38"},
      {1e-5f, "1e-5"},
  };
  for (const auto& [v, text] : cases) EXPECT_EQ(to_debug_string(v), text) << text;
}

TEST(DebugText, TextQuoting) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", R"("")"},
      {"ab", R"("ab")"},
      {"it's", R"("it's")"},
      {"say \"hi\" \\ bye", R"("say \"hi\" \\ bye")"},
      {"\t\r\n", R"("\t\r\n")"},
      {std::string("a\0b", 3), R"("a\0b")"},
      {"\x01\x1b\x7f", R"("\u{1}\u{1b}\u{7f}")"},
      {"\xc2\x85", R"("\u{85}")"},                     // NEL, a C1 control
      {"caf\u00e9", "\"caf\u00e9\""},                  // precomposed letter prints
      {"cafe\u0301", R"("cafe\u{301}")"},              // combining acute accent
      {"\u0300x", R"("\u{300}x")"},                    // combining mark at the start
      {"a\u200db", R"("a\u{200d}b")"},                 // zero-width joiner (format)
      {"a\u200cb", R"("a\u{200c}b")"},                 // zero-width non-joiner
      {"\ufeff", R"("\u{feff}")"},                     // byte order mark (format)
      {"a\u00a0b", R"("a\u{a0}b")"},                   // no-break space
      {"\u3000", R"("\u{3000}")"},                     // ideographic space
      {"a\u2028b\u2029", R"("a\u{2028}b\u{2029}")"},  // line and paragraph separators
      {"\U0001F600", "\"\U0001F600\""},                // emoji prints
      {"\u2764\ufe0f", R"("❤\u{fe0f}")"},              // variation selector extends
      {"\u4e2d\u6587", "\"\u4e2d\u6587\""},
      {"\ue000", R"("\u{e000}")"},                     // private use
      {"\U000F0000", R"("\u{f0000}")"},                // supplementary private use
      {"\u0378", R"("\u{378}")"},                      // unassigned
      {"\U0010FFFF", R"("\u{10ffff}")"},               // noncharacter, unassigned
      {"\ufffd", "\"\ufffd\""},                        // a real replacement character
      {"a\xff" "b", R"("a\u{fffd}b")"},                // byte that is not UTF-8
      {"\xe2\x82", R"("\u{fffd}\u{fffd}")"},           // truncated sequence
      {"\xed\xa0\x80", R"("\u{fffd}\u{fffd}\u{fffd}")"},  // encoded surrogate
      {"\xc0\xaf", R"("\u{fffd}\u{fffd}")"},           // overlong slash
  };
  for (const auto& [in, text] : cases) {
    EXPECT_EQ(to_debug_string(in), text) << text;
    // A string_view and a string print alike, and the quoting is the same appended anywhere.
    std::string out = "x";
    append_quoted(out, in);
    EXPECT_EQ(out, "x" + text);
  }
}

TEST(DebugText, AppendsToExistingBuffer) {
  std::string out = "expected number, got ";
  append_debug(out, TestValue::str("a\nb"));
  EXPECT_EQ(out, "expected number, got Str(\"a\\nb\")");
  out = ">";
  append_debug(out, std::vector<int>{1}, Layout::MultiLine);
  EXPECT_EQ(out, ">[\n    1,\n]");
}

}  // namespace
}  // namespace zoq_core::debug_text
