#include "compiler/tree/json_path.h"

#include <string>
#include <string_view>
#include <utility>

#include "compiler/tree/build_helpers.h"

namespace zoq_sql::compiler::tree {

namespace {

std::string_view trim(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

std::vector<ast::expressions::Expr> json_path_args(ast::expressions::Expr base, ast::expressions::Expr path) {
  using E = ast::expressions::Expr;
  using zoq_core::types::value::ValueKind;
  std::vector<E> out;
  out.push_back(std::move(base));
  if (auto* lit = std::get_if<E::Literal>(&path.node)) {
    if (lit->value.kind() == ValueKind::Str) {
      std::string_view text = lit->value.as_str();
      while (!text.empty() && (text.front() == '{' || text.front() == '}')) text.remove_prefix(1);
      while (!text.empty() && (text.back() == '{' || text.back() == '}')) text.remove_suffix(1);
      std::size_t start = 0;
      while (true) {
        std::size_t comma = text.find(',', start);
        std::string_view piece = text.substr(start, comma == std::string_view::npos ? text.npos : comma - start);
        out.push_back(str_literal(std::string(trim(piece))));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
      }
      return out;
    }
    if (lit->value.kind() == ValueKind::List) {
      for (const auto& element : lit->value.as_list()) out.push_back(literal(element));
      return out;
    }
  }
  out.push_back(std::move(path));
  return out;
}

}  // namespace zoq_sql::compiler::tree
