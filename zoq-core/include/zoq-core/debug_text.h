// The one formatter behind every debug text users see (EXPLAIN output, catalog column
// defaults, values quoted in error messages). It writes a value in a one-line layout
// (`Name { a: 1, b: [2, 3] }`) or a multi-line layout with four-space indentation, and
// every type gives its debug text through the same builders so that both layouts agree.
//
// A type declares its debug text with a free function found by argument-dependent lookup:
//
//   void debug_fmt(zoq_core::debug_text::Formatter& f, const IsNull& e) {
//     f.record("IsNull").field("expr", e.expr).field("negated", e.negated).finish();
//   }
//
// declared beside the type (before any code that prints it, so that recursive trees find it),
// and is printed with to_debug_string(e) ("IsNull { expr: Param(1), negated: true }") or
// to_debug_string_pretty(e) ("IsNull {\n    expr: Param(\n        1,\n    ),\n    ...").
#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace zoq_core::debug_text {

enum class Layout {
  OneLine,    // everything on one line, items separated by ", "
  MultiLine,  // one item per line, four spaces deeper than the enclosing line
};

class Formatter;

// True for every type that has a debug text: the built-in ones below and every type with a
// `debug_fmt(Formatter&, const T&)` in its own namespace.
template <class T>
concept Debuggable = requires(Formatter& f, const T& v) { debug_fmt(f, v); };

// Appends `text` between double quotes with the debug escapes: \" \\ \t \r \n \0, and
// \u{hex} for characters that are not printable or that extend a grapheme (combining
// marks). A byte that is not part of well-formed UTF-8 is written as \u{fffd}.
void append_quoted(std::string& out, std::string_view text);

// Appends the debug text of a float: NaN, inf, -inf; exponent form ("1e16", "1.5e-7") when
// the magnitude is at least 1e16 or below 1e-4 and not zero; otherwise the shortest decimal
// text that reads back as the same number, with at least one fraction digit ("1.0", "-0.0").
void append_float(std::string& out, double v);
void append_float(std::string& out, float v);

class RecordBuilder;
class TupleBuilder;
class ListBuilder;
class MapBuilder;

// Writes debug text into one caller-owned buffer. Builders write straight into it, so the
// one-line layout builds no intermediate string for any node.
class Formatter {
 public:
  explicit Formatter(std::string& out, Layout layout = Layout::OneLine) noexcept
      : out_(out), layout_(layout) {}
  Formatter(const Formatter&) = delete;
  Formatter& operator=(const Formatter&) = delete;

  Layout layout() const noexcept { return layout_; }
  bool multi_line() const noexcept { return layout_ == Layout::MultiLine; }

  // Writes text as it is. In the multi-line layout every line break in it is followed by
  // the current indentation, so a child's own multi-line text lines up under its parent.
  void write(std::string_view text);

  // The primitives the built-in debug texts are made of; they write straight into the buffer.
  void write_integer(long long v);
  void write_integer(unsigned long long v);
  void write_float(double v) { append_float(out_, v); }
  void write_float(float v) { append_float(out_, v); }
  void write_quoted(std::string_view text) { append_quoted(out_, text); }

  // Writes the debug text of a value.
  template <Debuggable T>
  void value(const T& v) {
    debug_fmt(*this, v);
  }

  // A variant without data: its bare name.
  void unit(std::string_view name) { write(name); }

  // `Name { a: 1, b: 2 }`; with no field, just `Name`.
  [[nodiscard]] RecordBuilder record(std::string_view name);
  // `Name(a, b)`; with no field, just `Name`. An empty name gives a plain tuple `(a, b)`.
  [[nodiscard]] TupleBuilder tuple(std::string_view name);
  // `[a, b]`, and `[]` when empty in both layouts.
  [[nodiscard]] ListBuilder list();
  // `{k: v, k2: v2}`, and `{}` when empty in both layouts.
  [[nodiscard]] MapBuilder map();

 private:
  friend class RecordBuilder;
  friend class TupleBuilder;
  friend class ListBuilder;
  friend class MapBuilder;

  // Text that holds no line break (names and the builders' own punctuation).
  void put(std::string_view text) { out_.append(text); }
  // In the multi-line layout an item starts on a new line one level deeper than the
  // enclosing line and ends with ","; the closing bracket goes back to the enclosing level.
  void begin_item();
  void end_item();
  void close_item_lines(std::string_view closing);
  void newline();

  std::string& out_;
  Layout layout_;
  int depth_ = 0;
};

// The builders are used in one expression, ending with finish():
//   f.record("Name").field("a", a).field("b", b).finish();
class RecordBuilder {
 public:
  RecordBuilder(const RecordBuilder&) = delete;
  RecordBuilder& operator=(const RecordBuilder&) = delete;
  ~RecordBuilder() { assert(finished_ && "debug-text builder left without finish()"); }

  template <Debuggable T>
  RecordBuilder& field(std::string_view name, const T& v) {
    begin_field(name);
    f_.value(v);
    end_item();
    return *this;
  }
  void finish();

 private:
  friend class Formatter;
  explicit RecordBuilder(Formatter& f) noexcept : f_(f) {}
  void begin_field(std::string_view name);
  void end_item();

  Formatter& f_;
  bool has_fields_ = false;
  bool finished_ = false;
};

class TupleBuilder {
 public:
  TupleBuilder(const TupleBuilder&) = delete;
  TupleBuilder& operator=(const TupleBuilder&) = delete;
  ~TupleBuilder() { assert(finished_ && "debug-text builder left without finish()"); }

  template <Debuggable T>
  TupleBuilder& field(const T& v) {
    begin_field();
    f_.value(v);
    end_item();
    return *this;
  }
  void finish();

 private:
  friend class Formatter;
  TupleBuilder(Formatter& f, bool anonymous) noexcept : f_(f), anonymous_(anonymous) {}
  void begin_field();
  void end_item();

  Formatter& f_;
  bool anonymous_;
  std::size_t fields_ = 0;
  bool finished_ = false;
};

class ListBuilder {
 public:
  ListBuilder(const ListBuilder&) = delete;
  ListBuilder& operator=(const ListBuilder&) = delete;
  ~ListBuilder() { assert(finished_ && "debug-text builder left without finish()"); }

  template <Debuggable T>
  ListBuilder& entry(const T& v) {
    begin_entry();
    f_.value(v);
    end_item();
    return *this;
  }
  template <class Range>
  ListBuilder& entries(const Range& range) {
    for (const auto& v : range) entry(v);
    return *this;
  }
  void finish();

 private:
  friend class Formatter;
  explicit ListBuilder(Formatter& f) noexcept : f_(f) {}
  void begin_entry();
  void end_item();

  Formatter& f_;
  bool has_entries_ = false;
  bool finished_ = false;
};

class MapBuilder {
 public:
  MapBuilder(const MapBuilder&) = delete;
  MapBuilder& operator=(const MapBuilder&) = delete;
  ~MapBuilder() { assert(finished_ && "debug-text builder left without finish()"); }

  template <Debuggable K, Debuggable V>
  MapBuilder& entry(const K& key, const V& v) {
    begin_entry();
    f_.value(key);
    f_.put(": ");
    f_.value(v);
    end_item();
    return *this;
  }
  void finish();

 private:
  friend class Formatter;
  explicit MapBuilder(Formatter& f) noexcept : f_(f) {}
  void begin_entry();
  void end_item();

  Formatter& f_;
  bool has_entries_ = false;
  bool finished_ = false;
};

// ---- Adapters for fields whose debug text is not that of a stored member ----------------

// Text written as it stands, unquoted: `DecimalValue { inner: 1.50 }`.
struct Verbatim {
  std::string_view text;
};
inline void debug_fmt(Formatter& f, const Verbatim& v) { f.write(v.text); }

// Text computed by a callable `void(Formatter&)` at the point where it is printed.
template <class Fn>
struct FromFn {
  Fn fn;
};
template <class Fn>
FromFn<Fn> from_fn(Fn fn) {
  return FromFn<Fn>{std::move(fn)};
}
template <class Fn>
void debug_fmt(Formatter& f, const FromFn<Fn>& v) {
  v.fn(f);
}

// ---- Built-in debug texts ----------------------------------------------------------------

namespace detail {
template <class T>
inline constexpr bool is_character =
    std::is_same_v<T, char> || std::is_same_v<T, wchar_t> || std::is_same_v<T, char8_t> ||
    std::is_same_v<T, char16_t> || std::is_same_v<T, char32_t>;
}  // namespace detail

// true / false. A template so that pointers and other types that merely convert to bool
// are not printed as booleans.
template <class B>
  requires std::is_same_v<B, bool>
void debug_fmt(Formatter& f, B v) {
  f.write(v ? "true" : "false");
}

// Integers of every width in decimal. Character types are left out: a char is not a number.
template <class I>
  requires(std::is_integral_v<I> && !std::is_same_v<I, bool> && !detail::is_character<I>)
void debug_fmt(Formatter& f, I v) {
  if constexpr (std::is_signed_v<I>) {
    f.write_integer(static_cast<long long>(v));
  } else {
    f.write_integer(static_cast<unsigned long long>(v));
  }
}

template <class F>
  requires(std::is_same_v<F, double> || std::is_same_v<F, float>)
void debug_fmt(Formatter& f, F v) {
  f.write_float(v);
}

// Text between double quotes with escapes (std::string, string_view, string literals).
inline void debug_fmt(Formatter& f, std::string_view text) { f.write_quoted(text); }

template <Debuggable T>
void debug_fmt(Formatter& f, const std::optional<T>& v) {
  if (v) {
    f.tuple("Some").field(*v).finish();
  } else {
    f.write("None");
  }
}

// An owned child prints as the child itself. A missing child, which a well-formed tree
// never has, prints as `null` rather than failing.
template <Debuggable T, class D>
void debug_fmt(Formatter& f, const std::unique_ptr<T, D>& p) {
  if (p) {
    f.value(*p);
  } else {
    f.write("null");
  }
}
template <Debuggable T>
void debug_fmt(Formatter& f, const std::shared_ptr<T>& p) {
  if (p) {
    f.value(*p);
  } else {
    f.write("null");
  }
}

template <Debuggable T, class A>
void debug_fmt(Formatter& f, const std::vector<T, A>& v) {
  f.list().entries(v).finish();
}
template <Debuggable T, std::size_t N>
void debug_fmt(Formatter& f, std::span<T, N> v) {
  f.list().entries(v).finish();
}
template <Debuggable T, std::size_t N>
void debug_fmt(Formatter& f, const std::array<T, N>& v) {
  f.list().entries(v).finish();
}

// Entries in the map's own (ascending key) order; text keys are quoted.
template <Debuggable K, Debuggable V, class C, class A>
void debug_fmt(Formatter& f, const std::map<K, V, C, A>& m) {
  auto b = f.map();
  for (const auto& [k, v] : m) b.entry(k, v);
  b.finish();
}

// `(a, b)`.
template <Debuggable A, Debuggable B>
void debug_fmt(Formatter& f, const std::pair<A, B>& p) {
  f.tuple("").field(p.first).field(p.second).finish();
}
template <Debuggable... Ts>
void debug_fmt(Formatter& f, const std::tuple<Ts...>& t) {
  auto b = f.tuple("");
  std::apply([&b](const auto&... v) { (b.field(v), ...); }, t);
  b.finish();
}

// ---- Entry points ------------------------------------------------------------------------

template <Debuggable T>
void append_debug(std::string& out, const T& v, Layout layout = Layout::OneLine) {
  Formatter f(out, layout);
  f.value(v);
}

template <Debuggable T>
std::string to_debug_string(const T& v) {
  std::string out;
  append_debug(out, v, Layout::OneLine);
  return out;
}

template <Debuggable T>
std::string to_debug_string_pretty(const T& v) {
  std::string out;
  append_debug(out, v, Layout::MultiLine);
  return out;
}

}  // namespace zoq_core::debug_text
