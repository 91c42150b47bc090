// Regular expressions as the PostgreSQL-style functions use them: patterns with flag letters
// compiled by a linear-time engine (no back-references or look-around, so no pattern can make a
// match run away), the SIMILAR TO translation, and match counting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "zoq-sql/error.h"

namespace re2 {
class RE2;
}

namespace zoq_sql::expr::scalar_postgres {

// A compiled expression, shared with the per-thread cache that keeps recently used patterns
// so that a pattern repeated across a statement's rows is compiled once.
using CompiledRegex = std::shared_ptr<const re2::RE2>;

// The flag letters become a prefix in a fixed order: "(?i)" for i, then "(?m)" for n or m,
// then "(?s)" for s; other letters are ignored. A compile failure is TypeMismatch
// "regex: {description}".
zoq_sql::error::SQLResult<CompiledRegex> compile_pg_regex(std::string_view pattern, std::string_view flags);

// The pattern text with default options; a failure gives the engine's description.
std::expected<CompiledRegex, std::string> compile_regex(std::string_view pattern);

// The SIMILAR TO pattern as an anchored expression: "^(?:" ... ")$", with % and _ as .* and .,
// the characters $ . ^ escaped, bracket expressions copied through their closing "]", and a
// backslash taking the next character literally (a trailing backslash is dropped).
std::string similar_to_regex(std::string_view pattern);

// Whether the expression matches anywhere in the text.
bool regex_matches(const re2::RE2& re, std::string_view text);

// The number of successive non-overlapping matches, left to right from byte offset `from`. The
// text before `from` stays context, so ^ and \b see what precedes it. An empty match counts
// and moves the search one character on, so a pattern that matches the empty text finishes.
std::int64_t regex_count_matches(const re2::RE2& re, std::string_view text, std::size_t from = 0);

}  // namespace zoq_sql::expr::scalar_postgres
