// The recursive-descent parser of full-text query strings, and the entry point that runs
// tokenizer and parser together. Grammar, loosest to tightest binding:
//
//   query   := or_expr Eof
//   or_expr := and_expr { OR and_expr }
//   and_expr:= unary { [AND] unary }          (juxtaposition means AND)
//   unary   := NOT unary | primary
//   primary := Term ':' (Term | Phrase | Vector) | Term | Phrase | Vector | '(' or_expr ')'
//
// The parser recurses once per parenthesis and per NOT. Since the query text comes from
// users, nesting is bounded by kMaxNestingDepth: a deeper query is refused with an error
// instead of exhausting the stack.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "zoq-sql/error.h"
#include "zoq-sql/fts_query/fts_node.h"
#include "zoq-sql/fts_query/fts_token.h"

namespace zoq_sql::fts_query {

// The most parentheses and NOTs that may enclose any point of a query: far beyond what a
// person writes, and at a few kilobytes of stack per level shallow enough for a worker
// thread with a 512 KiB stack.
inline constexpr std::size_t kMaxNestingDepth = 128;

class FTSParser {
 public:
  // The tokens as `tokenize` gives them. A list that does not end in Eof gets one, so the
  // parser never reads past its end.
  explicit FTSParser(std::vector<FTSToken> tokens);

  // Parses the whole token list; the parser is spent afterwards.
  error::SQLResult<FTSNode> parse() &&;

  // One grammar level each, from the current token; they advance over what they consume.
  error::SQLResult<FTSNode> or_expr();
  error::SQLResult<FTSNode> and_expr();
  error::SQLResult<FTSNode> unary();
  error::SQLResult<FTSNode> primary();

 private:
  const FTSToken& current() const noexcept { return tokens_[pos_]; }
  void advance() noexcept;
  error::SQLResult<FTSNode> field_leaf(std::string field);
  error::SQLResult<FTSNode> parenthesised();
  error::SQLResult<void> enter_nesting(const FTSToken& token);

  std::vector<FTSToken> tokens_;
  std::size_t pos_ = 0;
  std::size_t depth_ = 0;  // parentheses and NOTs open around the current token
};

// Reads the text between a vector's brackets: comma-separated 32-bit floats.
error::SQLResult<std::vector<float>> parse_vector_literal(std::string_view text);

// Tokenizes and parses a query text.
error::SQLResult<FTSNode> parse_query_string(std::string_view query);

}  // namespace zoq_sql::fts_query
