// Typed reading and writing: Codec<T> reads a T from a source (Reader over text, ContentReader
// over buffered content) and writes it to a Writer. This file covers the standard types; records
// and enumerations are declared with describe.h, and a type with a form of its own specializes
// Codec itself:
//
//   template <> struct zoq_core::json::Codec<Value> {
//     template <class Src> static JsonStatus read(Src& src, Value& out);  // src: Reader or ContentReader
//     static void write(Writer& w, const Value& v);
//   };
//
// A reader reads into a freshly constructed object: whatever it does not read keeps its initial
// value. Data errors are returned without a position (custom_error, invalid_type, ...): the
// reading step they pass back through gives them the reader's position.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "zoq-core/json/content.h"
#include "zoq-core/json/error.h"
#include "zoq-core/json/reader.h"
#include "zoq-core/json/writer.h"

namespace zoq_core::json {

template <class T>
struct Codec;

template <class T, class Src>
JsonStatus read_value(Src& src, T& out) {
  return Codec<T>::read(src, out);
}

template <class T>
void write_value(Writer& w, const T& v) {
  Codec<T>::write(w, v);
}

namespace detail {

template <class I>
constexpr std::string_view integer_name() {
  if constexpr (std::is_signed_v<I>) {
    switch (sizeof(I)) {
      case 1: return "i8";
      case 2: return "i16";
      case 4: return "i32";
      default: return "i64";
    }
  } else {
    switch (sizeof(I)) {
      case 1: return "u8";
      case 2: return "u16";
      case 4: return "u32";
      default: return "u64";
    }
  }
}

template <class I>
concept PlainInteger = std::is_integral_v<I> && !std::is_same_v<I, bool> && !std::is_same_v<I, char> &&
                       !std::is_same_v<I, char8_t> && !std::is_same_v<I, char16_t> && !std::is_same_v<I, char32_t> &&
                       !std::is_same_v<I, wchar_t>;

}  // namespace detail

template <detail::PlainInteger I>
struct Codec<I> {
  static constexpr std::string_view kName = detail::integer_name<I>();

  template <class Src>
  static JsonStatus read(Src& src, I& out) {
    auto n = src.read_number(kName);
    if (!n) return std::unexpected(std::move(n.error()));
    switch (n->kind) {
      case Number::Kind::U64:
        if (n->u <= static_cast<std::uint64_t>(std::numeric_limits<I>::max())) {
          out = static_cast<I>(n->u);
          return {};
        }
        return std::unexpected(src.fix(invalid_value(Unexpected::unsigned_int(n->u), kName)));
      case Number::Kind::I64:
        if constexpr (std::is_signed_v<I>) {
          if (n->i >= static_cast<std::int64_t>(std::numeric_limits<I>::min())) {
            out = static_cast<I>(n->i);
            return {};
          }
        }
        return std::unexpected(src.fix(invalid_value(Unexpected::signed_int(n->i), kName)));
      case Number::Kind::F64: break;
    }
    return std::unexpected(src.fix(invalid_type(Unexpected::floating(n->f), kName)));
  }

  static void write(Writer& w, I v) {
    if constexpr (std::is_signed_v<I>) {
      w.i64(v);
    } else {
      w.u64(v);
    }
  }
};

template <std::floating_point F>
struct Codec<F> {
  template <class Src>
  static JsonStatus read(Src& src, F& out) {
    auto n = src.read_number(sizeof(F) == 4 ? "f32" : "f64");
    if (!n) return std::unexpected(std::move(n.error()));
    switch (n->kind) {
      case Number::Kind::U64: out = static_cast<F>(n->u); break;
      case Number::Kind::I64: out = static_cast<F>(n->i); break;
      case Number::Kind::F64: out = static_cast<F>(n->f); break;
    }
    return {};
  }
  static void write(Writer& w, F v) { w.f64(static_cast<double>(v)); }
};

template <>
struct Codec<bool> {
  template <class Src>
  static JsonStatus read(Src& src, bool& out) {
    auto b = src.read_bool();
    if (!b) return std::unexpected(std::move(b.error()));
    out = *b;
    return {};
  }
  static void write(Writer& w, bool v) { w.boolean(v); }
};

template <>
struct Codec<std::string> {
  template <class Src>
  static JsonStatus read(Src& src, std::string& out) {
    auto s = src.read_str("a string");
    if (!s) return std::unexpected(std::move(s.error()));
    out.assign(s->data(), s->size());
    return {};
  }
  static void write(Writer& w, const std::string& v) { w.string(v); }
};

// Absent is null; anything else is the value.
template <class U>
struct Codec<std::optional<U>> {
  template <class Src>
  static JsonStatus read(Src& src, std::optional<U>& out) {
    auto is_null = src.read_null_if_present();
    if (!is_null) return std::unexpected(std::move(is_null.error()));
    if (*is_null) {
      out.reset();
      return {};
    }
    return Codec<U>::read(src, out.emplace());
  }
  static void write(Writer& w, const std::optional<U>& v) {
    if (v) {
      Codec<U>::write(w, *v);
    } else {
      w.null();
    }
  }
};

// An owned child is written and read as the child itself (null when a nullable one is empty).
template <class U>
struct Codec<std::unique_ptr<U>> {
  template <class Src>
  static JsonStatus read(Src& src, std::unique_ptr<U>& out) {
    out = std::make_unique<U>();
    return Codec<U>::read(src, *out);
  }
  static void write(Writer& w, const std::unique_ptr<U>& v) {
    if (v) {
      Codec<U>::write(w, *v);
    } else {
      w.null();
    }
  }
};

template <class U, class A>
struct Codec<std::vector<U, A>> {
  template <class Src>
  static JsonStatus read(Src& src, std::vector<U, A>& out) {
    auto seq = src.begin_seq("a sequence");
    if (!seq) return std::unexpected(std::move(seq.error()));
    out.clear();
    for (;;) {
      auto more = src.seq_next(*seq);
      if (!more) return std::unexpected(src.seq_abort(*seq, std::move(more.error())));
      if (!*more) break;
      if (auto st = Codec<U>::read(src, out.emplace_back()); !st) {
        return std::unexpected(src.seq_abort(*seq, std::move(st.error())));
      }
    }
    return src.seq_end(*seq);
  }
  static void write(Writer& w, const std::vector<U, A>& v) {
    w.begin_array();
    for (const auto& e : v) Codec<U>::write(w, e);
    w.end_array();
  }
};

// A pair is a two-element array, first element first.
template <class A, class B>
struct Codec<std::pair<A, B>> {
  static constexpr std::string_view kExpecting = "a tuple of size 2";

  template <class Src>
  static JsonStatus read(Src& src, std::pair<A, B>& out) {
    auto seq = src.begin_seq(kExpecting);
    if (!seq) return std::unexpected(std::move(seq.error()));
    auto element = [&](std::size_t index, auto& target) -> JsonStatus {
      auto more = src.seq_next(*seq);
      if (!more) return std::unexpected(std::move(more.error()));
      if (!*more) return std::unexpected(invalid_length(index, kExpecting));
      return Codec<std::remove_cvref_t<decltype(target)>>::read(src, target);
    };
    if (auto st = element(0, out.first); !st) return std::unexpected(src.seq_abort(*seq, std::move(st.error())));
    if (auto st = element(1, out.second); !st) return std::unexpected(src.seq_abort(*seq, std::move(st.error())));
    return src.seq_end(*seq);
  }
  static void write(Writer& w, const std::pair<A, B>& v) {
    w.begin_array();
    Codec<A>::write(w, v.first);
    Codec<B>::write(w, v.second);
    w.end_array();
  }
};

// A map keyed by text is an object; a key given twice keeps the last value.
template <class U, class C, class A>
struct Codec<std::map<std::string, U, C, A>> {
  template <class Src>
  static JsonStatus read(Src& src, std::map<std::string, U, C, A>& out) {
    auto map = src.begin_map("a map");
    if (!map) return std::unexpected(std::move(map.error()));
    out.clear();
    for (;;) {
      auto key = src.map_next_key(*map);
      if (!key) return std::unexpected(src.map_abort(*map, std::move(key.error())));
      if (!*key) break;
      std::string k(**key);
      if (auto st = src.map_colon(); !st) return std::unexpected(src.map_abort(*map, std::move(st.error())));
      U value{};
      if (auto st = Codec<U>::read(src, value); !st) return std::unexpected(src.map_abort(*map, std::move(st.error())));
      out.insert_or_assign(std::move(k), std::move(value));
    }
    return src.map_end(*map);
  }
  static void write(Writer& w, const std::map<std::string, U, C, A>& v) {
    w.begin_object();
    for (const auto& [k, e] : v) {
      w.key(k);
      Codec<U>::write(w, e);
    }
    w.end_object();
  }
};

// Any JSON value, buffered.
template <>
struct Codec<Content> {
  template <class Src>
  static JsonStatus read(Src& src, Content& out) {
    switch (src.peek_kind()) {
      case Peek::Null:
        if (auto st = src.read_unit("unit"); !st) return st;
        out = Content();
        return {};
      case Peek::True:
      case Peek::False: {
        auto b = src.read_bool();
        if (!b) return std::unexpected(std::move(b.error()));
        out = Content(*b);
        return {};
      }
      case Peek::Number: {
        auto n = src.read_number("any value");
        if (!n) return std::unexpected(std::move(n.error()));
        out = Content::from_number(*n);
        return {};
      }
      case Peek::String: {
        auto s = src.read_str("any value");
        if (!s) return std::unexpected(std::move(s.error()));
        out = Content(*s);
        return {};
      }
      case Peek::Array: {
        auto seq = src.begin_seq("any value");
        if (!seq) return std::unexpected(std::move(seq.error()));
        Content::Array items;
        for (;;) {
          auto more = src.seq_next(*seq);
          if (!more) return std::unexpected(src.seq_abort(*seq, std::move(more.error())));
          if (!*more) break;
          if (auto st = read(src, items.emplace_back()); !st) {
            return std::unexpected(src.seq_abort(*seq, std::move(st.error())));
          }
        }
        if (auto st = src.seq_end(*seq); !st) return st;
        out = Content(std::move(items));
        return {};
      }
      case Peek::Object: {
        auto map = src.begin_map("any value");
        if (!map) return std::unexpected(std::move(map.error()));
        Content::Object members;
        for (;;) {
          auto key = src.map_next_key(*map);
          if (!key) return std::unexpected(src.map_abort(*map, std::move(key.error())));
          if (!*key) break;
          auto& member = members.emplace_back(Content::Member{std::string(**key), Content()});
          if (auto st = src.map_colon(); !st) return std::unexpected(src.map_abort(*map, std::move(st.error())));
          if (auto st = read(src, member.value); !st) return std::unexpected(src.map_abort(*map, std::move(st.error())));
        }
        if (auto st = src.map_end(*map); !st) return st;
        out = Content(std::move(members));
        return {};
      }
      case Peek::End:
      case Peek::Other: break;
    }
    return std::unexpected(src.invalid_type_here("any value"));
  }

  static void write(Writer& w, const Content& v) {
    switch (v.kind()) {
      case Content::Kind::Null: w.null(); return;
      case Content::Kind::Bool: w.boolean(v.as_bool()); return;
      case Content::Kind::U64: w.u64(v.as_u64()); return;
      case Content::Kind::I64: w.i64(v.as_i64()); return;
      case Content::Kind::F64: w.f64(v.as_f64()); return;
      case Content::Kind::String: w.string(v.as_string()); return;
      case Content::Kind::Array:
        w.begin_array();
        for (const auto& e : v.as_array()) write(w, e);
        w.end_array();
        return;
      case Content::Kind::Object:
        w.begin_object();
        for (const auto& m : v.as_object()) {
          w.key(m.key);
          write(w, m.value);
        }
        w.end_object();
        return;
    }
  }
};

// ---- Whole documents ----

// Reads `out` from a complete JSON text: one value, whitespace around it allowed. A data error
// that no reading step positioned (a bare variant name where data was expected, at the top
// level) gets the position where reading stopped, so every error of a text has one.
template <class T>
JsonStatus from_json(std::string_view text, T& out) {
  Reader r(text);
  if (auto st = Codec<T>::read(r, out); !st) return std::unexpected(r.fix(std::move(st.error())));
  return r.finish();
}

template <class T>
JsonResult<T> from_json(std::string_view text) {
  T out{};
  if (auto st = from_json(text, out); !st) return std::unexpected(std::move(st.error()));
  return out;
}

template <class T>
JsonResult<T> from_json_bytes(std::span<const std::uint8_t> bytes) {
  return from_json<T>(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Reads `out` from buffered content (an already parsed tree). Errors carry no position.
template <class T>
JsonStatus from_content(const Content& content, T& out) {
  ContentReader r(content);
  return Codec<T>::read(r, out);
}

template <class T>
JsonResult<T> from_content(const Content& content) {
  T out{};
  if (auto st = from_content(content, out); !st) return std::unexpected(std::move(st.error()));
  return out;
}

inline JsonResult<Content> parse(std::string_view text) { return from_json<Content>(text); }

// Appends the compact form.
template <class T>
void to_json(std::string& out, const T& v) {
  Writer w(out);
  Codec<T>::write(w, v);
}

template <class T>
std::string to_json(const T& v) {
  std::string out;
  to_json(out, v);
  return out;
}

template <class T>
std::string to_json_pretty(const T& v) {
  std::string out;
  Writer w(out, Writer::Style::Pretty);
  Codec<T>::write(w, v);
  return out;
}

}  // namespace zoq_core::json
