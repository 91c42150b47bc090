#include "compiler/tree/expression_operators.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "compiler/tree/build_helpers.h"
#include "compiler/tree/enum_name.h"
#include "compiler/tree/expression_core.h"
#include "compiler/tree/json_path.h"
#include "compiler/tree/string_node.h"

namespace zoq_sql::compiler::tree::expression_operators {

namespace {

using ast::expressions::BinaryOp;
using zoq_core::types::value::Value;
using E = Expr;

SQLResult<std::string> operator_text(const PgQuery__AExpr& node) {
  std::string text;
  for (const PgQuery__Node* part : node_list(node.name, node.n_name)) {
    ZOQ_SQL_TRY(piece, extract_string(part));
    text += piece;
  }
  return text;
}

E binary(BinaryOp op, E lhs, E rhs) { return E(E::Binary{op, std::move(lhs), std::move(rhs)}); }

// The width in bytes of an operand whose integer type the statement fixes: a cast to smallint,
// integer or bigint, or an integer constant (integer when it fits 32 bits, as PostgreSQL reads
// it). Anything else, a column included, has no known width.
struct IntegerWidth {
  int bytes = 0;
  bool cast = false;
};

std::optional<IntegerWidth> integer_width(const E& e) {
  if (const auto* c = std::get_if<E::Cast>(&e.node)) {
    std::string ty;
    for (char ch : c->ty) ty += static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
    if (ty.starts_with("pg_catalog.")) ty.erase(0, 11);
    if (ty == "int2" || ty == "smallint") return IntegerWidth{2, true};
    if (ty == "int4" || ty == "int" || ty == "integer") return IntegerWidth{4, true};
    if (ty == "int8" || ty == "bigint") return IntegerWidth{8, true};
    return std::nullopt;
  }
  if (const auto* l = std::get_if<E::Literal>(&e.node)) {
    if (const auto* i = l->value.get_if<zoq_core::types::value::ValueKind::Int>()) {
      const bool fits = *i >= std::numeric_limits<std::int32_t>::min() && *i <= std::numeric_limits<std::int32_t>::max();
      return IntegerWidth{fits ? 4 : 8, false};
    }
  }
  return std::nullopt;
}

// Integers are computed in 64 bits. Arithmetic between operands typed smallint or integer keeps
// PostgreSQL's result type, so its result is checked against that type's range by a cast:
// 32767::int2 + 1::int2 fails with "smallint out of range".
E typed_arithmetic(BinaryOp op, E lhs, E rhs) {
  const auto a = integer_width(lhs);
  const auto b = integer_width(rhs);
  E result = binary(op, std::move(lhs), std::move(rhs));
  if (!a || !b || !(a->cast || b->cast)) return result;
  const int bytes = std::max(a->bytes, b->bytes);
  if (bytes > 4) return result;
  return E(E::Cast{std::move(result), bytes == 2 ? "smallint" : "integer"});
}

std::vector<E> pair(E a, E b) {
  std::vector<E> v;
  v.push_back(std::move(a));
  v.push_back(std::move(b));
  return v;
}

std::optional<BinaryOp> native_operator(std::string_view op) {
  if (op == "=") return BinaryOp::Equal;
  if (op == "<>" || op == "!=") return BinaryOp::NotEqual;
  if (op == "<") return BinaryOp::Less;
  if (op == "<=") return BinaryOp::LessEqual;
  if (op == ">") return BinaryOp::Greater;
  if (op == ">=") return BinaryOp::GreaterEqual;
  if (op == "+") return BinaryOp::Add;
  if (op == "-") return BinaryOp::Subtract;
  if (op == "*") return BinaryOp::Multiply;
  if (op == "/") return BinaryOp::Divide;
  return std::nullopt;
}

// Infix operators that become a call of a two-argument library function.
std::optional<std::string_view> function_operator(std::string_view op) {
  static constexpr std::pair<std::string_view, std::string_view> kTable[] = {
      {"%", "mod"},
      {"^", "power"},
      {"||", "concat_op"},
      {"@@", "fts_match"},
      {"@?", "jsonpath_exists"},
      {"&&", "array_overlap"},
      {"->", "json_extract_path"},
      {"->>", "json_extract_path_text"},
      {"#-", "json_delete_path"},
      {"@>", "json_contains"},
      {"<@", "json_contained_by"},
      {"?", "json_has_key"},
      {"?|", "json_has_any_key"},
      {"?&", "json_has_all_keys"},
  };
  for (const auto& [text, name] : kTable) {
    if (text == op) return name;
  }
  return std::nullopt;
}

bool is_like_family(std::string_view op) { return op == "~~" || op == "!~~" || op == "~~*" || op == "!~~*"; }
bool is_regexp_family(std::string_view op) { return op == "~" || op == "~*" || op == "!~" || op == "!~*"; }
bool is_json_path(std::string_view op) { return op == "#>" || op == "#>>"; }

SQLResult<Expr> compile_op(const PgQuery__AExpr& node) {
  ZOQ_SQL_TRY(op, operator_text(node));
  if (node.lexpr == nullptr) {
    if (node.rexpr == nullptr) return internal("AExpr missing rhs");
    ZOQ_SQL_TRY(x, compile_expr(node.rexpr));
    if (op == "-") return binary(BinaryOp::Subtract, literal(Value::integer(0)), std::move(x));
    if (op == "+") return x;
    std::vector<E> args;
    args.push_back(std::move(x));
    if (op == "@") return call("abs", std::move(args));
    if (op == "|/") return call("sqrt", std::move(args));
    if (op == "||/") return call("cbrt", std::move(args));
    return unsupported(fmt::format("unary operator `{}`", op));
  }
  if (node.rexpr == nullptr) return internal("AExpr missing rhs");
  auto native = native_operator(op);
  auto function = function_operator(op);
  if (!native && !function && !is_like_family(op) && !is_regexp_family(op) && !is_json_path(op)) {
    return unsupported(fmt::format("operator `{}`", op));
  }
  ZOQ_SQL_TRY(a, compile_expr(node.lexpr));
  ZOQ_SQL_TRY(b, compile_expr(node.rexpr));
  if (native) {
    const bool arithmetic = *native == BinaryOp::Add || *native == BinaryOp::Subtract ||
                            *native == BinaryOp::Multiply || *native == BinaryOp::Divide;
    if (arithmetic) return typed_arithmetic(*native, std::move(a), std::move(b));
    return binary(*native, std::move(a), std::move(b));
  }
  if (function) return call(std::string(*function), pair(std::move(a), std::move(b)));
  if (is_like_family(op)) {
    E like = call(op.find('*') != std::string::npos ? "ilike" : "like", pair(std::move(a), std::move(b)));
    return op.front() == '!' ? not_of(std::move(like)) : std::move(like);
  }
  if (is_regexp_family(op)) {
    std::vector<E> args = pair(std::move(a), std::move(b));
    if (op.back() == '*') args.push_back(str_literal("i"));
    E re = call("regexp_like", std::move(args));
    return op.front() == '!' ? not_of(std::move(re)) : std::move(re);
  }
  return call(op == "#>" ? "json_extract_path" : "json_extract_path_text", json_path_args(std::move(a), std::move(b)));
}

SQLResult<Expr> compile_any_all(const PgQuery__AExpr& node, bool any) {
  ZOQ_SQL_TRY(op, operator_text(node));
  if (node.lexpr == nullptr) return internal("ANY/ALL without lhs");
  if (node.rexpr == nullptr) return internal("ANY/ALL without rhs");
  ZOQ_SQL_TRY(a, compile_expr(node.lexpr));
  ZOQ_SQL_TRY(b, compile_expr(node.rexpr));
  std::vector<E> args = pair(std::move(a), std::move(b));
  args.push_back(str_literal(std::move(op)));
  return call(any ? "__any_op" : "__all_op", std::move(args));
}

SQLResult<Expr> compile_two_operand_call(const PgQuery__AExpr& node, std::string_view what, const char* function) {
  if (node.lexpr == nullptr) return internal(fmt::format("{} without lhs", what));
  if (node.rexpr == nullptr) return internal(fmt::format("{} without rhs", what));
  ZOQ_SQL_TRY(a, compile_expr(node.lexpr));
  ZOQ_SQL_TRY(b, compile_expr(node.rexpr));
  return call(function, pair(std::move(a), std::move(b)));
}

const PgQuery__List* as_list(const PgQuery__Node* node) {
  if (node == nullptr || node->node_case != PG_QUERY__NODE__NODE_LIST) return nullptr;
  return node->list;
}

SQLResult<Expr> compile_in(const PgQuery__AExpr& node) {
  if (node.lexpr == nullptr) return internal("IN without lhs");
  if (node.rexpr == nullptr) return internal("IN without rhs");
  const PgQuery__List* list = as_list(node.rexpr);
  if (list == nullptr) return internal("IN expects list");
  ZOQ_SQL_TRY(items, compile_expr_list(node_list(list->items, list->n_items)));
  ZOQ_SQL_TRY(op, operator_text(node));
  bool negated = false;
  if (op == "<>") {
    negated = true;
  } else if (op != "=") {
    return internal(fmt::format("IN has unexpected operator `{}`", op));
  }
  ZOQ_SQL_TRY(a, compile_expr(node.lexpr));
  return E(E::InList{std::move(a), std::move(items), negated});
}

SQLResult<std::vector<std::string>> wrapper_name(const PgQuery__FuncCall& f) {
  return extract_strings(node_list(f.funcname, f.n_funcname));
}

SQLResult<Expr> compile_like(const PgQuery__AExpr& node, bool ilike) {
  std::string_view word = ilike ? "ILIKE" : "LIKE";
  ZOQ_SQL_TRY(op, operator_text(node));
  if (node.lexpr == nullptr) return internal(fmt::format("{} without lhs", word));
  if (node.rexpr == nullptr) return internal(fmt::format("{} without rhs", word));
  if (node.rexpr->node_case == PG_QUERY__NODE__NODE_FUNC_CALL && node.rexpr->func_call != nullptr) {
    ZOQ_SQL_TRY(name, wrapper_name(*node.rexpr->func_call));
    if (name.empty()) return internal(fmt::format("{} wrapper has no name", word));
    if (name.back() == "like_escape") {
      return unsupported(fmt::format("{} with an explicit ESCAPE is not supported", word));
    }
  }
  ZOQ_SQL_TRY(a, compile_expr(node.lexpr));
  ZOQ_SQL_TRY(p, compile_expr(node.rexpr));
  std::string_view positive = ilike ? "~~*" : "~~";
  std::string negative = "!" + std::string(positive);
  const char* function = ilike ? "ilike" : "like";
  if (op == positive) return call(function, pair(std::move(a), std::move(p)));
  if (op == negative) return not_of(call(function, pair(std::move(a), std::move(p))));
  return internal(fmt::format("{} has unexpected operator `{}`", word, op));
}

SQLResult<Expr> compile_similar(const PgQuery__AExpr& node) {
  ZOQ_SQL_TRY(op, operator_text(node));
  if (node.lexpr == nullptr) return internal("SIMILAR TO without lhs");
  if (node.rexpr == nullptr) return internal("SIMILAR TO without rhs");
  std::optional<E> pattern;
  if (node.rexpr->node_case == PG_QUERY__NODE__NODE_FUNC_CALL && node.rexpr->func_call != nullptr) {
    const PgQuery__FuncCall& f = *node.rexpr->func_call;
    ZOQ_SQL_TRY(name, wrapper_name(f));
    if (name.empty()) return internal("SIMILAR TO wrapper function has no name");
    if (name.back() != "similar_to_escape") {
      return internal(fmt::format("SIMILAR TO has unexpected wrapper `{}`", name.back()));
    }
    if (f.n_args == 0) return internal("similar_to_escape without pattern");
    if (f.n_args >= 2) return unsupported("SIMILAR TO with an explicit ESCAPE is not supported");
    if (f.agg_distinct || f.agg_star || f.agg_within_group || f.func_variadic || f.n_agg_order != 0 ||
        f.agg_filter != nullptr || f.over != nullptr) {
      return internal("SIMILAR TO wrapper contains aggregate/function modifiers");
    }
    ZOQ_SQL_TRY(p, compile_expr(f.args[0]));
    pattern = std::move(p);
  } else {
    ZOQ_SQL_TRY(p, compile_expr(node.rexpr));
    pattern = std::move(p);
  }
  ZOQ_SQL_TRY(a, compile_expr(node.lexpr));
  if (op == "~") return call("similar_to", pair(std::move(a), std::move(*pattern)));
  if (op == "!~") return not_of(call("similar_to", pair(std::move(a), std::move(*pattern))));
  return internal(fmt::format("SIMILAR TO has unexpected operator `{}`", op));
}

SQLResult<Expr> compile_between(const PgQuery__AExpr& node, bool symmetric, bool negated) {
  if (node.lexpr == nullptr) return internal("BETWEEN without lhs");
  if (node.rexpr == nullptr) return internal("BETWEEN without rhs");
  const PgQuery__List* bounds = as_list(node.rexpr);
  if (bounds == nullptr || bounds->n_items != 2) return internal("BETWEEN expects 2 bounds");
  ZOQ_SQL_TRY(a, compile_expr(node.lexpr));
  ZOQ_SQL_TRY(x, compile_expr(bounds->items[0]));
  ZOQ_SQL_TRY(y, compile_expr(bounds->items[1]));
  E result;
  if (symmetric) {
    std::vector<E> args = pair(std::move(a), std::move(x));
    args.push_back(std::move(y));
    result = call("__between_symmetric", std::move(args));
  } else {
    result = E(E::Between{std::move(a), std::move(x), std::move(y)});
  }
  return negated ? not_of(std::move(result)) : std::move(result);
}

}  // namespace

SQLResult<Expr> compile_a_expr(const PgQuery__AExpr& node) {
  switch (node.kind) {
    case PG_QUERY__A__EXPR__KIND__AEXPR_OP:
      return compile_op(node);
    case PG_QUERY__A__EXPR__KIND__AEXPR_OP_ANY:
      return compile_any_all(node, true);
    case PG_QUERY__A__EXPR__KIND__AEXPR_OP_ALL:
      return compile_any_all(node, false);
    case PG_QUERY__A__EXPR__KIND__AEXPR_DISTINCT:
      return compile_two_operand_call(node, "IS DISTINCT FROM", "__is_distinct");
    case PG_QUERY__A__EXPR__KIND__AEXPR_NOT_DISTINCT: {
      ZOQ_SQL_TRY(distinct, compile_two_operand_call(node, "IS DISTINCT FROM", "__is_distinct"));
      return not_of(std::move(distinct));
    }
    case PG_QUERY__A__EXPR__KIND__AEXPR_NULLIF:
      return compile_two_operand_call(node, "NULLIF", "nullif");
    case PG_QUERY__A__EXPR__KIND__AEXPR_IN:
      return compile_in(node);
    case PG_QUERY__A__EXPR__KIND__AEXPR_LIKE:
      return compile_like(node, false);
    case PG_QUERY__A__EXPR__KIND__AEXPR_ILIKE:
      return compile_like(node, true);
    case PG_QUERY__A__EXPR__KIND__AEXPR_SIMILAR:
      return compile_similar(node);
    case PG_QUERY__A__EXPR__KIND__AEXPR_BETWEEN:
      return compile_between(node, false, false);
    case PG_QUERY__A__EXPR__KIND__AEXPR_NOT_BETWEEN:
      return compile_between(node, false, true);
    case PG_QUERY__A__EXPR__KIND__AEXPR_BETWEEN_SYM:
      return compile_between(node, true, false);
    case PG_QUERY__A__EXPR__KIND__AEXPR_NOT_BETWEEN_SYM:
      return compile_between(node, true, true);
    default:
      return unsupported(fmt::format("AExpr kind: {}", enum_debug_name(pg_query__a__expr__kind__descriptor, node.kind)));
  }
}

SQLResult<Expr> compile_bool_expr(const PgQuery__BoolExpr& node) {
  ZOQ_SQL_TRY(args, compile_expr_list(node_list(node.args, node.n_args)));
  switch (node.boolop) {
    case PG_QUERY__BOOL_EXPR_TYPE__AND_EXPR:
    case PG_QUERY__BOOL_EXPR_TYPE__OR_EXPR: {
      bool is_and = node.boolop == PG_QUERY__BOOL_EXPR_TYPE__AND_EXPR;
      if (args.size() < 2) {
        return internal(fmt::format("{} requires at least two operands, got {}", is_and ? "AndExpr" : "OrExpr",
                                    args.size()));
      }
      if (is_and) return E(E::And{std::move(args)});
      return E(E::Or{std::move(args)});
    }
    case PG_QUERY__BOOL_EXPR_TYPE__NOT_EXPR:
      if (args.size() != 1) return internal(fmt::format("NOT requires exactly one operand, got {}", args.size()));
      return not_of(std::move(args.front()));
    default:
      return unsupported(fmt::format("BoolExpr {}", enum_debug_name(pg_query__bool_expr_type__descriptor, 0)));
  }
}

SQLResult<Expr> compile_null_test(const PgQuery__NullTest& node) {
  if (node.arg == nullptr) return internal("NullTest without arg");
  bool negated = false;
  if (node.nulltesttype == PG_QUERY__NULL_TEST_TYPE__IS_NOT_NULL) {
    negated = true;
  } else if (node.nulltesttype != PG_QUERY__NULL_TEST_TYPE__IS_NULL) {
    return internal(
        fmt::format("NullTest has invalid kind {}", enum_debug_name(pg_query__null_test_type__descriptor, 0)));
  }
  ZOQ_SQL_TRY(operand, compile_expr(node.arg));
  return E(E::IsNull{std::move(operand), negated});
}

}  // namespace zoq_sql::compiler::tree::expression_operators
