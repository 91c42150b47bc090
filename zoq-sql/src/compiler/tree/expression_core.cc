#include "compiler/tree/expression_core.h"

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "compiler/node_debug.h"
#include "compiler/tree/build_helpers.h"
#include "compiler/tree/enum_name.h"
#include "compiler/tree/expression_atoms.h"
#include "compiler/tree/expression_operators.h"
#include "compiler/tree/select.h"
#include "compiler/tree/string_node.h"
#include "compiler/tree/window.h"
#include "zoq-core/types/decimal.h"

namespace zoq_sql::compiler::tree {

using zoq_core::types::decimal::DecimalValue;
using zoq_core::types::value::Value;
using E = ast::expressions::Expr;

namespace expression_atoms {

namespace {

// Numeric literals stay exact: an integer when it fits 64 bits, else an exact decimal, and a
// float only for what the exact decimal cannot hold.
SQLResult<Expr> numeric_text(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '-') digits.remove_prefix(1);
  bool all_digits = true;
  for (char c : digits) {
    if (c < '0' || c > '9') {
      all_digits = false;
      break;
    }
  }
  if (all_digits) {
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (!text.empty() && ec == std::errc() && end == text.data() + text.size()) return literal(Value::integer(v));
    if (auto d = DecimalValue::parse(text)) return literal(Value::decimal(*d));
    return internal(fmt::format("bad numeric literal {}", text));
  }
  if (auto d = DecimalValue::parse(text)) return literal(Value::decimal(*d));
  // from_chars reports a magnitude beyond the range as an error; the reader of such literals
  // gives an infinity, as strtod does.
  std::string owned(text);
  if (!owned.empty()) {
    char* end = nullptr;
    errno = 0;
    double v = std::strtod(owned.c_str(), &end);
    bool hex = owned.find_first_of("xX") != std::string::npos;
    bool named = owned.find_first_of("nNiI") != std::string::npos;
    if (end == owned.c_str() + owned.size() && !hex && !named) return literal(Value::floating(v));
  }
  return internal("invalid float literal");
}

}  // namespace

SQLResult<Expr> compile_const(const PgQuery__AConst& node) {
  bool has_value = node.val_case != PG_QUERY__A__CONST__VAL__NOT_SET;
  if (node.isnull) {
    if (has_value) return internal("NULL constant unexpectedly has a value payload");
    return literal(Value::null());
  }
  switch (node.val_case) {
    case PG_QUERY__A__CONST__VAL_IVAL:
      return literal(Value::integer(node.ival != nullptr ? node.ival->ival : 0));
    case PG_QUERY__A__CONST__VAL_BOOLVAL:
      return literal(Value::boolean(node.boolval != nullptr && node.boolval->boolval));
    case PG_QUERY__A__CONST__VAL_SVAL:
      return literal(Value::str(node.sval != nullptr && node.sval->sval != nullptr ? node.sval->sval : ""));
    case PG_QUERY__A__CONST__VAL_BSVAL:
      return unsupported(
          fmt::format("constant: {}", parse::message_debug(reinterpret_cast<const ProtobufCMessage*>(node.bsval))));
    case PG_QUERY__A__CONST__VAL_FVAL:
      return numeric_text(node.fval != nullptr && node.fval->fval != nullptr ? node.fval->fval : "");
    default:
      return internal("non-NULL constant has no value payload");
  }
}

}  // namespace expression_atoms

namespace expression_core {

namespace {

SQLResult<Expr> compile_param(const PgQuery__ParamRef& node) {
  if (node.number < 0) return internal(fmt::format("parameter index must be positive, got {}", node.number));
  if (node.number == 0) return internal("parameter index must be greater than zero");
  return E(E::Param{static_cast<std::uint64_t>(node.number)});
}

SQLResult<Expr> compile_min_max(const PgQuery__MinMaxExpr& node) {
  std::string name;
  if (node.op == PG_QUERY__MIN_MAX_OP__IS_GREATEST) {
    name = "greatest";
  } else if (node.op == PG_QUERY__MIN_MAX_OP__IS_LEAST) {
    name = "least";
  } else {
    return unsupported(fmt::format("MinMaxExpr op {}", enum_debug_name(pg_query__min_max_op__descriptor, node.op)));
  }
  ZOQ_SQL_TRY(args, compile_expr_list(node_list(node.args, node.n_args)));
  if (args.empty()) return internal(fmt::format("{} without arguments", name == "greatest" ? "GREATEST" : "LEAST"));
  return call(std::move(name), std::move(args));
}

SQLResult<Expr> compile_value_function(const PgQuery__SQLValueFunction& node) {
  switch (node.op) {
    case PG_QUERY__SQLVALUE_FUNCTION_OP__SVFOP_CURRENT_DATE:
      return call("current_date", {});
    case PG_QUERY__SQLVALUE_FUNCTION_OP__SVFOP_CURRENT_TIME:
    case PG_QUERY__SQLVALUE_FUNCTION_OP__SVFOP_CURRENT_TIME_N:
    case PG_QUERY__SQLVALUE_FUNCTION_OP__SVFOP_CURRENT_TIMESTAMP:
    case PG_QUERY__SQLVALUE_FUNCTION_OP__SVFOP_CURRENT_TIMESTAMP_N:
    case PG_QUERY__SQLVALUE_FUNCTION_OP__SVFOP_LOCALTIME:
    case PG_QUERY__SQLVALUE_FUNCTION_OP__SVFOP_LOCALTIME_N:
    case PG_QUERY__SQLVALUE_FUNCTION_OP__SVFOP_LOCALTIMESTAMP:
    case PG_QUERY__SQLVALUE_FUNCTION_OP__SVFOP_LOCALTIMESTAMP_N:
      return call("current_timestamp", {});
    case PG_QUERY__SQLVALUE_FUNCTION_OP__SVFOP_CURRENT_ROLE:
    case PG_QUERY__SQLVALUE_FUNCTION_OP__SVFOP_CURRENT_USER:
    case PG_QUERY__SQLVALUE_FUNCTION_OP__SVFOP_USER:
    case PG_QUERY__SQLVALUE_FUNCTION_OP__SVFOP_SESSION_USER:
      return call("current_user", {});
    case PG_QUERY__SQLVALUE_FUNCTION_OP__SVFOP_CURRENT_CATALOG:
      return call("current_database", {});
    case PG_QUERY__SQLVALUE_FUNCTION_OP__SVFOP_CURRENT_SCHEMA:
      return call("current_schema", {});
    default:
      return unsupported(
          fmt::format("SQL value function {}", enum_debug_name(pg_query__sqlvalue_function_op__descriptor, 0)));
  }
}

SQLResult<Expr> compile_named_arg(const PgQuery__NamedArgExpr& node) {
  if (node.name == nullptr || node.name[0] == '\0') return internal("NamedArgExpr without an argument name");
  if (node.arg == nullptr) return internal("NamedArgExpr without value");
  ZOQ_SQL_TRY(value, compile_expr(node.arg));
  std::vector<Expr> args;
  args.push_back(str_literal(node.name));
  args.push_back(std::move(value));
  return call("__named_arg", std::move(args));
}

SQLResult<Expr> unknown_form(const PgQuery__Node& node) {
  return unsupported(fmt::format("expression form: {}", parse::node_debug(&node)));
}

// A payload pointer is null only in a tree the decoder could not have produced from the
// parser's output; refuse it like any other malformed shape.
template <class T, class F>
SQLResult<Expr> with(const T* payload, const PgQuery__Node& node, F&& fn) {
  if (payload == nullptr) return unknown_form(node);
  return fn(*payload);
}

}  // namespace

SQLResult<Expr> compile_expr(const PgQuery__Node* node) {
  if (node == nullptr) return internal("missing expr node");
  const PgQuery__Node& n = *node;
  switch (n.node_case) {
    case PG_QUERY__NODE__NODE_A_CONST:
      return with(n.a_const, n, expression_atoms::compile_const);
    case PG_QUERY__NODE__NODE_COLUMN_REF:
      return with(n.column_ref, n, expression_atoms::compile_column_ref);
    case PG_QUERY__NODE__NODE_PARAM_REF:
      return with(n.param_ref, n, compile_param);
    case PG_QUERY__NODE__NODE_A_EXPR:
      return with(n.a_expr, n, expression_operators::compile_a_expr);
    case PG_QUERY__NODE__NODE_BOOL_EXPR:
      return with(n.bool_expr, n, expression_operators::compile_bool_expr);
    case PG_QUERY__NODE__NODE_NULL_TEST:
      return with(n.null_test, n, expression_operators::compile_null_test);
    case PG_QUERY__NODE__NODE_FUNC_CALL:
      return with(n.func_call, n, expression_atoms::compile_func_call);
    case PG_QUERY__NODE__NODE_TYPE_CAST:
      return with(n.type_cast, n, window::compile_type_cast);
    case PG_QUERY__NODE__NODE_CASE_EXPR:
      return with(n.case_expr, n, compile_case_expr);
    case PG_QUERY__NODE__NODE_SUB_LINK:
      return with(n.sub_link, n, compile_sublink);
    case PG_QUERY__NODE__NODE_A_INDIRECTION:
      return with(n.a_indirection, n, compile_indirection);
    case PG_QUERY__NODE__NODE_A_ARRAY_EXPR:
      return with(n.a_array_expr, n, [](const PgQuery__AArrayExpr& a) -> SQLResult<Expr> {
        ZOQ_SQL_TRY(elements, compile_expr_list(node_list(a.elements, a.n_elements)));
        return E(E::Array{std::move(elements)});
      });
    case PG_QUERY__NODE__NODE_ROW_EXPR:
      return with(n.row_expr, n, [](const PgQuery__RowExpr& r) -> SQLResult<Expr> {
        ZOQ_SQL_TRY(elements, compile_expr_list(node_list(r.args, r.n_args)));
        return E(E::Array{std::move(elements)});
      });
    case PG_QUERY__NODE__NODE_COALESCE_EXPR:
      return with(n.coalesce_expr, n, [](const PgQuery__CoalesceExpr& c) -> SQLResult<Expr> {
        if (c.n_args == 0) return internal("COALESCE without arguments");
        ZOQ_SQL_TRY(args, compile_expr_list(node_list(c.args, c.n_args)));
        return call("coalesce", std::move(args));
      });
    case PG_QUERY__NODE__NODE_MIN_MAX_EXPR:
      return with(n.min_max_expr, n, compile_min_max);
    case PG_QUERY__NODE__NODE_SQLVALUE_FUNCTION:
      return with(n.sqlvalue_function, n, compile_value_function);
    case PG_QUERY__NODE__NODE_NAMED_ARG_EXPR:
      return with(n.named_arg_expr, n, compile_named_arg);
    case PG_QUERY__NODE__NODE_MERGE_SUPPORT_FUNC:
      return call("merge_action", {});
    default:
      return unknown_form(n);
  }
}

SQLResult<std::vector<Expr>> compile_expr_list(std::span<PgQuery__Node* const> nodes) {
  std::vector<Expr> out;
  out.reserve(nodes.size());
  for (const PgQuery__Node* node : nodes) {
    ZOQ_SQL_TRY(e, compile_expr(node));
    out.push_back(std::move(e));
  }
  return out;
}

SQLResult<Expr> compile_case_expr(const PgQuery__CaseExpr& node) {
  E::Case out;
  if (node.arg != nullptr) {
    ZOQ_SQL_TRY(base, compile_expr(node.arg));
    out.base = ast::Box<Expr>(std::move(base));
  }
  if (node.n_args == 0) return internal("CASE expression without WHEN arms");
  out.when.reserve(node.n_args);
  for (const PgQuery__Node* arm : node_list(node.args, node.n_args)) {
    if (arm == nullptr || arm->node_case == PG_QUERY__NODE__NODE__NOT_SET) return internal("CASE arm without body");
    if (arm->node_case != PG_QUERY__NODE__NODE_CASE_WHEN || arm->case_when == nullptr) {
      return internal(fmt::format("CASE arm expected CaseWhen, got {}", parse::node_debug(arm)));
    }
    const PgQuery__CaseWhen& w = *arm->case_when;
    if (w.expr == nullptr) return internal("CASE WHEN without cond");
    if (w.result == nullptr) return internal("CASE WHEN without THEN");
    ZOQ_SQL_TRY(cond, compile_expr(w.expr));
    ZOQ_SQL_TRY(result, compile_expr(w.result));
    out.when.emplace_back(std::move(cond), std::move(result));
  }
  if (node.defresult != nullptr) {
    ZOQ_SQL_TRY(otherwise, compile_expr(node.defresult));
    out.else_branch = ast::Box<Expr>(std::move(otherwise));
  }
  return E(std::move(out));
}

SQLResult<Expr> compile_sublink(const PgQuery__SubLink& node) {
  if (node.subselect == nullptr) return internal("SubLink without subselect");
  if (node.subselect->node_case != PG_QUERY__NODE__NODE_SELECT_STMT || node.subselect->select_stmt == nullptr) {
    return unsupported("SubLink body must be SELECT");
  }
  ZOQ_SQL_TRY(body, select::compile_select(*node.subselect->select_stmt));
  std::string op;
  for (const PgQuery__Node* part : node_list(node.oper_name, node.n_oper_name)) {
    ZOQ_SQL_TRY(text, extract_string(part));
    op += text;
  }
  bool has_op = node.n_oper_name != 0;
  switch (node.sub_link_type) {
    case PG_QUERY__SUB_LINK_TYPE__EXISTS_SUBLINK:
      if (node.testexpr != nullptr || has_op) {
        return internal("EXISTS SubLink unexpectedly has a test expression or operator");
      }
      return E(E::Exists{ast::Box<ast::SelectStmt>(std::move(body)), false});
    case PG_QUERY__SUB_LINK_TYPE__EXPR_SUBLINK:
      if (node.testexpr != nullptr || has_op) {
        return internal("scalar SubLink unexpectedly has a test expression or operator");
      }
      return E(E::ScalarSubquery{ast::Box<ast::SelectStmt>(std::move(body))});
    case PG_QUERY__SUB_LINK_TYPE__ANY_SUBLINK: {
      if (has_op && op != "=") {
        return unsupported(fmt::format("ANY subquery operator `{}` is not represented by InSubquery", op));
      }
      if (node.testexpr == nullptr) return internal("ANY SubLink without testexpr");
      ZOQ_SQL_TRY(test, compile_expr(node.testexpr));
      return E(E::InSubquery{std::move(test), ast::Box<ast::SelectStmt>(std::move(body)), false});
    }
    case PG_QUERY__SUB_LINK_TYPE__ALL_SUBLINK: {
      if (op != "<>") {
        return unsupported(fmt::format("ALL subquery operator `{}` is not represented by InSubquery", op));
      }
      if (node.testexpr == nullptr) return internal("ALL SubLink without testexpr");
      ZOQ_SQL_TRY(test, compile_expr(node.testexpr));
      return E(E::InSubquery{std::move(test), ast::Box<ast::SelectStmt>(std::move(body)), true});
    }
    default:
      return unsupported(
          fmt::format("SubLink type {}", enum_debug_name(pg_query__sub_link_type__descriptor, node.sub_link_type)));
  }
}

SQLResult<Expr> compile_indirection(const PgQuery__AIndirection& node) {
  if (node.arg == nullptr) return internal("AIndirection without base");
  ZOQ_SQL_TRY(current, compile_expr(node.arg));
  if (node.n_indirection == 0) return internal("AIndirection without indirection steps");
  for (const PgQuery__Node* step : node_list(node.indirection, node.n_indirection)) {
    if (step == nullptr || step->node_case == PG_QUERY__NODE__NODE__NOT_SET) {
      return internal("indirection contains an empty step");
    }
    if (step->node_case == PG_QUERY__NODE__NODE_A_INDICES && step->a_indices != nullptr) {
      const PgQuery__AIndices& idx = *step->a_indices;
      if (!idx.is_slice) {
        if (idx.uidx == nullptr) return internal("subscript without index");
        ZOQ_SQL_TRY(index, compile_expr(idx.uidx));
        std::vector<Expr> args;
        args.push_back(std::move(current));
        args.push_back(std::move(index));
        current = call("__subscript", std::move(args));
      } else {
        Expr lower = literal(Value::null());
        Expr upper = literal(Value::null());
        if (idx.lidx != nullptr) {
          ZOQ_SQL_TRY(l, compile_expr(idx.lidx));
          lower = std::move(l);
        }
        if (idx.uidx != nullptr) {
          ZOQ_SQL_TRY(u, compile_expr(idx.uidx));
          upper = std::move(u);
        }
        std::vector<Expr> args;
        args.push_back(std::move(current));
        args.push_back(std::move(lower));
        args.push_back(std::move(upper));
        current = call("__slice", std::move(args));
      }
    } else if (step->node_case == PG_QUERY__NODE__NODE_STRING && step->string != nullptr) {
      const char* field = step->string->sval;
      if (field == nullptr || field[0] == '\0') return internal("indirection contains an empty field name");
      std::vector<Expr> args;
      args.push_back(std::move(current));
      args.push_back(str_literal(field));
      current = call("__subscript", std::move(args));
    } else {
      return unsupported(fmt::format("indirection step: {}", parse::node_debug(step)));
    }
  }
  return current;
}

}  // namespace expression_core

}  // namespace zoq_sql::compiler::tree
