#include "compiler/stmt_relations.h"

#include <fmt/format.h>

#include "compiler/dispatch.h"
#include "compiler/names.h"
#include "compiler/node_debug.h"
#include "compiler/stmt_common.h"
#include "compiler/stmt_ddl.h"
#include "compiler/tree/expression_core.h"
#include "compiler/tree/select.h"

namespace zoq_sql::compiler::relations {

using namespace stmt;  // NOLINT(google-build-using-namespace): the shared readers
using ast::Statement;

namespace {

// The query of CREATE VIEW and CREATE TABLE AS: it must be a SELECT.
SQLResult<ast::Box<ast::SelectStmt>> compile_body(const PgQuery__Node* query, std::string_view statement) {
  if (query == nullptr) return internal(fmt::format("{} without body", statement));
  if (query->node_case == PG_QUERY__NODE__NODE__NOT_SET) return internal(fmt::format("{} body empty", statement));
  if (query->node_case != PG_QUERY__NODE__NODE_SELECT_STMT) {
    return unsupported(fmt::format("{} body must be SELECT, got {}", statement, parse::node_debug(query)));
  }
  auto select = tree::select::compile_select(*query->select_stmt);
  if (!select) return std::unexpected(std::move(select.error()));
  return ast::Box<ast::SelectStmt>(std::move(*select));
}

}  // namespace

SQLResult<std::vector<ast::TextPair>> collect_def_elem_options(std::span<PgQuery__Node* const> options) {
  std::vector<ast::TextPair> out;
  out.reserve(options.size());
  for (const PgQuery__Node* item : options) {
    if (is_empty_node(item) || item->node_case != PG_QUERY__NODE__NODE_DEF_ELEM) {
      return internal("malformed option node");
    }
    const PgQuery__DefElem& option = *item->def_elem;
    std::string key(text_of(option.defname));
    const PgQuery__Node* arg = option.arg;
    std::string value;
    switch (is_empty_node(arg) ? PG_QUERY__NODE__NODE__NOT_SET : arg->node_case) {
      case PG_QUERY__NODE__NODE_INTEGER: value = fmt::format("{}", arg->integer->ival); break;
      case PG_QUERY__NODE__NODE_FLOAT: value = std::string(text_of(arg->float_->fval)); break;
      case PG_QUERY__NODE__NODE_BOOLEAN: value = arg->boolean->boolval ? "true" : "false"; break;
      case PG_QUERY__NODE__NODE_STRING: value = std::string(text_of(arg->string->sval)); break;
      default:
        return mismatch(fmt::format("option `{}` expects a scalar value, got {}", key, optional_node_debug(arg)));
    }
    out.emplace_back(std::move(key), std::move(value));
  }
  return out;
}

SQLResult<Statement::CreateView> compile_create_view(const PgQuery__ViewStmt& node) {
  constexpr std::string_view kStatement = "CREATE VIEW";
  if (node.view == nullptr) return internal("CREATE VIEW without name");
  if (auto ok = names::validate_durable_create_relation(*node.view, kStatement); !ok) {
    return std::unexpected(std::move(ok.error()));
  }
  if (node.n_aliases != 0) return unsupported("CREATE VIEW column aliases are not supported");
  if (node.n_options != 0) return unsupported("CREATE VIEW options are not supported");
  if (node.with_check_option == PG_QUERY__VIEW_CHECK_OPTION__LOCAL_CHECK_OPTION ||
      node.with_check_option == PG_QUERY__VIEW_CHECK_OPTION__CASCADED_CHECK_OPTION) {
    return unsupported("CREATE VIEW WITH CHECK OPTION is not supported");
  }
  Statement::CreateView out;
  out.name = names::range_var_name(*node.view);
  auto body = compile_body(node.query, kStatement);
  if (!body) return std::unexpected(std::move(body.error()));
  out.body = std::move(*body);
  out.or_replace = node.replace;
  return out;
}

SQLResult<Statement::CreateSchema> compile_create_schema(const PgQuery__CreateSchemaStmt& node) {
  if (node.authrole != nullptr) return unsupported("CREATE SCHEMA AUTHORIZATION is not supported");
  if (node.n_schema_elts != 0) return unsupported("CREATE SCHEMA containing schema elements is not supported");
  if (text_of(node.schemaname).empty()) return internal("CREATE SCHEMA without name");
  return Statement::CreateSchema{std::string(text_of(node.schemaname)), static_cast<bool>(node.if_not_exists)};
}

SQLResult<Statement::CreateTableAs> compile_create_table_as(const PgQuery__CreateTableAsStmt& node) {
  constexpr std::string_view kStatement = "CREATE TABLE AS";
  if (node.objtype == PG_QUERY__OBJECT_TYPE__OBJECT_MATVIEW) {
    return unsupported("CREATE MATERIALIZED VIEW is not supported");
  }
  if (node.objtype != PG_QUERY__OBJECT_TYPE__OBJECT_TABLE) {
    return unsupported(fmt::format("CREATE TABLE AS object type {} is not supported",
                                   enum_variant_name(pg_query__object_type__descriptor, node.objtype)));
  }
  if (node.is_select_into) return unsupported("SELECT INTO is not supported");
  if (node.into == nullptr) return internal("CREATE TABLE AS without target");
  const PgQuery__IntoClause& into = *node.into;
  if (into.rel == nullptr) return internal("CREATE TABLE AS target has no name");
  if (auto ok = names::validate_durable_create_relation(*into.rel, kStatement); !ok) {
    return std::unexpected(std::move(ok.error()));
  }
  if (into.n_col_names != 0) return unsupported("CREATE TABLE AS column-name lists are not supported");
  if (!text_of(into.access_method).empty()) return unsupported("CREATE TABLE AS USING access methods are not supported");
  if (into.n_options != 0) return unsupported("CREATE TABLE AS storage options are not supported");
  switch (into.on_commit) {
    case PG_QUERY__ON_COMMIT_ACTION__ONCOMMIT_PRESERVE_ROWS:
    case PG_QUERY__ON_COMMIT_ACTION__ONCOMMIT_DELETE_ROWS:
    case PG_QUERY__ON_COMMIT_ACTION__ONCOMMIT_DROP: return unsupported("CREATE TABLE AS ON COMMIT is not supported");
    default: break;
  }
  if (!text_of(into.table_space_name).empty()) return unsupported("CREATE TABLE AS TABLESPACE is not supported");
  if (into.view_query != nullptr) return unsupported("CREATE TABLE AS view-query payloads are not supported");
  if (into.skip_data) return unsupported("CREATE TABLE AS WITH NO DATA is not supported");

  Statement::CreateTableAs out;
  out.name = names::range_var_name(*into.rel);
  auto body = compile_body(node.query, kStatement);
  if (!body) return std::unexpected(std::move(body.error()));
  out.body = std::move(*body);
  out.if_not_exists = node.if_not_exists;
  return out;
}

SQLResult<ast::CreateForeignServer> compile_create_foreign_server(const PgQuery__CreateForeignServerStmt& node) {
  ast::CreateForeignServer out;
  out.name = std::string(text_of(node.servername));
  out.fdw_type = std::string(text_of(node.fdwname));
  auto options = collect_def_elem_options(nodes(node.options, node.n_options));
  if (!options) return std::unexpected(std::move(options.error()));
  out.options = std::move(*options);
  out.if_not_exists = node.if_not_exists;
  return out;
}

SQLResult<ast::CreateForeignTable> compile_create_foreign_table(const PgQuery__CreateForeignTableStmt& node) {
  if (node.base_stmt == nullptr) return internal("CREATE FOREIGN TABLE without base");
  const PgQuery__CreateStmt& base = *node.base_stmt;
  if (auto ok = names::validate_create_table_envelope(base, "CREATE FOREIGN TABLE"); !ok) {
    return std::unexpected(std::move(ok.error()));
  }
  if (base.relation == nullptr) return internal("CREATE FOREIGN TABLE without name");
  ast::CreateForeignTable out;
  out.name = names::range_var_name(*base.relation);
  out.columns.reserve(base.n_table_elts);
  for (const PgQuery__Node* element : nodes(base.table_elts, base.n_table_elts)) {
    if (is_empty_node(element) || element->node_case != PG_QUERY__NODE__NODE_COLUMN_DEF) {
      return unsupported("CREATE FOREIGN TABLE supports column definitions only");
    }
    auto column = tree::ddl::compile_column_def(*element->column_def);
    if (!column) return std::unexpected(std::move(column.error()));
    out.columns.push_back(std::move(*column));
  }
  out.server_name = std::string(text_of(node.servername));
  auto options = collect_def_elem_options(nodes(node.options, node.n_options));
  if (!options) return std::unexpected(std::move(options.error()));
  out.options = std::move(*options);
  out.if_not_exists = base.if_not_exists;
  return out;
}

SQLResult<Statement::Prepare> compile_prepare(const PgQuery__PrepareStmt& node) {
  Statement::Prepare out;
  out.name = std::string(text_of(node.name));
  if (node.query == nullptr) return internal("PREPARE without body");
  auto body = dispatch::compile_stmt(*node.query);
  if (!body) return std::unexpected(std::move(body.error()));
  out.body = ast::Box<Statement>(std::move(*body));
  return out;
}

SQLResult<Statement::Execute> compile_execute(const PgQuery__ExecuteStmt& node) {
  Statement::Execute out;
  out.name = std::string(text_of(node.name));
  out.params.reserve(node.n_params);
  for (const PgQuery__Node* param : nodes(node.params, node.n_params)) {
    auto e = tree::compile_expr(param);
    if (!e) return std::unexpected(std::move(e.error()));
    out.params.push_back(std::move(*e));
  }
  return out;
}

}  // namespace zoq_sql::compiler::relations
