// Regular expressions for the function library: patterns compiled by a linear-time engine (no
// backtracking, so no pattern can make a match take exponential time), kept in a small
// per-thread cache so that a statement applying one pattern to many rows compiles it once,
// with the match and replacement operations the regexp functions share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zoq-sql/error.h"

namespace re2 {
class RE2;
}

namespace zoq_sql::expr::scalar_helpers {

using zoq_sql::error::SQLResult;

using CompiledRegex = std::shared_ptr<const re2::RE2>;

// One match: entry 0 is the whole match, entry i capture group i; none for a group that did
// not take part.
using MatchGroups = std::vector<std::optional<std::string_view>>;

// Whether the caller reads capture groups. Capture positions cost the engine memory for every
// group at every program step, so a pattern with too many groups for that is refused for
// callers that read them; a plain match test needs no positions and takes any pattern.
enum class Captures { Read, Ignored };

// The pattern text as written (inline flag groups included), compiled; a refused pattern is
// TypeMismatch "regex: {}" with the engine's description. "." does not match a newline unless
// the pattern turns on "(?s)".
SQLResult<CompiledRegex> compile_regex(std::string_view pattern);

// The same with the choice of whether "." matches a newline and no capture-group bound (the
// result serves match tests); a refused pattern gives the engine's description alone, for
// callers that report it in their own words.
std::expected<CompiledRegex, std::string> compile_regex_or_reason(std::string_view pattern, bool dot_matches_newline);

// The pattern behind the flag groups the flags letters ask for, in the fixed order "(?i)"
// (i), "(?m)" (n or m), "(?s)" (s); other letters are the caller's business.
std::string pg_regex_text(std::string_view pattern, std::string_view flags);

// A regular expression with PostgreSQL flag letters: pg_regex_text compiled so that, as in
// PostgreSQL, "." matches a newline unless n or m asks for newline-sensitive matching (then
// "^" and "$" also match at line ends); s keeps "." matching newlines whatever else is given.
// A refused pattern is TypeMismatch "regex: {}".
SQLResult<CompiledRegex> compile_pg_regex(std::string_view pattern, std::string_view flags,
                                          Captures captures = Captures::Read);

// Whether the expression matches anywhere in the text.
bool regex_matches(const re2::RE2& re, std::string_view text);

// The number of successive non-overlapping matches, left to right from byte offset `from`. The
// text before `from` stays context, so ^ and \b see what precedes it. An empty match counts
// and moves the search one character on, so a pattern that matches the empty text finishes.
std::int64_t regex_count_matches(const re2::RE2& re, std::string_view text, std::size_t from = 0);

// The first match searched from the start of the text, or none.
std::optional<MatchGroups> first_match(const re2::RE2& re, std::string_view text);

// Every non-overlapping match from left to right; an empty match right where the previous
// match ended is skipped, so "x*" over "abc" matches at 0, 1, 2 and 3. Stops when `visit`
// answers false.
template <class Visit>
void for_each_match(const re2::RE2& re, std::string_view text, Visit&& visit);

// The text with the first (or every) match replaced by the template: "$n", "$name", "${n}" or
// "${name}" insert a capture group (nothing when it did not take part or does not exist),
// "$$" inserts "$"; without braces the longest run of letters, digits and "_" names the group.
// None when the result would grow past `max_bytes` (a short template repeated at every empty
// match of a long text can multiply its size).
std::optional<std::string> replace_matches(const re2::RE2& re, std::string_view text, std::string_view replacement,
                                           bool all, std::size_t max_bytes);

// The number of capture groups of a compiled pattern.
int capture_group_count(const re2::RE2& re);

// The character written so that the engine matches it literally.
std::string escape_regex_char(char32_t c);

// ---- implementation of the template ----

namespace detail {
// The next match at or after `from`, or none; `skip_empty_at` rejects an empty match there.
std::optional<MatchGroups> match_from(const re2::RE2& re, std::string_view text, std::size_t from,
                                      std::optional<std::size_t> skip_empty_at);
}  // namespace detail

template <class Visit>
void for_each_match(const re2::RE2& re, std::string_view text, Visit&& visit) {
  std::size_t from = 0;
  std::optional<std::size_t> last_end;
  while (from <= text.size()) {
    auto m = detail::match_from(re, text, from, last_end);
    if (!m) return;
    const std::string_view whole = *(*m)[0];
    const auto start = static_cast<std::size_t>(whole.data() - text.data());
    const std::size_t end = start + whole.size();
    if (!visit(static_cast<const MatchGroups&>(*m))) return;
    last_end = end;
    from = end;
  }
}

}  // namespace zoq_sql::expr::scalar_helpers
