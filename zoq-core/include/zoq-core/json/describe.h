// Declaring the JSON form of records and enumerations once, for reading, writing and the texts
// of the error messages. A type is declared by a function `json_describe(Type<T>)` in its own
// namespace (found by argument-dependent lookup), returning a record or an enumeration:
//
//   struct Projection { Expr expr; std::optional<std::string> alias; };
//   constexpr auto json_describe(json::Type<Projection>) {
//     return json::record<Projection>("Projection",
//         json::field("expr", &Projection::expr),
//         json::field("alias", &Projection::alias));        // std::optional: absent key -> none
//   }
//
//   enum class SetOpKind { Union, Intersect, Except };
//   constexpr auto json_describe(json::Type<SetOpKind>) {
//     return json::enumeration<SetOpKind>("SetOpKind",
//         json::unit("Union", SetOpKind::Union), json::unit("Intersect", SetOpKind::Intersect),
//         json::unit("Except", SetOpKind::Except));
//   }
//
//   struct Star {};  struct Column { std::string name; };  struct Binary { BinaryOp op; ... };
//   struct Expr { std::variant<Star, Column, Binary> node; };
//   constexpr auto json_describe(json::Type<Expr>) {
//     return json::enumeration<Expr>("Expr", &Expr::node,
//         json::unit<Star>("Star"),                          // "Star"
//         json::newtype("Column", &Column::name),            // {"Column":"a"}
//         json::struct_variant<Binary>("Binary",             // {"Binary":{"op":..,"lhs":..,"rhs":..}}
//             json::field("op", &Binary::op), json::field("lhs", &Binary::lhs),
//             json::field("rhs", &Binary::rhs)));
//   }
//
// Then json::from_json<Expr>(text), json::to_json(expr) and nesting inside other types work.
//
// Fields: field() is required (std::optional members are optional automatically); optional()
// makes a nullable member (std::optional, std::unique_ptr) none when its key is absent or null;
// defaulted() keeps the member's initial value when the key is absent (null is read by the
// member's type) and also when an array form ends before it; skip_if_none() is optional, may be
// missing at the end of an array form, and its key is left out when writing an empty value.
// Records read from an object (any key order, unknown keys skipped, duplicates refused) or
// from an array of the field values in order. Enumerations are externally tagged.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include "zoq-core/json/codec.h"

namespace zoq_core::json {

// The tag through which json_describe is found.
template <class T>
struct Type {};

enum class FieldMode : std::uint8_t { Required, Optional, Defaulted, SkipIfNone };

namespace detail {
template <class M>
inline constexpr bool is_optional_v = false;
template <class U>
inline constexpr bool is_optional_v<std::optional<U>> = true;
template <class M>
inline constexpr bool is_unique_ptr_v = false;
template <class U, class D>
inline constexpr bool is_unique_ptr_v<std::unique_ptr<U, D>> = true;
template <class M>
inline constexpr bool nullable_v = is_optional_v<M> || is_unique_ptr_v<M>;
inline constexpr std::size_t npos = static_cast<std::size_t>(-1);
}  // namespace detail

template <class T, class M>
struct FieldDesc {
  using Record = T;
  using Member = M;
  std::string_view key;
  M T::*member;
  FieldMode mode;
};

template <class T, class M>
constexpr FieldDesc<T, M> field(std::string_view key, M T::*member) {
  return {key, member, detail::is_optional_v<M> ? FieldMode::Optional : FieldMode::Required};
}

template <class T, class M>
constexpr FieldDesc<T, M> optional(std::string_view key, M T::*member) {
  static_assert(detail::nullable_v<M>, "optional() needs a std::optional or std::unique_ptr member");
  return {key, member, FieldMode::Optional};
}

template <class T, class M>
constexpr FieldDesc<T, M> defaulted(std::string_view key, M T::*member) {
  return {key, member, FieldMode::Defaulted};
}

template <class T, class M>
constexpr FieldDesc<T, M> skip_if_none(std::string_view key, M T::*member) {
  static_assert(detail::nullable_v<M>, "skip_if_none() needs a std::optional or std::unique_ptr member");
  return {key, member, FieldMode::SkipIfNone};
}

template <class T, class... F>
struct RecordDesc {
  std::string_view name;
  std::tuple<F...> fields;
};

template <class T, class... F>
constexpr RecordDesc<T, F...> record(std::string_view name, F... fields) {
  static_assert((std::is_base_of_v<typename F::Record, T> && ...), "a field of another type");
  static_assert(sizeof...(F) <= 64, "at most 64 fields");
  return {name, std::tuple<F...>{fields...}};
}

enum class VariantShape : std::uint8_t { Unit, Newtype, Struct };

// A data-less alternative A (an empty struct) of a std::variant.
template <class A>
struct UnitVariantDesc {
  using Alternative = A;
  static constexpr VariantShape kShape = VariantShape::Unit;
  std::string_view name;
};

// A value of a plain C++ enum.
template <class E>
struct UnitValueDesc {
  static constexpr VariantShape kShape = VariantShape::Unit;
  std::string_view name;
  E value;
};

// An alternative A carrying one value, the member `member` of A.
template <class A, class M>
struct NewtypeVariantDesc {
  using Alternative = A;
  static constexpr VariantShape kShape = VariantShape::Newtype;
  std::string_view name;
  M A::*member;
};

// An alternative A that is itself the variant's value.
template <class A>
struct NewtypeSelfDesc {
  using Alternative = A;
  static constexpr VariantShape kShape = VariantShape::Newtype;
  std::string_view name;
};

template <class A, class... F>
struct StructVariantDesc {
  using Alternative = A;
  static constexpr VariantShape kShape = VariantShape::Struct;
  std::string_view name;
  std::tuple<F...> fields;
};

template <class A>
constexpr UnitVariantDesc<A> unit(std::string_view name) {
  return {name};
}

template <class E>
  requires std::is_enum_v<E>
constexpr UnitValueDesc<E> unit(std::string_view name, E value) {
  return {name, value};
}

template <class A, class M>
constexpr NewtypeVariantDesc<A, M> newtype(std::string_view name, M A::*member) {
  return {name, member};
}

// The alternative A is itself the variant's value.
template <class A>
constexpr NewtypeSelfDesc<A> newtype(std::string_view name) {
  return {name};
}

template <class A, class... F>
constexpr StructVariantDesc<A, F...> struct_variant(std::string_view name, F... fields) {
  static_assert((std::is_base_of_v<typename F::Record, A> && ...), "a field of another type");
  return {name, std::tuple<F...>{fields...}};
}

// Access is a member pointer to the std::variant inside T, or std::nullptr_t when T itself is the
// std::variant or the enum.
template <class T, class Access, class... V>
struct EnumDesc {
  std::string_view name;
  Access access;
  std::tuple<V...> variants;
  std::array<std::string_view, sizeof...(V)> names;
};

template <class T, class... V>
constexpr EnumDesc<T, std::nullptr_t, V...> enumeration(std::string_view name, V... variants) {
  return {name, nullptr, std::tuple<V...>{variants...}, {variants.name...}};
}

template <class T, class Var, class... V>
constexpr EnumDesc<T, Var T::*, V...> enumeration(std::string_view name, Var T::*member, V... variants) {
  return {name, member, std::tuple<V...>{variants...}, {variants.name...}};
}

template <class T>
concept Described = requires { json_describe(Type<T>{}); };

namespace detail {

// "struct Name" for a record, "struct variant Enum::Name" for a variant with named fields.
struct Expecting {
  std::string_view enum_name;
  std::string_view name;
  std::string text() const {
    std::string out = enum_name.empty() ? "struct " : "struct variant ";
    if (!enum_name.empty()) {
      out += enum_name;
      out += "::";
    }
    out += name;
    return out;
  }
};

template <class Src, class T, class R, class M>
JsonStatus read_field(Src& src, T& out, const FieldDesc<R, M>& f) {
  M& member = out.*(f.member);
  if constexpr (is_unique_ptr_v<M>) {
    if (f.mode == FieldMode::Optional || f.mode == FieldMode::SkipIfNone) {
      auto is_null = src.read_null_if_present();
      if (!is_null) return std::unexpected(std::move(is_null.error()));
      if (*is_null) {
        member.reset();
        return {};
      }
    }
  }
  return Codec<M>::read(src, member);
}

template <class Src, class T, class... F>
JsonStatus read_record_seq(Src& src, T& out, const std::tuple<F...>& fields, const Expecting& exp) {
  auto seq = src.begin_seq({});
  if (!seq) return std::unexpected(std::move(seq.error()));
  bool ended = false;
  std::optional<JsonError> err;
  auto step = [&]<std::size_t I>() -> bool {
    const auto& f = std::get<I>(fields);
    if (!ended) {
      auto more = src.seq_next(*seq);
      if (!more) {
        err = std::move(more.error());
        return false;
      }
      if (*more) {
        auto st = read_field(src, out, f);
        if (!st) err = std::move(st.error());
        return st.has_value();
      }
      ended = true;
    }
    if (f.mode == FieldMode::Defaulted || f.mode == FieldMode::SkipIfNone) return true;
    err = invalid_length(I, length_text(exp.text(), sizeof...(F)));
    return false;
  };
  const bool ok = [&]<std::size_t... I>(std::index_sequence<I...>) {
    return (step.template operator()<I>() && ...);
  }(std::index_sequence_for<F...>{});
  if (!ok) return std::unexpected(src.seq_abort(*seq, std::move(*err)));
  return src.seq_end(*seq);
}

template <class... F>
std::size_t field_index(const std::tuple<F...>& fields, std::string_view key) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    std::size_t found = npos;
    (void)((std::get<I>(fields).key == key ? (found = I, true) : false) || ...);
    return found;
  }(std::index_sequence_for<F...>{});
}

template <class Src, class T, class... F>
JsonStatus read_record_map(Src& src, T& out, const std::tuple<F...>& fields) {
  auto map = src.begin_map({});
  if (!map) return std::unexpected(std::move(map.error()));
  std::uint64_t seen = 0;
  for (;;) {
    auto key = src.map_next_key(*map);
    if (!key) return std::unexpected(src.map_abort(*map, std::move(key.error())));
    if (!*key) break;
    const std::size_t index = field_index(fields, **key);
    if (index == npos) {
      if (auto st = src.map_colon(); !st) return std::unexpected(src.map_abort(*map, std::move(st.error())));
      if (auto st = src.skip(); !st) return std::unexpected(src.map_abort(*map, std::move(st.error())));
      continue;
    }
    const std::uint64_t bit = std::uint64_t{1} << index;
    // Refused at the second key, before its value is looked at.
    if (seen & bit) return std::unexpected(src.map_abort(*map, duplicate_field(**key)));
    seen |= bit;
    if (auto st = src.map_colon(); !st) return std::unexpected(src.map_abort(*map, std::move(st.error())));
    JsonStatus st;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (void)((I == index ? (st = read_field(src, out, std::get<I>(fields)), true) : false) || ...);
    }(std::index_sequence_for<F...>{});
    if (!st) return std::unexpected(src.map_abort(*map, std::move(st.error())));
  }
  // Absent keys, in declaration order: only required fields are missed.
  std::optional<JsonError> missing;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (void)(((!(seen & (std::uint64_t{1} << I)) && std::get<I>(fields).mode == FieldMode::Required)
                ? (missing = missing_field(std::get<I>(fields).key), true)
                : false) ||
           ...);
  }(std::index_sequence_for<F...>{});
  if (missing) return std::unexpected(src.map_abort(*map, std::move(*missing)));
  return src.map_end(*map);
}

template <class Src, class T, class... F>
JsonStatus read_record(Src& src, T& out, const std::tuple<F...>& fields, const Expecting& exp) {
  switch (src.peek_kind()) {
    case Peek::Array: return read_record_seq(src, out, fields, exp);
    case Peek::Object: return read_record_map(src, out, fields);
    default: return std::unexpected(src.invalid_type_here(exp.text()));
  }
}

template <class M>
bool is_none(const M& m) {
  if constexpr (nullable_v<M>) {
    return !m;
  } else {
    return false;
  }
}

template <class T, class... F>
void write_record(Writer& w, const T& v, const std::tuple<F...>& fields) {
  w.begin_object();
  std::apply(
      [&](const auto&... f) {
        (
            [&] {
              const auto& member = v.*(f.member);
              if (f.mode == FieldMode::SkipIfNone && is_none(member)) return;
              w.key(f.key);
              Codec<std::remove_cvref_t<decltype(member)>>::write(w, member);
            }(),
            ...);
      },
      fields);
  w.end_object();
}

template <class T, class Access>
decltype(auto) enum_target(T& t, Access access) {
  if constexpr (std::is_null_pointer_v<Access>) {
    return (t);
  } else {
    return (t.*access);
  }
}

template <class Src, class Target, class V>
JsonStatus read_variant(Src& src, Target& target, const V& desc, std::string_view enum_name, bool object_form) {
  if constexpr (V::kShape == VariantShape::Unit) {
    if (object_form) {
      if (auto st = src.read_unit("unit"); !st) return st;
    }
    if constexpr (requires { desc.value; }) {
      target = desc.value;
    } else {
      target.template emplace<typename V::Alternative>();
    }
    return {};
  } else {
    if (!object_form) {
      return std::unexpected(
          invalid_type(Unexpected::unit_variant(), V::kShape == VariantShape::Newtype ? "newtype variant" : "struct variant"));
    }
    auto& alt = target.template emplace<typename V::Alternative>();
    if constexpr (V::kShape == VariantShape::Newtype) {
      if constexpr (requires { desc.member; }) {
        auto& value = alt.*(desc.member);
        return Codec<std::remove_cvref_t<decltype(value)>>::read(src, value);
      } else {
        return Codec<typename V::Alternative>::read(src, alt);
      }
    } else {
      return read_record(src, alt, desc.fields, Expecting{enum_name, desc.name});
    }
  }
}

template <class Src, class T, class Access, class... V>
JsonStatus read_enum(Src& src, T& out, const EnumDesc<T, Access, V...>& d) {
  auto variant = src.begin_enum();
  if (!variant) return std::unexpected(std::move(variant.error()));
  std::size_t index = npos;
  for (std::size_t k = 0; k < d.names.size(); ++k) {
    if (d.names[k] == variant->name) {
      index = k;
      break;
    }
  }
  if (index == npos) return std::unexpected(src.fix(unknown_variant(variant->name, d.names)));
  if (variant->object_form) {
    if (auto st = src.map_colon(); !st) return st;
  }
  auto& target = enum_target(out, d.access);
  JsonStatus st;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (void)((I == index ? (st = read_variant(src, target, std::get<I>(d.variants), d.name, variant->object_form), true)
                       : false) ||
           ...);
  }(std::index_sequence_for<V...>{});
  if (!st) return st;
  return src.enum_end(*variant);
}

template <class A, class... V>
constexpr std::size_t alternative_index() {
  std::size_t found = npos;
  std::size_t i = 0;
  (void)((std::is_same_v<typename V::Alternative, A> ? (found = i, true) : (++i, false)) || ...);
  return found;
}

template <class V, class A>
void write_variant(Writer& w, const V& desc, const A& alt) {
  if constexpr (V::kShape == VariantShape::Unit) {
    w.string(desc.name);
  } else {
    w.begin_object();
    w.key(desc.name);
    if constexpr (V::kShape == VariantShape::Newtype) {
      if constexpr (requires { desc.member; }) {
        const auto& value = alt.*(desc.member);
        Codec<std::remove_cvref_t<decltype(value)>>::write(w, value);
      } else {
        Codec<A>::write(w, alt);
      }
    } else {
      write_record(w, alt, desc.fields);
    }
    w.end_object();
  }
}

template <class T, class Access, class... V>
void write_enum(Writer& w, const T& v, const EnumDesc<T, Access, V...>& d) {
  const auto& target = enum_target(v, d.access);
  using Target = std::remove_cvref_t<decltype(target)>;
  if constexpr (std::is_enum_v<Target>) {
    std::apply([&](const auto&... desc) { (void)((desc.value == target ? (w.string(desc.name), true) : false) || ...); },
               d.variants);
  } else {
    std::visit(
        [&](const auto& alt) {
          using A = std::remove_cvref_t<decltype(alt)>;
          constexpr std::size_t index = alternative_index<A, V...>();
          static_assert(index != npos, "an alternative of the variant has no declared JSON form");
          write_variant(w, std::get<index>(d.variants), alt);
        },
        target);
  }
}

template <class Src, class T, class... F>
JsonStatus read_described(Src& src, T& out, const RecordDesc<T, F...>& d) {
  return read_record(src, out, d.fields, Expecting{{}, d.name});
}

template <class Src, class T, class Access, class... V>
JsonStatus read_described(Src& src, T& out, const EnumDesc<T, Access, V...>& d) {
  return read_enum(src, out, d);
}

template <class T, class... F>
void write_described(Writer& w, const T& v, const RecordDesc<T, F...>& d) {
  write_record(w, v, d.fields);
}

template <class T, class Access, class... V>
void write_described(Writer& w, const T& v, const EnumDesc<T, Access, V...>& d) {
  write_enum(w, v, d);
}

}  // namespace detail

template <Described T>
struct Codec<T> {
  static constexpr auto kDesc = json_describe(Type<T>{});
  template <class Src>
  static JsonStatus read(Src& src, T& out) {
    return detail::read_described(src, out, kDesc);
  }
  static void write(Writer& w, const T& v) { detail::write_described(w, v, kDesc); }
};

}  // namespace zoq_core::json
