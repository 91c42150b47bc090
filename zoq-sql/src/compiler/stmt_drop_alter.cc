// DROP, ALTER TABLE and RENAME. The record of ALTER TABLE carries exactly one action, so a
// statement with several subcommands is refused rather than cut down to its first.
#include "compiler/stmt_drop_alter.h"

#include <set>

#include <fmt/format.h>

#include "compiler/names.h"
#include "compiler/node_debug.h"
#include "compiler/stmt_routines.h"
#include "compiler/stmt_common.h"
#include "compiler/stmt_ddl.h"
#include "compiler/tree/expression_core.h"
#include "compiler/tree/string_node.h"
#include "compiler/type_names.h"

namespace zoq_sql::compiler::drop_alter {

using namespace stmt;  // NOLINT(google-build-using-namespace): the shared readers
using ast::AlterTableAction;

namespace {

std::string object_type_name(PgQuery__ObjectType type) {
  return enum_variant_name(pg_query__object_type__descriptor, type);
}

SQLResult<std::string> drop_target_name(const PgQuery__Node* object, ast::DropKind kind) {
  if (is_empty_node(object)) return internal("DROP contains an empty target");
  if (object->node_case == PG_QUERY__NODE__NODE_STRING) return std::string(text_of(object->string->sval));
  if (object->node_case != PG_QUERY__NODE__NODE_LIST) {
    return unsupported(fmt::format("DROP object node {} not supported", parse::node_debug(object)));
  }
  auto parts = tree::extract_strings(nodes(object->list->items, object->list->n_items));
  if (!parts) return std::unexpected(std::move(parts.error()));
  if (parts->empty()) return internal("DROP target has no name");
  // An index is looked up by its bare name.
  if (kind == ast::DropKind::Index) return std::move(parts->back());
  if (parts->size() > 2) return unsupported("cross-database DROP targets are not supported");
  std::string out = names::render_relation_component((*parts)[0]);
  if (parts->size() == 2) {
    out += '.';
    out += names::render_relation_component((*parts)[1]);
  }
  return out;
}

SQLResult<AlterTableAction> compile_add_constraint(const PgQuery__AlterTableCmd& cmd) {
  if (is_empty_node(cmd.def)) return internal("ADD CONSTRAINT without Constraint");
  if (cmd.def->node_case != PG_QUERY__NODE__NODE_CONSTRAINT) {
    return internal(fmt::format("ADD CONSTRAINT expected Constraint, got {}", parse::node_debug(cmd.def)));
  }
  const PgQuery__Constraint& c = *cmd.def->constraint;
  ast::TableKeyConstraint key;
  switch (c.contype) {
    case PG_QUERY__CONSTR_TYPE__CONSTR_PRIMARY: key.kind = ast::TableKeyConstraintKind::PrimaryKey; break;
    case PG_QUERY__CONSTR_TYPE__CONSTR_UNIQUE: key.kind = ast::TableKeyConstraintKind::Unique; break;
    default:
      return unsupported(fmt::format("ALTER TABLE ADD CONSTRAINT {} is not supported",
                                     enum_variant_name(pg_query__constr_type__descriptor, c.contype)));
  }
  auto columns = tree::extract_strings(nodes(c.keys, c.n_keys));
  if (!columns) return std::unexpected(std::move(columns.error()));
  if (columns->empty()) return mismatch("PRIMARY KEY / UNIQUE constraint must name at least one column");
  std::set<std::string_view> listed;
  for (const std::string& column : *columns) {
    if (!listed.insert(column).second) {
      return mismatch(fmt::format("PRIMARY KEY / UNIQUE constraint names column `{}` more than once", column));
    }
  }
  if (!text_of(c.conname).empty()) key.name = std::string(text_of(c.conname));
  key.columns = std::move(*columns);
  key.nulls_not_distinct = c.nulls_not_distinct;
  return AlterTableAction(AlterTableAction::AddKeyConstraint{std::move(key)});
}

SQLResult<AlterTableAction> compile_alter_column_type(const PgQuery__AlterTableCmd& cmd, const std::string& column) {
  if (is_empty_node(cmd.def)) return internal("ALTER COLUMN TYPE without type");
  if (cmd.def->node_case == PG_QUERY__NODE__NODE_TYPE_NAME) {
    auto ty = types::compile_pg_type_name(*cmd.def->type_name, column);
    if (!ty) return std::unexpected(std::move(ty.error()));
    return AlterTableAction(AlterTableAction::AlterColumnType{column, std::move(*ty)});
  }
  if (cmd.def->node_case == PG_QUERY__NODE__NODE_COLUMN_DEF) {
    auto def = tree::ddl::compile_column_def(*cmd.def->column_def);
    if (!def) return std::unexpected(std::move(def.error()));
    // The conversion expression has no place in the record; changing the type without it
    // would convert the stored values some other way than the statement asks.
    if (cmd.def->column_def->raw_default != nullptr) {
      return unsupported("ALTER COLUMN TYPE ... USING is not supported");
    }
    return AlterTableAction(AlterTableAction::AlterColumnType{column, std::move(def->ty)});
  }
  return internal(fmt::format("ALTER COLUMN TYPE expected ColumnDef/TypeName, got {}", parse::node_debug(cmd.def)));
}

SQLResult<AlterTableAction> compile_command(const PgQuery__AlterTableCmd& cmd) {
  const std::string column(text_of(cmd.name));
  switch (cmd.subtype) {
    case PG_QUERY__ALTER_TABLE_TYPE__AT_AddColumn: {
      if (is_empty_node(cmd.def)) return internal("ADD COLUMN without ColumnDef");
      if (cmd.def->node_case != PG_QUERY__NODE__NODE_COLUMN_DEF) {
        return internal(fmt::format("ADD COLUMN expected ColumnDef, got {}", parse::node_debug(cmd.def)));
      }
      auto def = tree::ddl::compile_column_def(*cmd.def->column_def);
      if (!def) return std::unexpected(std::move(def.error()));
      return AlterTableAction(AlterTableAction::AddColumn{std::move(*def), static_cast<bool>(cmd.missing_ok)});
    }
    case PG_QUERY__ALTER_TABLE_TYPE__AT_ColumnDefault: {
      if (cmd.def == nullptr) return AlterTableAction(AlterTableAction::DropDefault{column});
      auto e = tree::compile_expr(cmd.def);
      if (!e) return std::unexpected(std::move(e.error()));
      return AlterTableAction(AlterTableAction::SetDefault{column, std::move(*e)});
    }
    case PG_QUERY__ALTER_TABLE_TYPE__AT_DropNotNull: return AlterTableAction(AlterTableAction::DropNotNull{column});
    case PG_QUERY__ALTER_TABLE_TYPE__AT_SetNotNull: return AlterTableAction(AlterTableAction::SetNotNull{column});
    case PG_QUERY__ALTER_TABLE_TYPE__AT_DropColumn:
      return AlterTableAction(AlterTableAction::DropColumn{column, static_cast<bool>(cmd.missing_ok),
                                                           cmd.behavior == PG_QUERY__DROP_BEHAVIOR__DROP_CASCADE});
    case PG_QUERY__ALTER_TABLE_TYPE__AT_AddConstraint: return compile_add_constraint(cmd);
    case PG_QUERY__ALTER_TABLE_TYPE__AT_AlterColumnType: return compile_alter_column_type(cmd, column);
    default:
      return unsupported(fmt::format("ALTER TABLE action {}",
                                     enum_variant_name(pg_query__alter_table_type__descriptor, cmd.subtype)));
  }
}

}  // namespace

SQLResult<ast::Statement> compile_drop(const PgQuery__DropStmt& node) {
  ast::DropKind kind{};
  switch (node.remove_type) {
    case PG_QUERY__OBJECT_TYPE__OBJECT_FUNCTION: return routines::compile_drop_function(node, false);
    case PG_QUERY__OBJECT_TYPE__OBJECT_PROCEDURE: return routines::compile_drop_function(node, true);
    case PG_QUERY__OBJECT_TYPE__OBJECT_TABLE: kind = ast::DropKind::Table; break;
    case PG_QUERY__OBJECT_TYPE__OBJECT_INDEX: kind = ast::DropKind::Index; break;
    case PG_QUERY__OBJECT_TYPE__OBJECT_VIEW: kind = ast::DropKind::View; break;
    case PG_QUERY__OBJECT_TYPE__OBJECT_SCHEMA: kind = ast::DropKind::Schema; break;
    default: return unsupported(fmt::format("DROP target {} not supported", object_type_name(node.remove_type)));
  }
  ast::DropStmt out;
  out.kind = kind;
  out.names.reserve(node.n_objects);
  for (const PgQuery__Node* object : nodes(node.objects, node.n_objects)) {
    auto name = drop_target_name(object, kind);
    if (!name) return std::unexpected(std::move(name.error()));
    out.names.push_back(std::move(*name));
  }
  if (out.names.empty()) return internal("DROP without target name");
  out.if_exists = node.missing_ok;
  out.cascade = node.behavior == PG_QUERY__DROP_BEHAVIOR__DROP_CASCADE;
  return ast::Statement(std::move(out));
}

SQLResult<ast::AlterTableStmt> compile_alter_table(const PgQuery__AlterTableStmt& node) {
  if (node.relation == nullptr) return internal("ALTER TABLE without relation");
  ast::AlterTableStmt out;
  out.table = names::range_var_name(*node.relation);
  out.if_exists = node.missing_ok;
  if (node.n_cmds == 0) return internal("ALTER TABLE without command");
  const PgQuery__Node* first = node.cmds[0];
  if (is_empty_node(first)) return internal("ALTER TABLE command body empty");
  if (first->node_case != PG_QUERY__NODE__NODE_ALTER_TABLE_CMD) {
    return unsupported(fmt::format("ALTER TABLE command {}", parse::node_debug(first)));
  }
  auto action = compile_command(*first->alter_table_cmd);
  if (!action) return std::unexpected(std::move(action.error()));
  if (node.n_cmds > 1) return unsupported("ALTER TABLE with more than one subcommand is not supported");
  out.action = std::move(*action);
  return out;
}

SQLResult<ast::AlterTableStmt> compile_rename(const PgQuery__RenameStmt& node) {
  if (node.relation == nullptr) return internal("RENAME without relation");
  ast::AlterTableStmt out;
  out.table = names::range_var_name(*node.relation);
  out.if_exists = node.missing_ok;
  switch (node.rename_type) {
    case PG_QUERY__OBJECT_TYPE__OBJECT_COLUMN:
      out.action = AlterTableAction::RenameColumn{std::string(text_of(node.subname)), std::string(text_of(node.newname))};
      return out;
    case PG_QUERY__OBJECT_TYPE__OBJECT_TABLE:
      out.action = AlterTableAction::RenameTable{names::render_relation_component(text_of(node.newname))};
      return out;
    default:
      return unsupported(fmt::format("RENAME target {} not supported", object_type_name(node.rename_type)));
  }
}

}  // namespace zoq_sql::compiler::drop_alter
