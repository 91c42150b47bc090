// The compiler's door to libpg_query: SQL text parsed with the PostgreSQL 17 grammar into its
// protobuf parse tree, owned by a ParseTree, and CREATE FUNCTION text with a PL/pgSQL body
// parsed into the JSON description of the function. Every parser failure becomes the Parse
// variant of SQLError with the parser's own text.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "pg_query.pb-c.h"
#include "zoq-sql/error.h"

namespace zoq_sql::compiler::parse {

// The unpacked parse result of one SQL text: its raw statements in source order. It owns the
// whole tree; a statement's top node can be released as soon as it has been compiled.
class ParseTree {
 public:
  ParseTree(ParseTree&&) noexcept = default;
  ParseTree& operator=(ParseTree&&) noexcept = default;

  std::size_t size() const noexcept { return result_ ? result_->n_stmts : 0; }

  // The raw statements; a statement's `stmt` is null once released (or when the parser gave
  // a statement without a top node).
  std::span<PgQuery__RawStmt* const> statements() const noexcept {
    if (!result_ || result_->n_stmts == 0) return {};
    return {result_->stmts, result_->n_stmts};
  }

  // Frees the top node of statement `index` now rather than with the whole tree, so that
  // compiling a long script does not hold every statement's tree to the end.
  void release_statement(std::size_t index) noexcept;

  // The PostgreSQL version number the parser declares (170004 and up for 17.x).
  int parser_version() const noexcept { return result_ ? result_->version : 0; }

 private:
  struct Free {
    void operator()(PgQuery__ParseResult* r) const noexcept;
  };
  explicit ParseTree(PgQuery__ParseResult* r) : result_(r) {}
  friend error::SQLResult<ParseTree> parse_sql(std::string_view sql);

  std::unique_ptr<PgQuery__ParseResult, Free> result_;
};

// Parses a whole SQL text (any number of statements). A text with no statement gives an
// empty tree. A failure anywhere in the text fails the whole call.
error::SQLResult<ParseTree> parse_sql(std::string_view sql);

// Parses a CREATE FUNCTION / CREATE PROCEDURE text whose body is PL/pgSQL and returns the
// parser's JSON description of the function list, unread.
error::SQLResult<std::string> parse_plpgsql_json(std::string_view create_function_text);

}  // namespace zoq_sql::compiler::parse
