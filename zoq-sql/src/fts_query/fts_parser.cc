// The recursive-descent parser of full-text query strings.
#include "zoq-sql/fts_query/fts_parser.h"

#include <fmt/format.h>

#include "zoq-core/debug_text.h"
#include "zoq-core/utf8.h"

namespace zoq_sql::fts_query {

namespace {

using error::SQLError;
using error::SQLResult;

std::string quoted(std::string_view text) {
  std::string out;
  zoq_core::debug_text::append_quoted(out, text);
  return out;
}

std::size_t character_count(std::string_view text) {
  std::size_t pos = 0;
  std::size_t count = 0;
  char32_t c = 0;
  while (zoq_core::utf8::next(text, pos, c)) ++count;
  return count;
}

std::unexpected<SQLError> mismatch(std::string text) {
  return std::unexpected(SQLError::type_mismatch(std::move(text)));
}

}  // namespace

FTSParser::FTSParser(std::vector<FTSToken> tokens) : tokens_(std::move(tokens)) {
  if (tokens_.empty() || tokens_.back().token_type != FTSTokenType::Eof) {
    const std::size_t end =
        tokens_.empty() ? 0 : tokens_.back().position + character_count(tokens_.back().text);
    tokens_.push_back({"", end, FTSTokenType::Eof});
  }
}

void FTSParser::advance() noexcept {
  if (pos_ + 1 < tokens_.size()) ++pos_;
}

SQLResult<void> FTSParser::enter_nesting(const FTSToken& token) {
  if (depth_ >= kMaxNestingDepth) {
    return mismatch(fmt::format("Query nested deeper than {} levels at position {}",
                                kMaxNestingDepth, token.position));
  }
  ++depth_;
  return {};
}

SQLResult<FTSNode> FTSParser::parse() && {
  if (current().token_type == FTSTokenType::Eof) return mismatch("Empty query");
  auto node = or_expr();
  if (!node) return node;
  const FTSToken& rest = current();
  if (rest.token_type != FTSTokenType::Eof) {
    return mismatch(
        fmt::format("Unexpected token {} at position {}", quoted(rest.text), rest.position));
  }
  return node;
}

SQLResult<FTSNode> FTSParser::or_expr() {
  auto left = and_expr();
  if (!left) return left;
  while (current().token_type == FTSTokenType::Or) {
    advance();
    auto right = and_expr();
    if (!right) return right;
    left = FTSNode::make_or(std::move(*left), std::move(*right));
  }
  return left;
}

SQLResult<FTSNode> FTSParser::and_expr() {
  auto left = unary();
  if (!left) return left;
  for (;;) {
    switch (current().token_type) {
      case FTSTokenType::And:
        advance();
        break;
      case FTSTokenType::Term:
      case FTSTokenType::Phrase:
      case FTSTokenType::Vector:
      case FTSTokenType::Not:
      case FTSTokenType::LParen:
        break;  // juxtaposition: an implied AND
      default:
        return left;
    }
    auto right = unary();
    if (!right) return right;
    left = FTSNode::make_and(std::move(*left), std::move(*right));
  }
}

SQLResult<FTSNode> FTSParser::unary() {
  if (current().token_type != FTSTokenType::Not) return primary();
  if (auto entered = enter_nesting(current()); !entered) return std::unexpected(entered.error());
  advance();
  auto inner = unary();
  --depth_;
  if (!inner) return inner;
  return FTSNode::make_not(std::move(*inner));
}

SQLResult<FTSNode> FTSParser::primary() {
  const FTSToken& token = current();
  switch (token.token_type) {
    case FTSTokenType::Term: {
      std::string word = token.text;
      advance();
      if (current().token_type == FTSTokenType::Colon) {
        advance();
        return field_leaf(std::move(word));
      }
      return FTSNode::Term{std::nullopt, std::move(word)};
    }
    case FTSTokenType::Phrase: {
      std::string text = token.text;
      advance();
      return FTSNode::Phrase{std::nullopt, std::move(text)};
    }
    case FTSTokenType::Vector: {
      auto values = parse_vector_literal(token.text);
      if (!values) return std::unexpected(std::move(values.error()));
      advance();
      return FTSNode::Vector{std::nullopt, std::move(*values)};
    }
    case FTSTokenType::LParen:
      return parenthesised();
    default:
      return mismatch(fmt::format("Unexpected token {} ({}) at position {}",
                                  debug_name(token.token_type), quoted(token.text),
                                  token.position));
  }
}

SQLResult<FTSNode> FTSParser::field_leaf(std::string field) {
  const FTSToken& token = current();
  switch (token.token_type) {
    case FTSTokenType::Term: {
      std::string word = token.text;
      advance();
      return FTSNode::Term{std::move(field), std::move(word)};
    }
    case FTSTokenType::Phrase: {
      std::string text = token.text;
      advance();
      return FTSNode::Phrase{std::move(field), std::move(text)};
    }
    case FTSTokenType::Vector: {
      auto values = parse_vector_literal(token.text);
      if (!values) return std::unexpected(std::move(values.error()));
      advance();
      return FTSNode::Vector{std::move(field), std::move(*values)};
    }
    default:
      return mismatch(fmt::format("Expected term, phrase, or vector after ':', got {} at position {}",
                                  debug_name(token.token_type), token.position));
  }
}

SQLResult<FTSNode> FTSParser::parenthesised() {
  if (auto entered = enter_nesting(current()); !entered) return std::unexpected(entered.error());
  advance();
  auto inner = or_expr();
  --depth_;
  if (!inner) return inner;
  const FTSToken& closing = current();
  advance();
  if (closing.token_type != FTSTokenType::RParen) {
    return mismatch(fmt::format("Expected {}, got {} ({}) at position {}",
                                debug_name(FTSTokenType::RParen),
                                debug_name(closing.token_type), quoted(closing.text),
                                closing.position));
  }
  return inner;
}

SQLResult<FTSNode> parse_query_string(std::string_view query) {
  auto tokens = tokenize(query);
  if (!tokens) return std::unexpected(std::move(tokens.error()));
  return FTSParser(std::move(*tokens)).parse();
}

}  // namespace zoq_sql::fts_query
