// The SQL pattern languages that are not regular expressions: LIKE matching, and the
// translation of a SIMILAR TO pattern into an anchored regular expression.
#pragma once

#include <string>
#include <string_view>

namespace zoq_sql::expr::scalar_helpers {

// LIKE: "_" matches one character, "%" any run of characters, a backslash makes the next
// character match itself (PostgreSQL's default escape; one at the very end matches a backslash);
// every other character matches itself. Case-insensitive compares the full lower-case mappings.
// Work is bounded by the product of the two lengths (one resumption point, no recursion).
bool like_match(std::string_view text, std::string_view pattern, bool case_insensitive);

// "^(?:" + translation + ")$": "%" to ".*", "_" to ".", "$", "." and "^" escaped, bracket
// expressions copied up to their "]", a backslash quoting the next character literally.
std::string similar_to_regex(std::string_view pattern);

}  // namespace zoq_sql::expr::scalar_helpers
