// Small runtime values the web UI asks for: random ids and correlation ids.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "error.h"

namespace pelk_lib::services::runtime_values {

// A new 21-character random id (URL-safe alphabet).
std::string new_id();

// The scope trimmed of white space, a colon and a new id. The trimmed scope must hold 1
// to 160 characters and no control character (U+0000-U+001F, U+007F-U+009F).
std::expected<std::string, error::CommandError> correlation_id(std::string_view scope);

}  // namespace pelk_lib::services::runtime_values
