// The tokens of a full-text query string (the query text of `fts_match`): words, quoted
// phrases, bracketed vectors, the keywords AND / OR / NOT, parentheses and the colon of a
// field prefix. Positions count Unicode scalar values, not bytes, so that they match what
// the user sees in the query text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "zoq-core/debug_text.h"
#include "zoq-sql/error.h"

namespace zoq_sql::fts_query {

enum class FTSTokenType : std::uint8_t {
  Term,
  Phrase,
  Vector,
  And,
  Or,
  Not,
  LParen,
  RParen,
  Colon,
  Eof,
};

// The type's name as error messages show it ("Eof", "RParen", ...).
std::string_view debug_name(FTSTokenType type) noexcept;

inline void debug_fmt(zoq_core::debug_text::Formatter& f, FTSTokenType type) {
  f.unit(debug_name(type));
}

struct FTSToken {
  // Words and keywords as written; a phrase or vector without its delimiters; the
  // punctuation character itself; empty for Eof.
  std::string text;
  std::size_t position = 0;  // character index of the token's first character
  FTSTokenType token_type = FTSTokenType::Eof;

  bool operator==(const FTSToken&) const = default;
};

// Splits a query into tokens, always ending in one Eof token positioned at the number of
// characters. Fails on an unclosed quote or bracket and on a "]" that closes nothing.
// Bytes that are not well-formed UTF-8 count as one character each and stay in the
// token texts as they were.
error::SQLResult<std::vector<FTSToken>> tokenize(std::string_view query);

}  // namespace zoq_sql::fts_query
