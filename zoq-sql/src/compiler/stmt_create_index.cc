// CREATE INDEX: every index kind of the engine is made through this one statement; the access
// method and the WITH options travel as text for the executor to interpret.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "compiler/names.h"
#include "compiler/node_debug.h"
#include "compiler/stmt_common.h"
#include "compiler/stmt_ddl.h"
#include "compiler/tree/string_node.h"

namespace zoq_sql::compiler::tree::ddl {

using namespace stmt;  // NOLINT(google-build-using-namespace): the shared readers

namespace {

SQLResult<std::string> option_value(std::string_view key, const PgQuery__Node* arg) {
  if (is_empty_node(arg)) return internal(fmt::format("CREATE INDEX option `{}` has no value", key));
  switch (arg->node_case) {
    case PG_QUERY__NODE__NODE_INTEGER: return fmt::format("{}", arg->integer->ival);
    case PG_QUERY__NODE__NODE_FLOAT: return std::string(text_of(arg->float_->fval));
    case PG_QUERY__NODE__NODE_STRING: return std::string(text_of(arg->string->sval));
    case PG_QUERY__NODE__NODE_TYPE_NAME: {
      auto parts = extract_strings(nodes(arg->type_name->names, arg->type_name->n_names));
      if (!parts) return std::unexpected(std::move(parts.error()));
      return fmt::format("{}", fmt::join(*parts, "."));
    }
    default:
      return unsupported(fmt::format("CREATE INDEX option `{}` value {}", key, parse::node_debug(arg)));
  }
}

}  // namespace

SQLResult<ast::CreateIndex> compile_create_index(const PgQuery__IndexStmt& node) {
  ast::CreateIndex out;
  if (node.relation == nullptr) return internal("CREATE INDEX without table");
  out.table = names::range_var_name(*node.relation);
  // The record has no uniqueness flag; an index built without it would let duplicates in
  // that the statement promised to keep out.
  if (node.unique) return unsupported("CREATE UNIQUE INDEX is not supported");
  out.access_method = std::string(text_of(node.access_method));

  out.columns.reserve(node.n_index_params);
  for (const PgQuery__Node* param : nodes(node.index_params, node.n_index_params)) {
    if (is_empty_node(param)) return internal("CREATE INDEX contains an empty key");
    if (param->node_case != PG_QUERY__NODE__NODE_INDEX_ELEM) {
      return internal(fmt::format("CREATE INDEX expected IndexElem, got {}", parse::node_debug(param)));
    }
    if (text_of(param->index_elem->name).empty()) return unsupported("expression indexes are not supported");
    out.columns.emplace_back(text_of(param->index_elem->name));
  }

  if (!text_of(node.idxname).empty()) out.name = std::string(text_of(node.idxname));

  out.options.reserve(node.n_options);
  for (const PgQuery__Node* option : nodes(node.options, node.n_options)) {
    if (is_empty_node(option)) return internal("CREATE INDEX contains an empty option");
    if (option->node_case != PG_QUERY__NODE__NODE_DEF_ELEM) {
      return internal(fmt::format("CREATE INDEX expected DefElem option, got {}", parse::node_debug(option)));
    }
    const std::string key(text_of(option->def_elem->defname));
    auto value = option_value(key, option->def_elem->arg);
    if (!value) return std::unexpected(std::move(value.error()));
    out.options.emplace_back(key, std::move(*value));
  }

  out.if_not_exists = node.if_not_exists;
  return out;
}

}  // namespace zoq_sql::compiler::tree::ddl
