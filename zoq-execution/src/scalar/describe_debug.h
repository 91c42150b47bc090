// Debug text from the declared JSON form: the expression's debug text and its JSON form name
// the same types, fields and variants in the same order, so the one declaration serves both. A
// record prints as `Name { field: value, ... }`, a variant without data as its name, a variant
// with one value as `Name(value)` and a variant with named fields like a record under its name.
#pragma once

#include <cstddef>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <variant>

#include "zoq-core/debug_text.h"
#include "zoq-core/json/describe.h"

namespace zoq_execution::scalar::detail {

namespace json = zoq_core::json;
using zoq_core::debug_text::Formatter;

template <class T, class... F>
void debug_record(Formatter& f, std::string_view name, const T& v, const std::tuple<F...>& fields) {
  auto b = f.record(name);
  std::apply([&](const auto&... field) { (b.field(field.key, v.*(field.member)), ...); }, fields);
  b.finish();
}

template <class V, class A>
void debug_variant(Formatter& f, const V& desc, const A& alt) {
  if constexpr (V::kShape == json::VariantShape::Unit) {
    f.unit(desc.name);
  } else if constexpr (V::kShape == json::VariantShape::Newtype) {
    f.tuple(desc.name).field(alt.*(desc.member)).finish();
  } else {
    debug_record(f, desc.name, alt, desc.fields);
  }
}

template <class T, class... F>
void debug_from(Formatter& f, const T& v, const json::RecordDesc<T, F...>& d) {
  debug_record(f, d.name, v, d.fields);
}

template <class T, class Access, class... V>
void debug_from(Formatter& f, const T& v, const json::EnumDesc<T, Access, V...>& d) {
  std::visit(
      [&](const auto& alt) {
        using A = std::remove_cvref_t<decltype(alt)>;
        constexpr std::size_t index = json::detail::alternative_index<A, V...>();
        debug_variant(f, std::get<index>(d.variants), alt);
      },
      json::detail::enum_target(v, d.access));
}

template <class T>
void debug_described(Formatter& f, const T& v) {
  static constexpr auto kDesc = json_describe(json::Type<T>{});
  debug_from(f, v, kDesc);
}

}  // namespace zoq_execution::scalar::detail
