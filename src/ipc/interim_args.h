// Reading single text members of a call's payload object. This is a stop-gap: the
// project's JSON module will provide the table-driven argument readers with their exact
// error texts; until then the payload is parsed by the platform's JavaScript engine.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace pelk_lib::ipc {

// The text member `key` of the JSON object `args_json`: nothing when the member is missing
// or null; an error text (the cause) when the payload is not an object or the member is
// not a string.
std::expected<std::optional<std::string>, std::string> read_text_member(std::string_view args_json,
                                                                       std::string_view key);

}  // namespace pelk_lib::ipc
