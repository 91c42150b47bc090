// Full Unicode case mapping of texts and of single characters, where one character may map to
// several ("ß" upper-cases to "SS"), independent of any locale.
#pragma once

#include <string>
#include <string_view>

namespace zoq_sql::expr::scalar_helpers {

std::string to_upper_full(std::string_view text);
std::string to_lower_full(std::string_view text);

// The mapping of one character on its own, without the context of its neighbours.
void append_upper_char(std::string& out, char32_t c);
void append_lower_char(std::string& out, char32_t c);

}  // namespace zoq_sql::expr::scalar_helpers
