#include "expr/scalar_helpers/patterns.h"

#include <cstddef>
#include <optional>
#include <vector>

#include "expr/scalar_helpers/case_mapping.h"
#include "expr/scalar_helpers/regex.h"
#include "zoq-core/utf8.h"

namespace zoq_sql::expr::scalar_helpers {

namespace {

std::vector<char32_t> chars_of(std::string_view text) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  std::size_t pos = 0;
  char32_t c = 0;
  while (zoq_core::utf8::next(text, pos, c)) out.push_back(c);
  return out;
}

// One pattern position: a character to match as itself, "_" (any one) or "%" (any run).
struct LikeToken {
  enum class Kind { Literal, AnyOne, AnyRun } kind;
  char32_t c = 0;
};

// A backslash makes the character after it literal (backslash-percent is a percent sign, two
// backslashes one backslash); a backslash that ends the pattern stands for itself.
std::vector<LikeToken> like_tokens(const std::vector<char32_t>& p) {
  std::vector<LikeToken> out;
  out.reserve(p.size());
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (p[i] == U'\\' && i + 1 < p.size()) {
      out.push_back({LikeToken::Kind::Literal, p[++i]});
    } else if (p[i] == U'%') {
      out.push_back({LikeToken::Kind::AnyRun, 0});
    } else if (p[i] == U'_') {
      out.push_back({LikeToken::Kind::AnyOne, 0});
    } else {
      out.push_back({LikeToken::Kind::Literal, p[i]});
    }
  }
  return out;
}

bool like_chars(const std::vector<char32_t>& t, const std::vector<char32_t>& pattern) {
  const std::vector<LikeToken> p = like_tokens(pattern);
  using Kind = LikeToken::Kind;
  std::size_t ti = 0;
  std::size_t pi = 0;
  // The text position and the pattern position of the last "%" seen.
  std::optional<std::pair<std::size_t, std::size_t>> resume;
  while (ti < t.size()) {
    if (pi < p.size() && p[pi].kind == Kind::AnyRun) {
      resume = {ti, pi};
      ++pi;
    } else if (pi < p.size() && (p[pi].kind == Kind::AnyOne || p[pi].c == t[ti])) {
      ++ti;
      ++pi;
    } else if (resume) {
      ++resume->first;
      ti = resume->first;
      pi = resume->second + 1;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi].kind == Kind::AnyRun) ++pi;
  return pi == p.size();
}

}  // namespace

bool like_match(std::string_view text, std::string_view pattern, bool case_insensitive) {
  if (case_insensitive) return like_chars(chars_of(to_lower_full(text)), chars_of(to_lower_full(pattern)));
  return like_chars(chars_of(text), chars_of(pattern));
}

std::string similar_to_regex(std::string_view pattern) {
  std::string out = "^(?:";
  bool in_bracket = false;
  std::size_t pos = 0;
  char32_t c = 0;
  while (zoq_core::utf8::next(pattern, pos, c)) {
    if (in_bracket) {
      zoq_core::utf8::append(out, c);
      if (c == U']') in_bracket = false;
      continue;
    }
    switch (c) {
      case U'%':
        out += ".*";
        break;
      case U'_':
        out += '.';
        break;
      case U'$':
      case U'.':
      case U'^':
        out += '\\';
        out += static_cast<char>(c);
        break;
      case U'[':
        out += '[';
        in_bracket = true;
        break;
      case U'\\': {
        char32_t next = 0;
        if (zoq_core::utf8::next(pattern, pos, next)) out += escape_regex_char(next);
        break;
      }
      default:
        zoq_core::utf8::append(out, c);
    }
  }
  out += ")$";
  return out;
}

}  // namespace zoq_sql::expr::scalar_helpers
