#include "compiler/dispatch.h"

#include <cstddef>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "compiler/parse_tree.h"
#include "compiler/statements.h"
#include "compiler/tree/expression_core.h"
#include "compiler/tree/select.h"
#include "compiler/tree/string_node.h"
#include "compiler/tree/values_rows.h"

namespace zoq_sql::compiler::dispatch {

namespace {

using ast::Statement;
using error::SQLError;
using error::SQLResult;
namespace st = statements;

SQLResult<Statement> compile_values(const PgQuery__SelectStmt& select) {
  auto refused = tree::refuse_values_clauses(select);
  if (!refused) return std::unexpected(std::move(refused.error()));
  auto rows = tree::compile_values_rows(select, "VALUES contains a malformed row");
  if (!rows) return std::unexpected(std::move(rows.error()));
  return Statement(Statement::Values{std::move(*rows)});
}

SQLResult<Statement> compile_select_statement(const PgQuery__SelectStmt& select) {
  // A bare VALUES list is a statement of its own; VALUES with a target list cannot be written,
  // and set operations carry their VALUES operands in larg/rarg.
  if (select.n_target_list == 0 && select.n_values_lists != 0) return compile_values(select);
  auto block = tree::select::compile_select(select);
  if (!block) return std::unexpected(std::move(block.error()));
  return Statement(ast::Box<ast::SelectStmt>(std::move(*block)));
}

SQLResult<Statement> compile_discard(const PgQuery__DiscardStmt& discard) {
  switch (discard.target) {
    case PG_QUERY__DISCARD_MODE__DISCARD_ALL:
      return Statement(Statement::Discard{ast::DiscardTarget::All});
    case PG_QUERY__DISCARD_MODE__DISCARD_PLANS:
      return Statement(Statement::Discard{ast::DiscardTarget::Plans});
    case PG_QUERY__DISCARD_MODE__DISCARD_SEQUENCES:
      return Statement(Statement::Discard{ast::DiscardTarget::Sequences});
    case PG_QUERY__DISCARD_MODE__DISCARD_TEMP:
      return Statement(Statement::Discard{ast::DiscardTarget::Temp});
    default:
      return std::unexpected(
          SQLError::internal(fmt::format("unknown DISCARD target {}", static_cast<int>(discard.target))));
  }
}

SQLResult<Statement> compile_deallocate(const PgQuery__DeallocateStmt& deallocate) {
  Statement::Deallocate out;
  if (deallocate.name != nullptr && deallocate.name[0] != '\0') out.name = std::string(deallocate.name);
  return Statement(std::move(out));
}

SQLResult<Statement> compile_show(const PgQuery__VariableShowStmt& show) {
  return Statement(Statement::ShowVariable{show.name != nullptr ? std::string(show.name) : std::string()});
}

// protobuf-c leaves a message pointer null only for a tree it could not have decoded; treat
// that shape as a node of the kind with nothing in it would be wrong, so it is refused.
template <class T, class F>
SQLResult<Statement> with_payload(const T* payload, F&& compile) {
  if (payload == nullptr) return std::unexpected(SQLError::internal("statement node without payload"));
  return compile(*payload);
}

}  // namespace

SQLResult<Statement> compile_stmt(const PgQuery__Node& node) {
  auto call = [](const auto* payload, auto fn) { return with_payload(payload, fn); };
  switch (node.node_case) {
    case PG_QUERY__NODE__NODE__NOT_SET:
      return std::unexpected(SQLError::unsupported("empty statement"));
    case PG_QUERY__NODE__NODE_INSERT_STMT:
      return call(node.insert_stmt, st::compile_insert);
    case PG_QUERY__NODE__NODE_UPDATE_STMT:
      return call(node.update_stmt, st::compile_update);
    case PG_QUERY__NODE__NODE_DELETE_STMT:
      return call(node.delete_stmt, st::compile_delete);
    case PG_QUERY__NODE__NODE_MERGE_STMT:
      return call(node.merge_stmt, st::compile_merge);
    case PG_QUERY__NODE__NODE_SELECT_STMT:
      return call(node.select_stmt, compile_select_statement);
    case PG_QUERY__NODE__NODE_CREATE_STMT:
      return call(node.create_stmt, st::compile_create_table);
    case PG_QUERY__NODE__NODE_INDEX_STMT:
      return call(node.index_stmt, st::compile_create_index);
    case PG_QUERY__NODE__NODE_CREATE_SEQ_STMT:
      return call(node.create_seq_stmt, st::compile_create_sequence);
    case PG_QUERY__NODE__NODE_ALTER_SEQ_STMT:
      return call(node.alter_seq_stmt, st::compile_alter_sequence);
    case PG_QUERY__NODE__NODE_DROP_STMT:
      return call(node.drop_stmt, st::compile_drop);
    case PG_QUERY__NODE__NODE_ALTER_TABLE_STMT:
      return call(node.alter_table_stmt, st::compile_alter_table);
    case PG_QUERY__NODE__NODE_RENAME_STMT:
      return call(node.rename_stmt, st::compile_rename);
    case PG_QUERY__NODE__NODE_VIEW_STMT:
      return call(node.view_stmt, st::compile_create_view);
    case PG_QUERY__NODE__NODE_CREATE_SCHEMA_STMT:
      return call(node.create_schema_stmt, st::compile_create_schema);
    case PG_QUERY__NODE__NODE_CREATE_TABLE_AS_STMT:
      return call(node.create_table_as_stmt, st::compile_create_table_as);
    case PG_QUERY__NODE__NODE_CREATE_FOREIGN_SERVER_STMT:
      return call(node.create_foreign_server_stmt, st::compile_create_foreign_server);
    case PG_QUERY__NODE__NODE_CREATE_FOREIGN_TABLE_STMT:
      return call(node.create_foreign_table_stmt, st::compile_create_foreign_table);
    case PG_QUERY__NODE__NODE_PREPARE_STMT:
      return call(node.prepare_stmt, st::compile_prepare);
    case PG_QUERY__NODE__NODE_EXECUTE_STMT:
      return call(node.execute_stmt, st::compile_execute);
    case PG_QUERY__NODE__NODE_DEALLOCATE_STMT:
      return call(node.deallocate_stmt, compile_deallocate);
    case PG_QUERY__NODE__NODE_VARIABLE_SET_STMT:
      return call(node.variable_set_stmt, st::compile_variable_set);
    case PG_QUERY__NODE__NODE_VARIABLE_SHOW_STMT:
      return call(node.variable_show_stmt, compile_show);
    case PG_QUERY__NODE__NODE_DISCARD_STMT:
      return call(node.discard_stmt, compile_discard);
    case PG_QUERY__NODE__NODE_EXPLAIN_STMT:
      return call(node.explain_stmt, st::compile_explain);
    case PG_QUERY__NODE__NODE_VACUUM_STMT:
      return call(node.vacuum_stmt, st::compile_vacuum);
    case PG_QUERY__NODE__NODE_TRUNCATE_STMT:
      return call(node.truncate_stmt, st::compile_truncate);
    case PG_QUERY__NODE__NODE_TRANSACTION_STMT:
      return call(node.transaction_stmt, st::compile_transaction);
    case PG_QUERY__NODE__NODE_CREATE_FUNCTION_STMT:
      return call(node.create_function_stmt, st::compile_create_function);
    case PG_QUERY__NODE__NODE_DO_STMT:
      return call(node.do_stmt, st::compile_do);
    case PG_QUERY__NODE__NODE_CALL_STMT:
      return call(node.call_stmt, st::compile_call);
    default:
      return std::unexpected(SQLError::unsupported("unknown statement"));
  }
}

SQLResult<std::vector<Statement>> compile(std::string_view sql) {
  auto parsed = parse::parse_sql(sql);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  std::vector<Statement> out;
  out.reserve(parsed->size());
  auto raw = parsed->statements();
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const PgQuery__RawStmt* stmt = raw[i];
    if (stmt == nullptr || stmt->stmt == nullptr) {
      return std::unexpected(SQLError::internal("parser returned an empty statement"));
    }
    auto compiled = compile_stmt(*stmt->stmt);
    if (!compiled) return std::unexpected(std::move(compiled.error()));
    out.push_back(std::move(*compiled));
    parsed->release_statement(i);
  }
  return out;
}

}  // namespace zoq_sql::compiler::dispatch
