// The JSON envelope shared by tokenizers, token filters and character filters: one object whose
// member "type" names the variant and whose other members are the variant's fields. The object
// is buffered first because "type" may stand anywhere among the members.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <utility>

#include "zoq-core/json/json.h"

namespace zoq_analysis::component_json {

// The index in `tags` of the object's "type" member. Fails with "missing field `type`",
// "duplicate field `type`", the invalid-type error for a tag that is not a string, or the
// unknown-variant error listing `tags`.
zoq_core::json::JsonResult<std::size_t> read_tag(const zoq_core::json::Content& object,
                                                 std::span<const std::string_view> tags);

// Reads a component: anything but an object is the invalid-type error naming `expecting`;
// an object is buffered and handed to `from_content`.
template <class T, class Src, class From>
zoq_core::json::JsonStatus read_component(Src& src, T& out, std::string_view expecting, From&& from_content) {
  using namespace zoq_core::json;
  if (src.peek_kind() != Peek::Object) return std::unexpected(src.invalid_type_here(expecting));
  Content content;
  if (auto st = Codec<Content>::read(src, content); !st) return st;
  auto value = from_content(content);
  if (!value) return std::unexpected(src.fix(std::move(value.error())));
  out = std::move(*value);
  return {};
}

}  // namespace zoq_analysis::component_json
