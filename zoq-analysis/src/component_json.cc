#include "zoq-analysis/component_json.h"

namespace zoq_analysis::component_json {

namespace json = zoq_core::json;

json::JsonResult<std::size_t> read_tag(const json::Content& object, std::span<const std::string_view> tags) {
  const json::Content* tag = nullptr;
  for (const auto& member : object.as_object()) {
    if (member.key != "type") continue;
    if (tag != nullptr) return std::unexpected(json::duplicate_field("type"));
    tag = &member.value;
  }
  if (tag == nullptr) return std::unexpected(json::missing_field("type"));
  if (tag->kind() != json::Content::Kind::String) {
    return std::unexpected(json::invalid_type(tag->unexpected(), "variant identifier"));
  }
  const std::string& name = tag->as_string();
  for (std::size_t i = 0; i < tags.size(); ++i) {
    if (tags[i] == name) return i;
  }
  return std::unexpected(json::unknown_variant(name, tags));
}

}  // namespace zoq_analysis::component_json
