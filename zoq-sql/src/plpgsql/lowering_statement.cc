#include "plpgsql/lowering_statement.h"

#include <fmt/format.h>

#include <cctype>

#include "plpgsql/lowering_expression.h"
#include "plpgsql/parsing.h"
#include "plpgsql/try.h"

namespace zoq_sql::plpgsql::lowering_statement {

using error::SQLError;
using error::SQLResult;
using lowering_expression::lower_expr;
using lowering_expression::lower_expr_list;
using lowering_expression::lower_full_statement;
namespace jv = json_validation;

namespace {

std::unexpected<SQLError> internal(std::string text) {
  return std::unexpected(SQLError::internal(std::move(text)));
}

using S = PLpgSQLStmt;

SQLResult<std::optional<Expr>> lower_optional_expr(const Json& object, std::string_view key) {
  const Json* node = object.find(key);
  if (node == nullptr) return std::optional<Expr>();
  PLPGSQL_TRY_ASSIGN(e, lower_expr(*node));
  return std::optional<Expr>(std::move(e));
}

SQLResult<Expr> lower_required_expr(const Json& object, std::string_view key) {
  PLPGSQL_TRY_ASSIGN(node, jv::require(object, key));
  return lower_expr(*node);
}

// ---- Control flow ----

SQLResult<S> lower_assign(const Json& v, Datums datums) {
  PLPGSQL_TRY_ASSIGN(varno, jv::json_usize_or_zero(v, "varno"));
  PLPGSQL_TRY(jv::validate_assignable_datum(datums, varno, "assignment target"));
  const Json* expr = v.find("expr");
  if (expr == nullptr) return internal("PL/pgSQL assignment without expression");
  PLPGSQL_TRY_ASSIGN(e, lower_expr(*expr));
  return S{S::Assign{varno, std::move(e)}};
}

SQLResult<S> lower_if(const Json& v, Datums datums) {
  S::If out;
  PLPGSQL_TRY_ASSIGN(cond, lower_required_expr(v, "cond"));
  out.cond = std::move(cond);
  PLPGSQL_TRY_ASSIGN(then_body, lower_optional_stmt_list(v, "then_body", datums));
  out.then_body = std::move(then_body);
  PLPGSQL_TRY_ASSIGN(elsifs, jv::optional_array(v, "elsif_list"));
  if (elsifs != nullptr) {
    for (const Json& arm : *elsifs) {
      PLPGSQL_TRY_ASSIGN(inner, jv::expect_tag(arm, "PLpgSQL_if_elsif", "ELSIF arm"));
      PLPGSQL_TRY_ASSIGN(arm_cond, lower_required_expr(*inner, "cond"));
      PLPGSQL_TRY_ASSIGN(stmts, lower_optional_stmt_list(*inner, "stmts", datums));
      out.elsifs.emplace_back(std::move(arm_cond), std::move(stmts));
    }
  }
  if (const Json* else_body = v.find("else_body")) {
    PLPGSQL_TRY_ASSIGN(stmts, lower_stmt_list(*else_body, datums));
    out.else_body = std::move(stmts);
  }
  return S{std::move(out)};
}

SQLResult<S> lower_case(const Json& v, Datums datums) {
  S::Case out;
  if (const Json* t_expr = v.find("t_expr")) {
    PLPGSQL_TRY_ASSIGN(e, lower_expr(*t_expr));
    out.t_expr = std::move(e);
    PLPGSQL_TRY_ASSIGN(t_varno, jv::json_usize_or_zero(v, "t_varno"));
    PLPGSQL_TRY(jv::validate_scalar_datum(datums, t_varno, "CASE temporary"));
    out.t_varno = t_varno;
  } else {
    PLPGSQL_TRY_ASSIGN(t_varno, jv::json_optional_usize(v, "t_varno"));
    if (t_varno) return internal("PL/pgSQL searched CASE has a temporary datum but no expression");
  }
  PLPGSQL_TRY_ASSIGN(arms, jv::optional_array(v, "case_when_list"));
  if (arms != nullptr) {
    for (const Json& arm : *arms) {
      PLPGSQL_TRY_ASSIGN(inner, jv::expect_tag(arm, "PLpgSQL_case_when", "CASE arm"));
      PLPGSQL_TRY_ASSIGN(e, lower_required_expr(*inner, "expr"));
      PLPGSQL_TRY_ASSIGN(stmts, lower_optional_stmt_list(*inner, "stmts", datums));
      out.whens.emplace_back(std::move(e), std::move(stmts));
    }
  }
  if (out.whens.empty()) return internal("PL/pgSQL CASE without arms");
  PLPGSQL_TRY_ASSIGN(have_else, jv::json_bool_or_false(v, "have_else"));
  if (have_else) {
    PLPGSQL_TRY_ASSIGN(stmts, lower_optional_stmt_list(v, "else_stmts", datums));
    out.else_stmts = std::move(stmts);
  } else if (v.find("else_stmts") != nullptr) {
    return internal("PL/pgSQL CASE has ELSE statements while have_else is false");
  }
  return S{std::move(out)};
}

SQLResult<S> lower_loop(const Json& v, Datums datums) {
  PLPGSQL_TRY_ASSIGN(label, jv::json_optional_str(v, "label"));
  PLPGSQL_TRY_ASSIGN(body, lower_optional_stmt_list(v, "body", datums));
  return S{S::Loop{std::move(label), std::move(body)}};
}

SQLResult<S> lower_while(const Json& v, Datums datums) {
  PLPGSQL_TRY_ASSIGN(label, jv::json_optional_str(v, "label"));
  PLPGSQL_TRY_ASSIGN(cond, lower_required_expr(v, "cond"));
  PLPGSQL_TRY_ASSIGN(body, lower_optional_stmt_list(v, "body", datums));
  return S{S::While{std::move(label), std::move(cond), std::move(body)}};
}

SQLResult<S> lower_fori(const Json& v, Datums datums) {
  PLPGSQL_TRY_ASSIGN(var_node, jv::require(v, "var"));
  const Json* w = var_node->find("PLpgSQL_var");
  if (w == nullptr) return internal("FOR loop variable is not a var");
  PLPGSQL_TRY_ASSIGN(name, jv::require_nonempty_str(*w, "refname", "FOR loop variable"));
  PLPGSQL_TRY_ASSIGN(lineno, jv::json_optional_i64(*w, "lineno"));
  const auto var = find_var_datum(datums, name, lineno);
  if (!var) return internal(fmt::format("FOR loop variable `{}` has no datum", name));
  S::ForI out;
  out.var = *var;
  PLPGSQL_TRY_ASSIGN(step, lower_optional_expr(v, "step"));
  out.step = std::move(step);
  PLPGSQL_TRY_ASSIGN(label, jv::json_optional_str(v, "label"));
  out.label = std::move(label);
  PLPGSQL_TRY_ASSIGN(lower, lower_required_expr(v, "lower"));
  out.lower = std::move(lower);
  PLPGSQL_TRY_ASSIGN(upper, lower_required_expr(v, "upper"));
  out.upper = std::move(upper);
  PLPGSQL_TRY_ASSIGN(reverse, jv::json_bool_or_false(v, "reverse"));
  out.reverse = reverse;
  PLPGSQL_TRY_ASSIGN(body, lower_optional_stmt_list(v, "body", datums));
  out.body = std::move(body);
  return S{std::move(out)};
}

SQLResult<S> lower_fors(const Json& v, Datums datums) {
  PLPGSQL_TRY_ASSIGN(var_node, jv::require(v, "var"));
  PLPGSQL_TRY_ASSIGN(target, lower_into_target(*var_node, datums));
  PLPGSQL_TRY_ASSIGN(query_node, jv::require(v, "query"));
  PLPGSQL_TRY_ASSIGN(query, lower_full_statement(*query_node));
  PLPGSQL_TRY_ASSIGN(label, jv::json_optional_str(v, "label"));
  PLPGSQL_TRY_ASSIGN(body, lower_optional_stmt_list(v, "body", datums));
  return S{S::ForS{std::move(target), std::move(query), std::move(label), std::move(body)}};
}

SQLResult<S> lower_exit(const Json& v) {
  PLPGSQL_TRY_ASSIGN(cond, lower_optional_expr(v, "cond"));
  PLPGSQL_TRY_ASSIGN(is_exit, jv::json_bool_or_false(v, "is_exit"));
  PLPGSQL_TRY_ASSIGN(label, jv::json_optional_str(v, "label"));
  return S{S::Exit{is_exit, std::move(label), std::move(cond)}};
}

// ---- Data statements ----

SQLResult<S> lower_return_query(const Json& v) {
  if (const Json* query = v.find("query")) {
    PLPGSQL_TRY_ASSIGN(statement, lower_full_statement(*query));
    return S{S::ReturnQuery{std::move(statement)}};
  }
  if (const Json* dynquery = v.find("dynquery")) {
    PLPGSQL_TRY_ASSIGN(query, lower_expr(*dynquery));
    PLPGSQL_TRY_ASSIGN(params, lower_expr_list(v.find("params")));
    return S{S::ReturnQueryExecute{std::move(query), std::move(params)}};
  }
  return internal("RETURN QUERY without a query");
}

SQLResult<RaiseLevel> raise_level(std::int64_t elog_level) {
  if (elog_level >= 10 && elog_level <= 14) return RaiseLevel::Debug;
  switch (elog_level) {
    case 15:
    case 16:
      return RaiseLevel::Log;
    case 17:
      return RaiseLevel::Info;
    case 18:
      return RaiseLevel::Notice;
    case 19:
    case 20:
      return RaiseLevel::Warning;
    case 21:
      return RaiseLevel::Exception;
    default:
      return internal(fmt::format("PL/pgSQL RAISE has invalid elog level {}", elog_level));
  }
}

SQLResult<S> lower_raise(const Json& v) {
  if (v.find("options") != nullptr) {
    return std::unexpected(SQLError::unsupported("RAISE ... USING options"));
  }
  PLPGSQL_TRY_ASSIGN(elog_level, jv::require_i64(v, "elog_level", "RAISE statement"));
  S::Raise out;
  PLPGSQL_TRY_ASSIGN(level, raise_level(elog_level));
  out.level = level;
  PLPGSQL_TRY_ASSIGN(condname, jv::json_optional_str(v, "condname"));
  if (condname) {
    PLPGSQL_TRY_ASSIGN(normalized, parsing::normalize_condition(*condname, false));
    out.condname = std::move(normalized);
  }
  PLPGSQL_TRY_ASSIGN(message, jv::json_optional_str(v, "message"));
  out.message = std::move(message);
  PLPGSQL_TRY_ASSIGN(params, lower_expr_list(v.find("params")));
  out.params = std::move(params);
  return S{std::move(out)};
}

// The INTO clause of an embedded statement or EXECUTE; `subject` names it in the messages.
SQLResult<std::optional<IntoTarget>> lower_into_clause(const Json& v, Datums datums, std::string_view subject,
                                                       bool& strict) {
  PLPGSQL_TRY_ASSIGN(into, jv::json_bool_or_false(v, "into"));
  PLPGSQL_TRY_ASSIGN(is_strict, jv::json_bool_or_false(v, "strict"));
  strict = is_strict;
  const Json* target = v.find("target");
  if (!into) {
    if (is_strict) return internal(fmt::format("PL/pgSQL {} is STRICT without INTO", subject));
    if (target != nullptr) return internal(fmt::format("PL/pgSQL {} has a target but INTO is false", subject));
    return std::optional<IntoTarget>();
  }
  if (target == nullptr) return internal(fmt::format("PL/pgSQL {} has INTO but no target", subject));
  PLPGSQL_TRY_ASSIGN(lowered, lower_into_target(*target, datums));
  return std::optional<IntoTarget>(std::move(lowered));
}

SQLResult<S> lower_execsql(const Json& v, Datums datums) {
  PLPGSQL_TRY_ASSIGN(sqlstmt, jv::require(v, "sqlstmt"));
  PLPGSQL_TRY_ASSIGN(statement, lower_full_statement(*sqlstmt));
  bool strict = false;
  PLPGSQL_TRY_ASSIGN(target, lower_into_clause(v, datums, "SQL statement", strict));
  return S{S::ExecSql{std::move(statement), std::move(target), strict}};
}

SQLResult<S> lower_dynexecute(const Json& v, Datums datums) {
  PLPGSQL_TRY_ASSIGN(query_node, jv::require(v, "query"));
  PLPGSQL_TRY_ASSIGN(query, lower_expr(*query_node));
  bool strict = false;
  PLPGSQL_TRY_ASSIGN(target, lower_into_clause(v, datums, "EXECUTE", strict));
  PLPGSQL_TRY_ASSIGN(params, lower_expr_list(v.find("params")));
  return S{S::DynExecute{std::move(query), std::move(target), strict, std::move(params)}};
}

SQLResult<S> lower_perform(const Json& v) {
  PLPGSQL_TRY_ASSIGN(expr, jv::require(v, "expr"));
  PLPGSQL_TRY_ASSIGN(statement, lower_full_statement(*expr));
  return S{S::Perform{std::move(statement)}};
}

SQLResult<S> lower_call(const Json& v, Datums datums) {
  PLPGSQL_TRY_ASSIGN(expr, jv::require(v, "expr"));
  PLPGSQL_TRY_ASSIGN(statement, lower_full_statement(*expr));
  std::optional<IntoTarget> target;
  if (const Json* node = v.find("target")) {
    PLPGSQL_TRY_ASSIGN(lowered, lower_into_target(*node, datums));
    target = std::move(lowered);
  }
  return S{S::ExecSql{std::move(statement), std::move(target), false}};
}

SQLResult<S> lower_getdiag(const Json& v, Datums datums) {
  PLPGSQL_TRY_ASSIGN(is_stacked, jv::json_bool_or_false(v, "is_stacked"));
  if (is_stacked) return std::unexpected(SQLError::unsupported("GET STACKED DIAGNOSTICS"));
  S::GetDiag out;
  PLPGSQL_TRY_ASSIGN(items, jv::optional_array(v, "diag_items"));
  if (items != nullptr) {
    for (const Json& item : *items) {
      PLPGSQL_TRY_ASSIGN(inner, jv::expect_tag(item, "PLpgSQL_diag_item", "diagnostics item"));
      PLPGSQL_TRY_ASSIGN(kind, jv::require_nonempty_str(*inner, "kind", "diagnostics item"));
      for (char& c : kind) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      }
      PLPGSQL_TRY_ASSIGN(target, jv::json_usize_or_zero(*inner, "target"));
      PLPGSQL_TRY(jv::validate_scalar_datum(datums, target, "diagnostics target"));
      out.items.emplace_back(std::move(kind), target);
    }
  }
  if (out.items.empty()) return internal("PL/pgSQL GET DIAGNOSTICS without items");
  return S{std::move(out)};
}

}  // namespace

SQLResult<PLpgSQLStmt> lower_stmt(const Json& node, Datums datums) {
  if (node.kind() != Json::Kind::Object) return internal("PL/pgSQL statement node is not an object");
  const auto& members = node.as_object();
  if (members.size() != 1) {
    return internal(fmt::format("PL/pgSQL statement node must contain exactly one tag, found {}", members.size()));
  }
  const std::string& tag = members.front().key;
  const Json& v = members.front().value;
  if (tag == "PLpgSQL_stmt_block") {
    PLPGSQL_TRY_ASSIGN(block, lower_block(v, datums));
    return S{S::Block{std::move(block)}};
  }
  if (tag == "PLpgSQL_stmt_assign") return lower_assign(v, datums);
  if (tag == "PLpgSQL_stmt_if") return lower_if(v, datums);
  if (tag == "PLpgSQL_stmt_case") return lower_case(v, datums);
  if (tag == "PLpgSQL_stmt_loop") return lower_loop(v, datums);
  if (tag == "PLpgSQL_stmt_while") return lower_while(v, datums);
  if (tag == "PLpgSQL_stmt_fori") return lower_fori(v, datums);
  if (tag == "PLpgSQL_stmt_fors") return lower_fors(v, datums);
  if (tag == "PLpgSQL_stmt_exit") return lower_exit(v);
  if (tag == "PLpgSQL_stmt_return") {
    PLPGSQL_TRY_ASSIGN(expr, lower_optional_expr(v, "expr"));
    return S{S::Return{std::move(expr)}};
  }
  if (tag == "PLpgSQL_stmt_return_next") {
    PLPGSQL_TRY_ASSIGN(expr, lower_optional_expr(v, "expr"));
    return S{S::ReturnNext{std::move(expr)}};
  }
  if (tag == "PLpgSQL_stmt_return_query") return lower_return_query(v);
  if (tag == "PLpgSQL_stmt_raise") return lower_raise(v);
  if (tag == "PLpgSQL_stmt_execsql") return lower_execsql(v, datums);
  if (tag == "PLpgSQL_stmt_dynexecute") return lower_dynexecute(v, datums);
  if (tag == "PLpgSQL_stmt_perform") return lower_perform(v);
  if (tag == "PLpgSQL_stmt_call") return lower_call(v, datums);
  if (tag == "PLpgSQL_stmt_getdiag") return lower_getdiag(v, datums);
  return std::unexpected(SQLError::unsupported(fmt::format("PL/pgSQL statement {}", tag)));
}

SQLResult<PLpgSQLStmtList> lower_stmt_list(const Json& node, Datums datums) {
  if (node.kind() != Json::Kind::Array) return internal("PL/pgSQL statement list is not an array");
  PLpgSQLStmtList out;
  out.reserve(node.as_array().size());
  for (const Json& element : node.as_array()) {
    PLPGSQL_TRY_ASSIGN(stmt, lower_stmt(element, datums));
    out.push_back(std::move(stmt));
  }
  return out;
}

SQLResult<PLpgSQLStmtList> lower_optional_stmt_list(const Json& object, std::string_view key, Datums datums) {
  const Json* node = object.find(key);
  if (node == nullptr) return PLpgSQLStmtList();
  return lower_stmt_list(*node, datums);
}

SQLResult<PLpgSQLBlock> lower_block(const Json& block, Datums datums) {
  PLpgSQLBlock out;
  PLPGSQL_TRY_ASSIGN(body, lower_optional_stmt_list(block, "body", datums));
  out.body = std::move(body);
  if (const Json* exceptions = block.find("exceptions")) {
    PLPGSQL_TRY_ASSIGN(e, jv::expect_tag(*exceptions, "PLpgSQL_exception_block", "exception block"));
    if (e->find("exc_list") == nullptr) return internal("PL/pgSQL exception block without an arm list");
    PLPGSQL_TRY_ASSIGN(arms, jv::optional_array(*e, "exc_list"));
    if (arms->empty()) return internal("PL/pgSQL exception block without arms");
    for (const Json& arm : *arms) {
      PLPGSQL_TRY_ASSIGN(a, jv::expect_tag(arm, "PLpgSQL_exception", "exception arm"));
      PLpgSQLExceptionArm lowered;
      PLPGSQL_TRY_ASSIGN(conditions, jv::optional_array(*a, "conditions"));
      if (conditions != nullptr) {
        for (const Json& condition : *conditions) {
          PLPGSQL_TRY_ASSIGN(c, jv::expect_tag(condition, "PLpgSQL_condition", "exception condition"));
          PLPGSQL_TRY_ASSIGN(condname, jv::json_optional_str(*c, "condname"));
          PLPGSQL_TRY_ASSIGN(sqlstate, jv::json_optional_str(*c, "sqlstate"));
          const bool has_name = condname && !condname->empty();
          const bool has_code = sqlstate && !sqlstate->empty();
          if (has_name == has_code) {
            return internal(
                "PL/pgSQL exception condition must have exactly one non-empty condition name or SQLSTATE");
          }
          PLPGSQL_TRY_ASSIGN(normalized, parsing::normalize_condition(has_name ? *condname : *sqlstate, true));
          lowered.conditions.push_back(std::move(normalized));
        }
      }
      if (lowered.conditions.empty()) return internal("PL/pgSQL exception arm without conditions");
      PLPGSQL_TRY_ASSIGN(action, lower_optional_stmt_list(*a, "action", datums));
      lowered.action = std::move(action);
      out.exceptions.push_back(std::move(lowered));
    }
  }
  PLPGSQL_TRY_ASSIGN(label, jv::json_optional_str(block, "label"));
  out.label = std::move(label);
  return out;
}

std::optional<DatumNo> find_var_datum(Datums datums, std::string_view name, std::optional<std::int64_t> lineno) {
  if (lineno) {
    for (DatumNo i = 0; i < datums.size(); ++i) {
      const auto* var = std::get_if<PLpgSQLDatum::Var>(&datums[i].node);
      if (var != nullptr && var->refname == name && var->lineno == lineno) return i;
    }
  }
  std::optional<DatumNo> last;
  for (DatumNo i = 0; i < datums.size(); ++i) {
    const auto* var = std::get_if<PLpgSQLDatum::Var>(&datums[i].node);
    if (var != nullptr && var->refname == name) last = i;
  }
  return last;
}

SQLResult<IntoTarget> lower_into_target(const Json& node, Datums datums) {
  if (node.kind() != Json::Kind::Object) return internal("PL/pgSQL INTO target node is not an object");
  const auto& members = node.as_object();
  if (members.size() != 1) {
    return internal(fmt::format("PL/pgSQL INTO target node must contain exactly one tag, found {}", members.size()));
  }
  const std::string& tag = members.front().key;
  const Json& inner = members.front().value;
  if (tag == "PLpgSQL_rec") {
    PLPGSQL_TRY_ASSIGN(dno, jv::json_usize_or_zero(inner, "dno"));
    if (dno >= datums.size()) {
      return internal(fmt::format("PL/pgSQL INTO record target references missing datum {}", dno));
    }
    if (!std::holds_alternative<PLpgSQLDatum::Rec>(datums[dno].node)) {
      return internal(fmt::format("PL/pgSQL INTO record target datum {} is not a record", dno));
    }
    return IntoTarget{IntoTarget::Record{dno}};
  }
  if (tag == "PLpgSQL_row") {
    PLPGSQL_TRY_ASSIGN(fields, parsing::lower_row_fields(inner));
    if (fields.empty()) return internal("PL/pgSQL INTO row target has no fields");
    for (const PLpgSQLRowField& field : fields) {
      PLPGSQL_TRY(jv::validate_assignable_datum(datums, field.varno, "INTO row target"));
    }
    return IntoTarget{IntoTarget::Row{std::move(fields)}};
  }
  return std::unexpected(SQLError::unsupported(fmt::format("PL/pgSQL INTO target {}", tag)));
}

}  // namespace zoq_sql::plpgsql::lowering_statement
