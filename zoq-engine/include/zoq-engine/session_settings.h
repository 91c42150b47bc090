// The parsers and built-in defaults behind SET and SHOW that need no engine.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zoq-sql/error.h"

namespace zoq_engine {

// The built-in runtime parameters (name matched ignoring ASCII case) and their default texts.
std::optional<std::string_view> default_runtime_parameter(std::string_view name);

// A search_path value: comma-separated names, bare (trimmed, case kept) or quoted with ' or ".
zoq_sql::error::SQLResult<std::vector<std::string>> parse_search_path_list(std::string_view text);

}  // namespace zoq_engine
