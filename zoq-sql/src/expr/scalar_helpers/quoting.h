// Quoting of texts as SQL identifiers and SQL string literals, so that a text built into a
// statement reads back as exactly that name or that value.
#pragma once

#include <string>
#include <string_view>

namespace zoq_sql::expr::scalar_helpers {

// The text unchanged when it is a plain lower-case identifier ("_" or a-z first, then "_",
// a-z, 0-9 or "$") and no keyword; otherwise between double quotes, inner ones doubled.
std::string quote_ident(std::string_view text);

// Between single quotes with inner ones doubled; a text holding a backslash is written in the
// escape-string form E'...' with every backslash doubled.
std::string quote_literal(std::string_view text);

// Whether the word is one of the keywords that quote_ident always quotes.
bool is_quoted_keyword(std::string_view word);

}  // namespace zoq_sql::expr::scalar_helpers
