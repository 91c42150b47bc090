// Quoting of identifiers and literals the way PostgreSQL writes them, so that the text can be
// pasted back into SQL and mean the same name or the same string.
#pragma once

#include <string>
#include <string_view>

namespace zoq_sql::expr::scalar_postgres {

// Unchanged when the text is a plain lower-case identifier ("_" or a-z first, then "_", a-z or
// 0-9) and not a keyword; otherwise in double quotes with inner double quotes doubled. A "$" is
// quoted too, as PostgreSQL does, since it is not part of an identifier in every dialect.
std::string quote_ident(std::string_view text);

// In single quotes with inner single quotes doubled; a text holding a backslash also has its
// backslashes doubled and is written as an escape string, E'...'.
std::string quote_literal(std::string_view text);

}  // namespace zoq_sql::expr::scalar_postgres
