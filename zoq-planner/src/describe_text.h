// Text form from a declared record or enumeration: the plan's text form and its JSON form name
// the same records, fields and kinds in the same order, so one declaration serves both. A
// record prints as `Name { field: value, ... }`, a kind without data as its name, a kind with
// one unnamed content as `Name(content)` and a kind with named fields as a record of its name.
#pragma once

#include <cstddef>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <variant>

#include "zoq-core/debug_text.h"
#include "zoq-core/json/describe.h"

namespace zoq_planner::detail {

namespace json = zoq_core::json;
using zoq_core::debug_text::Formatter;

template <class T, class... F>
void text_record(Formatter& f, std::string_view name, const T& v, const std::tuple<F...>& fields) {
  auto b = f.record(name);
  std::apply([&](const auto&... field) { (b.field(field.key, v.*(field.member)), ...); }, fields);
  b.finish();
}

template <class V, class A>
void text_variant(Formatter& f, const V& desc, const A& alt) {
  if constexpr (V::kShape == json::VariantShape::Unit) {
    f.unit(desc.name);
  } else if constexpr (V::kShape == json::VariantShape::Newtype) {
    f.tuple(desc.name).field(alt.*(desc.member)).finish();
  } else {
    text_record(f, desc.name, alt, desc.fields);
  }
}

template <class T, class... F>
void text_from(Formatter& f, const T& v, const json::RecordDesc<T, F...>& d) {
  text_record(f, d.name, v, d.fields);
}

template <class T, class Access, class... V>
void text_from(Formatter& f, const T& v, const json::EnumDesc<T, Access, V...>& d) {
  const auto& target = json::detail::enum_target(v, d.access);
  using Target = std::remove_cvref_t<decltype(target)>;
  if constexpr (std::is_enum_v<Target>) {
    std::apply([&](const auto&... desc) { (void)((desc.value == target ? (f.unit(desc.name), true) : false) || ...); },
               d.variants);
  } else {
    std::visit(
        [&](const auto& alt) {
          using A = std::remove_cvref_t<decltype(alt)>;
          constexpr std::size_t index = json::detail::alternative_index<A, V...>();
          text_variant(f, std::get<index>(d.variants), alt);
        },
        target);
  }
}

}  // namespace zoq_planner::detail
