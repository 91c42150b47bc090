#include "compiler/stmt_routines.h"

#include <fmt/format.h>

#include <optional>

#include "compiler/dispatch.h"
#include "compiler/names.h"
#include "compiler/node_debug.h"
#include "compiler/statements.h"
#include "compiler/tree/expression_core.h"
#include "compiler/tree/string_node.h"
#include "plpgsql/try.h"

namespace zoq_sql::compiler {

using error::SQLError;

namespace routines {

namespace {

using ast::FunctionParamMode;

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

bool is_kind(const PgQuery__Node* node, PgQuery__Node__NodeCase kind) {
  return node != nullptr && node->node_case == kind;
}

const PgQuery__String* string_node(const PgQuery__Node* node) {
  return is_kind(node, PG_QUERY__NODE__NODE_STRING) ? node->string : nullptr;
}

std::string string_value(const PgQuery__String& s) { return s.sval ? s.sval : ""; }

std::unexpected<SQLError> expects_string(std::string_view option, const PgQuery__Node* arg) {
  return std::unexpected(
      SQLError::type_mismatch(fmt::format("option `{}` expects a string, got {}", option, parse::node_debug(arg))));
}

SQLResult<ast::FunctionParam> compile_param(const PgQuery__Node* node, std::string_view context, bool& returns_table) {
  if (!is_kind(node, PG_QUERY__NODE__NODE_FUNCTION_PARAMETER) || node->function_parameter == nullptr) {
    return std::unexpected(SQLError::internal(fmt::format("{}: malformed parameter", context)));
  }
  const PgQuery__FunctionParameter& p = *node->function_parameter;
  ast::FunctionParam out;
  switch (static_cast<int>(p.mode)) {
    case 1:
    case 6:
      out.mode = FunctionParamMode::In;
      break;
    case 2:
      out.mode = FunctionParamMode::Out;
      break;
    case 3:
      out.mode = FunctionParamMode::InOut;
      break;
    case 5:
      out.mode = FunctionParamMode::Table;
      returns_table = true;
      break;
    case 4:
      return std::unexpected(SQLError::unsupported(fmt::format("{}: VARIADIC parameters", context)));
    default:
      return std::unexpected(SQLError::internal(fmt::format("{}: parameter mode missing", context)));
  }
  if (p.arg_type == nullptr) {
    return std::unexpected(SQLError::internal(fmt::format("{}: parameter without type", context)));
  }
  PLPGSQL_TRY_ASSIGN(type_name, compile_function_type_name(*p.arg_type));
  out.type_name = std::move(type_name);
  if (p.defexpr != nullptr) {
    PLPGSQL_TRY_ASSIGN(def, tree::compile_expr(p.defexpr));
    out.default_value = std::move(def);
  }
  out.name = ascii_lower(p.name ? p.name : "");
  return out;
}

struct Options {
  ast::FunctionVolatility volatility = ast::FunctionVolatility::Volatile;
  bool strict = false;
  std::optional<std::string> language;
  std::optional<std::string> as_text;
};

SQLResult<void> apply_option(const PgQuery__Node* node, std::string_view context, Options& options) {
  if (!is_kind(node, PG_QUERY__NODE__NODE_DEF_ELEM) || node->def_elem == nullptr) {
    return std::unexpected(SQLError::internal(fmt::format("{}: malformed option", context)));
  }
  const PgQuery__DefElem& d = *node->def_elem;
  const std::string name = ascii_lower(d.defname ? d.defname : "");
  const PgQuery__Node* arg = d.arg;
  if (name == "as") {
    if (is_kind(arg, PG_QUERY__NODE__NODE_LIST) && arg->list != nullptr) {
      if (arg->list->n_items != 1) {
        return std::unexpected(
            SQLError::unsupported(fmt::format("{}: AS 'obj_file', 'link_symbol' bodies", context)));
      }
      PLPGSQL_TRY_ASSIGN(text, tree::extract_string(arg->list->items[0]));
      options.as_text = std::move(text);
      return {};
    }
    if (const PgQuery__String* s = string_node(arg)) {
      options.as_text = string_value(*s);
      return {};
    }
    return std::unexpected(SQLError::type_mismatch(
        fmt::format("{}: AS expects a string body, got {}", context, parse::node_debug(arg))));
  }
  if (name == "strict") {
    if (!is_kind(arg, PG_QUERY__NODE__NODE_BOOLEAN) || arg->boolean == nullptr) {
      return std::unexpected(SQLError::type_mismatch(
          fmt::format("{}: STRICT expects a boolean, got {}", context, parse::node_debug(arg))));
    }
    options.strict = arg->boolean->boolval;
    return {};
  }
  if (name == "window") {
    return std::unexpected(SQLError::unsupported(fmt::format("{}: WINDOW functions", context)));
  }
  if (name == "language") {
    const PgQuery__String* s = string_node(arg);
    if (s == nullptr) return expects_string(name, arg);
    options.language = ascii_lower(string_value(*s));
    return {};
  }
  if (name == "volatility") {
    const PgQuery__String* s = string_node(arg);
    if (s == nullptr) return expects_string(name, arg);
    const std::string text = string_value(*s);
    if (text == "immutable") {
      options.volatility = ast::FunctionVolatility::Immutable;
    } else if (text == "stable") {
      options.volatility = ast::FunctionVolatility::Stable;
    } else if (text == "volatile") {
      options.volatility = ast::FunctionVolatility::Volatile;
    } else {
      return std::unexpected(
          SQLError::type_mismatch(fmt::format("{}: invalid volatility `{}`", context, text)));
    }
    return {};
  }
  return std::unexpected(SQLError::unsupported(fmt::format("{}: option `{}` is not supported", context, name)));
}

SQLResult<ast::Statement> compile_return(const PgQuery__ReturnStmt& node) {
  if (node.returnval == nullptr) return std::unexpected(SQLError::internal("RETURN without a value"));
  PLPGSQL_TRY_ASSIGN(value, tree::compile_expr(node.returnval));
  return select_of_expr(std::move(value));
}

bool is_empty_node(const PgQuery__Node* node) {
  return node == nullptr || node->node_case == PG_QUERY__NODE__NODE__NOT_SET;
}

}  // namespace

SQLResult<std::string> compile_function_type_name(const PgQuery__TypeName& type) {
  PLPGSQL_TRY_ASSIGN(components, tree::extract_strings(tree::node_list(type.names, type.n_names)));
  const std::string* base = nullptr;
  for (const std::string& c : components) {
    if (c != "pg_catalog") base = &c;
  }
  if (base == nullptr || base->empty()) {
    return std::unexpected(SQLError::internal("function type has no name components"));
  }
  std::string out = ascii_lower(trim(*base));
  if (type.pct_type) out += "%type";
  for (std::size_t i = 0; i < type.n_array_bounds; ++i) out += "[]";
  return out;
}

ast::Statement select_of_expr(ast::expressions::Expr expr) {
  ast::SelectStmt select;
  select.projections.push_back(ast::Projection{std::move(expr), std::nullopt});
  return ast::Statement(ast::Box<ast::SelectStmt>(std::move(select)));
}

SQLResult<std::vector<ast::Statement>> compile_sql_standard_body(const PgQuery__Node* node) {
  if (is_empty_node(node)) return std::unexpected(SQLError::internal("empty SQL function body"));
  std::vector<ast::Statement> out;
  if (node->node_case == PG_QUERY__NODE__NODE_RETURN_STMT && node->return_stmt != nullptr) {
    PLPGSQL_TRY_ASSIGN(stmt, compile_return(*node->return_stmt));
    out.push_back(std::move(stmt));
    return out;
  }
  if (node->node_case == PG_QUERY__NODE__NODE_LIST && node->list != nullptr) {
    for (const PgQuery__Node* element : tree::node_list(node->list->items, node->list->n_items)) {
      if (is_empty_node(element)) {
        return std::unexpected(SQLError::internal("SQL function body contains an empty statement"));
      }
      if (element->node_case == PG_QUERY__NODE__NODE_RETURN_STMT && element->return_stmt != nullptr) {
        PLPGSQL_TRY_ASSIGN(stmt, compile_return(*element->return_stmt));
        out.push_back(std::move(stmt));
      } else if (element->node_case == PG_QUERY__NODE__NODE_LIST && element->list != nullptr) {
        for (const PgQuery__Node* inner : tree::node_list(element->list->items, element->list->n_items)) {
          PLPGSQL_TRY_ASSIGN(stmt, dispatch::compile_stmt(*inner));
          out.push_back(std::move(stmt));
        }
      } else {
        PLPGSQL_TRY_ASSIGN(stmt, dispatch::compile_stmt(*element));
        out.push_back(std::move(stmt));
      }
    }
    return out;
  }
  return std::unexpected(SQLError::unsupported(fmt::format("SQL function body node {}", parse::node_debug(node))));
}

SQLResult<ast::CreateFunction> compile_create_function(const PgQuery__CreateFunctionStmt& node) {
  const std::string_view context = node.is_procedure ? "CREATE PROCEDURE" : "CREATE FUNCTION";
  ast::CreateFunction out;
  PLPGSQL_TRY_ASSIGN(name, names::compile_qualified_name(tree::node_list(node.funcname, node.n_funcname), context));
  out.name = std::move(name);

  bool returns_table = false;
  for (const PgQuery__Node* p : tree::node_list(node.parameters, node.n_parameters)) {
    PLPGSQL_TRY_ASSIGN(param, compile_param(p, context, returns_table));
    out.params.push_back(std::move(param));
  }

  bool seen_default = false;
  for (const ast::FunctionParam& p : out.params) {
    if (p.mode != FunctionParamMode::In && p.mode != FunctionParamMode::InOut) continue;
    if (p.default_value) {
      seen_default = true;
    } else if (seen_default) {
      return std::unexpected(
          SQLError::unsupported("input parameters after one with a default value must also have defaults"));
    }
  }

  if (returns_table) {
    out.returns = ast::FunctionReturns::Table{};
  } else if (node.return_type == nullptr) {
    out.returns = ast::FunctionReturns::None{};
  } else {
    PLPGSQL_TRY_ASSIGN(type_name, compile_function_type_name(*node.return_type));
    if (node.return_type->setof) {
      out.returns = ast::FunctionReturns::SetOf{std::move(type_name)};
    } else {
      out.returns = ast::FunctionReturns::Scalar{std::move(type_name)};
    }
  }

  Options options;
  for (const PgQuery__Node* option : tree::node_list(node.options, node.n_options)) {
    PLPGSQL_TRY(apply_option(option, context, options));
  }

  const bool has_sql_body = !is_empty_node(node.sql_body);
  if (options.as_text && has_sql_body) {
    return std::unexpected(SQLError::unsupported(fmt::format("{}: both AS body and SQL-standard body", context)));
  }
  if (options.as_text) {
    if (!options.language || options.language->empty()) {
      return std::unexpected(SQLError::unsupported(fmt::format("{}: no language specified", context)));
    }
    out.language = *options.language;
    out.body = ast::FunctionBody::Source{std::move(*options.as_text)};
  } else if (has_sql_body) {
    PLPGSQL_TRY_ASSIGN(statements, compile_sql_standard_body(node.sql_body));
    out.language = options.language && !options.language->empty() ? *options.language : "sql";
    out.body = ast::FunctionBody::Statements(std::move(statements));
  } else {
    return std::unexpected(SQLError::unsupported(fmt::format("{}: no function body", context)));
  }

  out.or_replace = node.replace;
  out.is_procedure = node.is_procedure;
  out.volatility = options.volatility;
  out.strict = options.strict;
  return out;
}

SQLResult<ast::Statement> compile_do(const PgQuery__DoStmt& node) {
  std::string language = "plpgsql";
  std::optional<std::string> body;
  for (const PgQuery__Node* element : tree::node_list(node.args, node.n_args)) {
    if (!is_kind(element, PG_QUERY__NODE__NODE_DEF_ELEM) || element->def_elem == nullptr) {
      return std::unexpected(SQLError::internal("DO contains a malformed option"));
    }
    const PgQuery__DefElem& d = *element->def_elem;
    const std::string name = ascii_lower(d.defname ? d.defname : "");
    if (name == "as" || name == "language") {
      const PgQuery__String* s = string_node(d.arg);
      if (s == nullptr) return expects_string(name, d.arg);
      if (name == "as") {
        body = string_value(*s);
      } else {
        language = ascii_lower(string_value(*s));
      }
    } else {
      return std::unexpected(SQLError::unsupported(fmt::format("DO option `{}` is not supported", name)));
    }
  }
  if (!body) return std::unexpected(SQLError::internal("DO without a body"));
  return ast::Statement(ast::Statement::DoBlock{std::move(language), std::move(*body)});
}

SQLResult<ast::Statement> compile_call(const PgQuery__CallStmt& node) {
  if (node.funccall == nullptr) return std::unexpected(SQLError::internal("CALL without a function"));
  const PgQuery__FuncCall& call = *node.funccall;
  PLPGSQL_TRY_ASSIGN(name, names::compile_qualified_name(tree::node_list(call.funcname, call.n_funcname), "CALL"));
  PLPGSQL_TRY_ASSIGN(args, tree::compile_expr_list(tree::node_list(call.args, call.n_args)));
  return ast::Statement(ast::Statement::Call{std::move(name), std::move(args)});
}

SQLResult<ast::Statement> compile_drop_function(const PgQuery__DropStmt& node, bool is_procedure) {
  const std::string_view context = is_procedure ? "DROP PROCEDURE" : "DROP FUNCTION";
  ast::DropFunctionStmt out;
  for (const PgQuery__Node* object : tree::node_list(node.objects, node.n_objects)) {
    if (!is_kind(object, PG_QUERY__NODE__NODE_OBJECT_WITH_ARGS) || object->object_with_args == nullptr) {
      return std::unexpected(SQLError::unsupported("DROP FUNCTION target is not a function signature"));
    }
    const PgQuery__ObjectWithArgs& o = *object->object_with_args;
    ast::DropFunctionItem item;
    PLPGSQL_TRY_ASSIGN(name, names::compile_qualified_name(tree::node_list(o.objname, o.n_objname), context));
    item.name = std::move(name);
    if (!o.args_unspecified) {
      std::vector<std::string> types;
      for (const PgQuery__Node* arg : tree::node_list(o.objargs, o.n_objargs)) {
        if (!is_kind(arg, PG_QUERY__NODE__NODE_TYPE_NAME) || arg->type_name == nullptr) {
          return std::unexpected(
              SQLError::unsupported(fmt::format("DROP FUNCTION argument type node {}", parse::node_debug(arg))));
        }
        PLPGSQL_TRY_ASSIGN(type_name, compile_function_type_name(*arg->type_name));
        types.push_back(std::move(type_name));
      }
      item.arg_types = std::move(types);
    }
    out.items.push_back(std::move(item));
  }
  if (out.items.empty()) return std::unexpected(SQLError::internal("DROP FUNCTION without target"));
  out.is_procedure = is_procedure;
  out.if_exists = node.missing_ok;
  out.cascade = static_cast<int>(node.behavior) == 2;
  return ast::Statement(std::move(out));
}

}  // namespace routines

namespace statements {

SQLResult<ast::Statement> compile_create_function(const PgQuery__CreateFunctionStmt& node) {
  PLPGSQL_TRY_ASSIGN(def, routines::compile_create_function(node));
  return ast::Statement(ast::Box<ast::CreateFunction>(std::move(def)));
}

SQLResult<ast::Statement> compile_do(const PgQuery__DoStmt& node) { return routines::compile_do(node); }

SQLResult<ast::Statement> compile_call(const PgQuery__CallStmt& node) { return routines::compile_call(node); }

}  // namespace statements

}  // namespace zoq_sql::compiler
