#include "plpgsql/lowering_expression.h"

#include <fmt/format.h>

#include "plpgsql/try.h"
#include "zoq-sql/compiler/dispatch.h"

namespace zoq_sql::plpgsql::lowering_expression {

using error::SQLError;
using error::SQLResult;

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

bool is_name_byte(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         u >= 128;
}

// Everything after the assignment operator of an assignment text whose target has
// `components` name parts. The target's names are not needed: the statement node carries the
// number of the datum it assigns.
SQLResult<std::string_view> assignment_value(std::string_view text, int components) {
  const auto malformed = [&] {
    return std::unexpected(SQLError::parse(fmt::format("malformed assignment target: {}", text)));
  };
  std::size_t i = 0;
  const auto skip_blanks = [&] {
    while (i < text.size() && is_blank(text[i])) ++i;
  };
  const auto read_component = [&]() -> SQLResult<void> {
    if (i >= text.size()) return malformed();
    if (text[i] == '"') {
      ++i;
      while (true) {
        if (i >= text.size()) {
          return std::unexpected(
              SQLError::parse(fmt::format("unterminated quoted identifier in assignment: {}", text)));
        }
        if (text[i] == '"') {
          if (i + 1 < text.size() && text[i + 1] == '"') {
            i += 2;
            continue;
          }
          ++i;
          return {};
        }
        ++i;
      }
    }
    const std::size_t start = i;
    while (i < text.size() && is_name_byte(text[i])) ++i;
    if (i == start) return malformed();
    return {};
  };

  skip_blanks();
  PLPGSQL_TRY(read_component());
  for (int n = 1; n < components; ++n) {
    skip_blanks();
    if (i >= text.size() || text[i] != '.') return malformed();
    ++i;
    skip_blanks();
    PLPGSQL_TRY(read_component());
  }
  skip_blanks();
  if (i < text.size() && text[i] == '[') {
    return std::unexpected(SQLError::unsupported("assignment to an array element"));
  }
  if (text.substr(i).starts_with(":=")) return text.substr(i + 2);
  if (i < text.size() && text[i] == '=') return text.substr(i + 1);
  return std::unexpected(SQLError::parse(fmt::format("assignment operator not found: {}", text)));
}

}  // namespace

SQLResult<std::pair<std::string, std::int64_t>> expr_text(const Json& node) {
  PLPGSQL_TRY_ASSIGN(inner, json_validation::expect_tag(node, "PLpgSQL_expr", "expression"));
  PLPGSQL_TRY_ASSIGN(text, json_validation::require_nonempty_str(*inner, "query", "PLpgSQL expression"));
  PLPGSQL_TRY_ASSIGN(mode, json_validation::json_optional_i64(*inner, "parseMode"));
  return std::pair<std::string, std::int64_t>(std::move(text), mode.value_or(0));
}

SQLResult<Expr> compile_expression_text(std::string_view text) {
  std::string sql = "SELECT ";
  sql += text;
  PLPGSQL_TRY_ASSIGN(statements, compiler::dispatch::compile(sql));
  if (statements.size() != 1) {
    return std::unexpected(
        SQLError::parse(fmt::format("expression compiled to {} statements: {}", statements.size(), text)));
  }
  auto* select = std::get_if<ast::Box<ast::SelectStmt>>(&statements.front().node);
  if (select == nullptr) return std::unexpected(SQLError::parse(fmt::format("not an expression: {}", text)));
  ast::SelectStmt& block = **select;
  if (block.projections.size() != 1 || block.from) {
    return std::unexpected(SQLError::parse(fmt::format("not a single expression: {}", text)));
  }
  return std::move(block.projections.front().expr);
}

SQLResult<Expr> lower_expr(const Json& node) {
  PLPGSQL_TRY_ASSIGN(text_mode, expr_text(node));
  const auto& [text, mode] = text_mode;
  switch (mode) {
    case 2:
      return compile_expression_text(text);
    case 3:
    case 4:
    case 5: {
      PLPGSQL_TRY_ASSIGN(value, assignment_value(text, static_cast<int>(mode - 2)));
      return compile_expression_text(value);
    }
    default:
      return std::unexpected(
          SQLError::internal(fmt::format("PL/pgSQL scalar expression has invalid parse mode {}", mode)));
  }
}

SQLResult<std::vector<Expr>> lower_expr_list(const Json* node) {
  std::vector<Expr> out;
  if (node == nullptr) return out;
  if (node->kind() != Json::Kind::Array) {
    return std::unexpected(SQLError::internal("PL/pgSQL expression list is not an array"));
  }
  out.reserve(node->as_array().size());
  for (const Json& element : node->as_array()) {
    PLPGSQL_TRY_ASSIGN(e, lower_expr(element));
    out.push_back(std::move(e));
  }
  return out;
}

SQLResult<Statement> lower_full_statement(const Json& node) {
  PLPGSQL_TRY_ASSIGN(text_mode, expr_text(node));
  const auto& [text, mode] = text_mode;
  if (mode != 0) {
    return std::unexpected(
        SQLError::internal(fmt::format("embedded PL/pgSQL statement has invalid parse mode {}", mode)));
  }
  PLPGSQL_TRY_ASSIGN(statements, compiler::dispatch::compile(text));
  if (statements.size() != 1) {
    return std::unexpected(
        SQLError::internal(fmt::format("embedded PL/pgSQL query compiled to {} statements", statements.size())));
  }
  return std::move(statements.front());
}

}  // namespace zoq_sql::plpgsql::lowering_expression
