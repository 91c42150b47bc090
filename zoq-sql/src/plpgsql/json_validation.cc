#include "plpgsql/json_validation.h"

namespace zoq_sql::plpgsql::json_validation {

namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

}  // namespace

std::string normalize_plpgsql_type(std::string_view type) {
  while (!type.empty() && is_space(type.front())) type.remove_prefix(1);
  while (!type.empty() && is_space(type.back())) type.remove_suffix(1);
  std::string lower(type);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  constexpr std::string_view kPrefix = "pg_catalog.";
  std::string_view rest = lower;
  if (rest.size() > 10 && rest.starts_with(kPrefix)) rest.remove_prefix(kPrefix.size());
  std::string out;
  out.reserve(rest.size());
  for (const char c : rest) {
    if (c != '"') out.push_back(c);
  }
  return out;
}

}  // namespace zoq_sql::plpgsql::json_validation
