// Writing a text as a JSON string literal. The wire forms of the shell (command errors,
// reply envelopes, event payloads) only ever need this one piece of JSON writing.
#pragma once

#include <string>
#include <string_view>

namespace pelk_lib::ipc {

// `text` as a quoted JSON string: quotes, backslashes and control characters escaped in
// the standard way, everything else (non-ASCII included) passed through unchanged.
std::string json_quote(std::string_view text);

}  // namespace pelk_lib::ipc
