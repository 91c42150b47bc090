// The tokenizer of full-text query strings: one pass over the characters, looking ahead
// only for the closing quote or bracket.
#include "zoq-sql/fts_query/fts_token.h"

#include <fmt/format.h>

#include "zoq-core/utf8.h"

namespace zoq_sql::fts_query {

namespace {

using error::SQLError;

bool is_blank(char32_t c) { return c == U' ' || c == U'\t' || c == U'\n' || c == U'\r'; }

bool ends_word(char32_t c) {
  switch (c) {
    case U' ':
    case U'\t':
    case U'\n':
    case U'\r':
    case U'"':
    case U'(':
    case U')':
    case U':':
    case U'[':
    case U']':
      return true;
    default:
      return false;
  }
}

FTSTokenType word_type(std::string_view word) {
  // Only ASCII letters fold, so a keyword can only be made of ASCII letters.
  std::string folded(word);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (folded == "or") return FTSTokenType::Or;
  if (folded == "and") return FTSTokenType::And;
  if (folded == "not") return FTSTokenType::Not;
  return FTSTokenType::Term;
}

// The query as characters, with the byte offset at which each starts (plus one past the
// end), so that token texts are slices of the original bytes.
struct Characters {
  std::vector<char32_t> chars;
  std::vector<std::size_t> offsets;

  explicit Characters(std::string_view text) {
    chars.reserve(text.size());
    offsets.reserve(text.size() + 1);
    std::size_t pos = 0;
    char32_t c = 0;
    for (;;) {
      offsets.push_back(pos);
      if (!zoq_core::utf8::next(text, pos, c)) break;
      chars.push_back(c);
    }
  }
  std::size_t size() const noexcept { return chars.size(); }
};

}  // namespace

std::string_view debug_name(FTSTokenType type) noexcept {
  switch (type) {
    case FTSTokenType::Term:
      return "Term";
    case FTSTokenType::Phrase:
      return "Phrase";
    case FTSTokenType::Vector:
      return "Vector";
    case FTSTokenType::And:
      return "And";
    case FTSTokenType::Or:
      return "Or";
    case FTSTokenType::Not:
      return "Not";
    case FTSTokenType::LParen:
      return "LParen";
    case FTSTokenType::RParen:
      return "RParen";
    case FTSTokenType::Colon:
      return "Colon";
    case FTSTokenType::Eof:
      return "Eof";
  }
  return "Eof";
}

error::SQLResult<std::vector<FTSToken>> tokenize(std::string_view query) {
  const Characters text(query);
  const std::size_t n = text.size();
  auto slice = [&](std::size_t from, std::size_t to) {
    return std::string(query.substr(text.offsets[from], text.offsets[to] - text.offsets[from]));
  };
  // The index of the first `closing` after `open`, or n.
  auto find_closing = [&](std::size_t open, char32_t closing) {
    std::size_t i = open + 1;
    while (i < n && text.chars[i] != closing) ++i;
    return i;
  };

  std::vector<FTSToken> tokens;
  std::size_t i = 0;
  while (i < n) {
    const char32_t c = text.chars[i];
    if (is_blank(c)) {
      ++i;
      continue;
    }
    switch (c) {
      case U'(':
        tokens.push_back({"(", i, FTSTokenType::LParen});
        ++i;
        continue;
      case U')':
        tokens.push_back({")", i, FTSTokenType::RParen});
        ++i;
        continue;
      case U':':
        tokens.push_back({":", i, FTSTokenType::Colon});
        ++i;
        continue;
      case U'"': {
        const std::size_t close = find_closing(i, U'"');
        if (close == n) {
          return std::unexpected(SQLError::type_mismatch(
              fmt::format("Unterminated quoted phrase starting at position {}", i)));
        }
        tokens.push_back({slice(i + 1, close), i, FTSTokenType::Phrase});
        i = close + 1;
        continue;
      }
      case U'[': {
        const std::size_t close = find_closing(i, U']');
        if (close == n) {
          return std::unexpected(SQLError::type_mismatch(
              fmt::format("Unterminated vector literal starting at position {}", i)));
        }
        tokens.push_back({slice(i + 1, close), i, FTSTokenType::Vector});
        i = close + 1;
        continue;
      }
      case U']':
        return std::unexpected(
            SQLError::type_mismatch(fmt::format("Unexpected character ']' at position {}", i)));
      default:
        break;
    }
    const std::size_t start = i;
    while (i < n && !ends_word(text.chars[i])) ++i;
    std::string word = slice(start, i);
    const FTSTokenType type = word_type(word);
    tokens.push_back({std::move(word), start, type});
  }
  tokens.push_back({"", n, FTSTokenType::Eof});
  return tokens;
}

}  // namespace zoq_sql::fts_query
