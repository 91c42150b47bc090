// The kind of a local model file: what it is used for, and the folder of the model library
// it lives in. Travels as "chat", "embedding" or "image".
#pragma once

#include <cstdint>
#include <string_view>

#include "zoq-core/json/describe.h"

namespace pelk_lib::llm::registry {

enum class LocalModelKind : std::uint8_t { Chat, Embedding, Image };

constexpr auto json_describe(zoq_core::json::Type<LocalModelKind>) {
  namespace json = zoq_core::json;
  return json::enumeration<LocalModelKind>("LocalModelKind", json::unit("chat", LocalModelKind::Chat),
                                           json::unit("embedding", LocalModelKind::Embedding),
                                           json::unit("image", LocalModelKind::Image));
}

// The kind's folder name under the models folder, which is also its JSON value.
constexpr std::string_view kind_dir_name(LocalModelKind kind) {
  switch (kind) {
    case LocalModelKind::Chat: return "chat";
    case LocalModelKind::Embedding: return "embedding";
    case LocalModelKind::Image: return "image";
  }
  return "chat";
}

}  // namespace pelk_lib::llm::registry
