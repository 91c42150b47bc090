#include "compiler/stmt_admin.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "compiler/dispatch.h"
#include "compiler/names.h"
#include "compiler/node_debug.h"
#include "compiler/stmt_common.h"

namespace zoq_sql::compiler::administrative {

using namespace stmt;  // NOLINT(google-build-using-namespace): the shared readers
using ast::Statement;

namespace {

SQLResult<std::string> set_argument_text(const PgQuery__Node* arg) {
  if (is_empty_node(arg)) return internal("SET contains an empty argument");
  switch (arg->node_case) {
    case PG_QUERY__NODE__NODE_A_CONST: {
      const PgQuery__AConst& c = *arg->a_const;
      switch (c.val_case) {
        case PG_QUERY__A__CONST__VAL_IVAL: return fmt::format("{}", c.ival->ival);
        case PG_QUERY__A__CONST__VAL_FVAL: return std::string(text_of(c.fval->fval));
        case PG_QUERY__A__CONST__VAL_BOOLVAL: return std::string(c.boolval->boolval ? "true" : "false");
        case PG_QUERY__A__CONST__VAL_SVAL: return std::string(text_of(c.sval->sval));
        case PG_QUERY__A__CONST__VAL_BSVAL:
          return unsupported(fmt::format("SET argument {} is not supported", parse::message_debug(&c.bsval->base)));
        default:
          if (c.isnull) return std::string("NULL");
          return unsupported(fmt::format("SET argument {} is not supported", parse::message_debug(&c.base)));
      }
    }
    case PG_QUERY__NODE__NODE_STRING: return std::string(text_of(arg->string->sval));
    case PG_QUERY__NODE__NODE_TYPE_CAST: {
      const PgQuery__Node* operand = arg->type_cast->arg;
      if (is_empty_node(operand) || operand->node_case != PG_QUERY__NODE__NODE_A_CONST) {
        return unsupported("SET type-cast argument must contain a literal");
      }
      const PgQuery__AConst& c = *operand->a_const;
      if (c.val_case != PG_QUERY__A__CONST__VAL_SVAL) {
        return unsupported("SET type-cast argument must contain a string literal");
      }
      return std::string(text_of(c.sval->sval));
    }
    default: return unsupported(fmt::format("SET argument {} is not supported", parse::node_debug(arg)));
  }
}

}  // namespace

SQLResult<Statement::SetVariable> compile_variable_set(const PgQuery__VariableSetStmt& node) {
  const std::string name(text_of(node.name));
  const bool search_path = ascii_lower(name) == "search_path";
  std::vector<std::string> values;
  values.reserve(node.n_args);
  for (const PgQuery__Node* arg : nodes(node.args, node.n_args)) {
    auto text = set_argument_text(arg);
    if (!text) return std::unexpected(std::move(text.error()));
    values.push_back(search_path ? names::render_relation_component(*text) : std::move(*text));
  }
  return Statement::SetVariable{name, fmt::format("{}", fmt::join(values, ","))};
}

SQLResult<bool> compile_explain_bool_option(const PgQuery__Node* value, std::string_view option) {
  auto refuse = [&] { return mismatch(fmt::format("EXPLAIN {} expects a boolean value", option)); };
  if (is_empty_node(value)) return true;
  switch (value->node_case) {
    case PG_QUERY__NODE__NODE_INTEGER: return value->integer->ival != 0;
    case PG_QUERY__NODE__NODE_BOOLEAN: return static_cast<bool>(value->boolean->boolval);
    case PG_QUERY__NODE__NODE_STRING: {
      const std::string text = ascii_lower(text_of(value->string->sval));
      if (text == "1" || text == "on" || text == "yes" || text == "true") return true;
      if (text == "0" || text == "no" || text == "off" || text == "false") return false;
      return refuse();
    }
    default: return refuse();
  }
}

SQLResult<Statement::Explain> compile_explain(const PgQuery__ExplainStmt& node) {
  if (node.query == nullptr) return internal("EXPLAIN without body");
  Statement::Explain out;
  for (const PgQuery__Node* item : nodes(node.options, node.n_options)) {
    if (is_empty_node(item) || item->node_case != PG_QUERY__NODE__NODE_DEF_ELEM) {
      return internal("EXPLAIN contains a malformed option");
    }
    const PgQuery__DefElem& option = *item->def_elem;
    const std::string key = ascii_lower(text_of(option.defname));
    if (key == "format") {
      if (is_empty_node(option.arg) || option.arg->node_case != PG_QUERY__NODE__NODE_STRING) {
        return mismatch("EXPLAIN FORMAT expects a format name");
      }
      out.format = std::string(text_of(option.arg->string->sval));
    } else if (key == "analyze") {
      auto v = compile_explain_bool_option(option.arg, "ANALYZE");
      if (!v) return std::unexpected(std::move(v.error()));
      out.analyze = *v;
    } else if (key == "verbose") {
      auto v = compile_explain_bool_option(option.arg, "VERBOSE");
      if (!v) return std::unexpected(std::move(v.error()));
      out.verbose = *v;
    } else {
      return unsupported(fmt::format("EXPLAIN option `{}` is not supported", key));
    }
  }
  auto body = dispatch::compile_stmt(*node.query);
  if (!body) return std::unexpected(std::move(body.error()));
  out.body = ast::Box<Statement>(std::move(*body));
  return out;
}

SQLResult<Statement::Analyze> compile_analyze(const PgQuery__VacuumStmt& node) {
  if (node.is_vacuumcmd) return unsupported("VACUUM is not implemented; VACUUM must not be treated as ANALYZE");
  if (node.n_options != 0) return unsupported("ANALYZE options are not implemented");
  if (node.n_rels == 0) return Statement::Analyze{};
  if (node.n_rels > 1) return unsupported("ANALYZE of multiple tables is not implemented");
  const PgQuery__Node* rel = node.rels[0];
  if (is_empty_node(rel) || rel->node_case != PG_QUERY__NODE__NODE_VACUUM_RELATION) {
    return internal("ANALYZE contains a malformed relation");
  }
  const PgQuery__VacuumRelation& v = *rel->vacuum_relation;
  if (v.oid != 0) return unsupported("OID-targeted ANALYZE is not implemented");
  if (v.n_va_cols != 0) return unsupported("ANALYZE column lists are not implemented");
  if (v.relation == nullptr) return internal("ANALYZE relation is missing its table name");
  if (!text_of(v.relation->catalogname).empty()) return unsupported("cross-database ANALYZE is not implemented");
  if (text_of(v.relation->relname).empty()) return internal("ANALYZE relation has an empty table name");
  return Statement::Analyze{names::range_var_name(*v.relation)};
}

SQLResult<Statement::Truncate> compile_truncate(const PgQuery__TruncateStmt& node) {
  Statement::Truncate out;
  out.tables.reserve(node.n_relations);
  for (const PgQuery__Node* rel : nodes(node.relations, node.n_relations)) {
    if (is_empty_node(rel) || rel->node_case != PG_QUERY__NODE__NODE_RANGE_VAR) {
      return internal("TRUNCATE contains a malformed table target");
    }
    out.tables.push_back(names::range_var_name(*rel->range_var));
  }
  if (out.tables.empty()) return internal("TRUNCATE without a table");
  out.cascade = node.behavior == PG_QUERY__DROP_BEHAVIOR__DROP_CASCADE;
  return out;
}

SQLResult<ast::TransactionStmt> compile_transaction(const PgQuery__TransactionStmt& node) {
  using T = ast::TransactionStmt;
  const std::string name(text_of(node.savepoint_name));
  switch (node.kind) {
    case PG_QUERY__TRANSACTION_STMT_KIND__TRANS_STMT_BEGIN:
    case PG_QUERY__TRANSACTION_STMT_KIND__TRANS_STMT_START: return T(T::Begin{});
    case PG_QUERY__TRANSACTION_STMT_KIND__TRANS_STMT_COMMIT: return T(T::Commit{});
    case PG_QUERY__TRANSACTION_STMT_KIND__TRANS_STMT_ROLLBACK: return T(T::Rollback{});
    case PG_QUERY__TRANSACTION_STMT_KIND__TRANS_STMT_SAVEPOINT: return T(T::Savepoint{name});
    case PG_QUERY__TRANSACTION_STMT_KIND__TRANS_STMT_RELEASE: return T(T::ReleaseSavepoint{name});
    case PG_QUERY__TRANSACTION_STMT_KIND__TRANS_STMT_ROLLBACK_TO: return T(T::RollbackToSavepoint{name});
    default:
      return unsupported(fmt::format("transaction kind {}",
                                     enum_variant_name(pg_query__transaction_stmt_kind__descriptor, node.kind)));
  }
}

}  // namespace zoq_sql::compiler::administrative
