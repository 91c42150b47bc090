// Debug text from a declared JSON form. A type whose JSON form is declared with describe.h names
// its fields and variants in the same order as its debug text, so the one declaration serves
// both: a record prints as `Name { field: value, ... }`, a variant without data as its name, a
// variant with one value as `Name(value)` and a variant with named fields like a record under its
// name. A type's debug_fmt can then be just `debug_described(f, v)`.
#pragma once

#include <cstddef>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <variant>

#include "zoq-core/debug_text.h"
#include "zoq-core/json/describe.h"

namespace zoq_core::json {

using zoq_core::debug_text::Formatter;

template <class T, class... F>
void debug_record(Formatter& f, std::string_view name, const T& v, const std::tuple<F...>& fields) {
  auto b = f.record(name);
  std::apply([&](const auto&... field) { (b.field(field.key, v.*(field.member)), ...); }, fields);
  b.finish();
}

template <class V, class A>
void debug_variant(Formatter& f, const V& desc, const A& alt) {
  if constexpr (V::kShape == VariantShape::Unit) {
    f.unit(desc.name);
  } else if constexpr (V::kShape == VariantShape::Newtype) {
    if constexpr (requires { desc.member; }) {
      f.tuple(desc.name).field(alt.*(desc.member)).finish();
    } else {
      f.tuple(desc.name).field(alt).finish();
    }
  } else {
    debug_record(f, desc.name, alt, desc.fields);
  }
}

template <class T, class... F>
void debug_from(Formatter& f, const T& v, const RecordDesc<T, F...>& d) {
  debug_record(f, d.name, v, d.fields);
}

template <class T, class Access, class... V>
void debug_from(Formatter& f, const T& v, const EnumDesc<T, Access, V...>& d) {
  const auto& target = detail::enum_target(v, d.access);
  using Target = std::remove_cvref_t<decltype(target)>;
  if constexpr (std::is_enum_v<Target>) {
    std::apply([&](const auto&... desc) { (void)((desc.value == target ? (f.unit(desc.name), true) : false) || ...); },
               d.variants);
  } else {
    std::visit(
        [&](const auto& alt) {
          using A = std::remove_cvref_t<decltype(alt)>;
          constexpr std::size_t index = detail::alternative_index<A, V...>();
          debug_variant(f, std::get<index>(d.variants), alt);
        },
        target);
  }
}

template <class T>
void debug_described(Formatter& f, const T& v) {
  static constexpr auto kDesc = json_describe(Type<T>{});
  debug_from(f, v, kDesc);
}

}  // namespace zoq_core::json
