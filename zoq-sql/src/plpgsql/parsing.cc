#include "plpgsql/parsing.h"

#include <fmt/format.h>

#include "zoq-sql/plpgsql/conditions.h"

namespace zoq_sql::plpgsql::parsing {

namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
bool ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

std::string fresh_dollar_tag(std::string_view body) {
  for (unsigned long long n = 0;; ++n) {
    std::string tag = fmt::format("$__zoq_plpgsql_{}$", n);
    if (body.find(tag) == std::string_view::npos) return tag;
  }
}

std::string do_block_function_text(std::string_view body) {
  const std::string tag = fresh_dollar_tag(body);
  std::string text = "CREATE FUNCTION __zoq_do_block__() RETURNS void AS ";
  text += tag;
  text += body;
  text += tag;
  text += " LANGUAGE plpgsql;";
  return text;
}

error::SQLResult<std::string> normalize_condition(std::string_view name, bool allow_others) {
  std::string lower(name);
  for (char& c : lower) c = ascii_lower(c);
  if (allow_others && lower == "others") return lower;
  if (conditions::condition_sqlstate(lower)) return lower;
  if (name.size() == 5) {
    std::string upper(name);
    bool code = true;
    for (char& c : upper) {
      code = code && ascii_alnum(c);
      c = ascii_upper(c);
    }
    if (code) return upper;
  }
  return std::unexpected(error::SQLError::internal(
      fmt::format("unrecognized PL/pgSQL exception condition `{}`", name)));
}

}  // namespace zoq_sql::plpgsql::parsing
