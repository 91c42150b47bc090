// CREATE TABLE and column definitions: column flags, defaults, checks and references; table
// CHECK, FOREIGN KEY, PRIMARY KEY and UNIQUE constraints; key validation against the declared
// columns and the propagation of single-column keys onto their columns.
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "compiler/names.h"
#include "compiler/node_debug.h"
#include "compiler/stmt_common.h"
#include "compiler/stmt_ddl.h"
#include "compiler/tree/expression_core.h"
#include "compiler/tree/string_node.h"
#include "compiler/type_names.h"
#include "compiler/types.h"

namespace zoq_sql::compiler::tree::ddl {

using namespace stmt;  // NOLINT(google-build-using-namespace): the shared readers
using ast::TableKeyConstraint;
using ast::TableKeyConstraintKind;

namespace {

std::string constraint_kind_name(PgQuery__ConstrType type) {
  return enum_variant_name(pg_query__constr_type__descriptor, type);
}

std::optional<std::string> optional_name(const char* name) {
  if (text_of(name).empty()) return std::nullopt;
  return std::string(text_of(name));
}

// The scan that reads every column constraint node before the column itself is compiled.
SQLResult<const PgQuery__Constraint*> constraint_of(const PgQuery__Node* node) {
  if (is_empty_node(node)) return internal("column contains an empty constraint");
  if (node->node_case != PG_QUERY__NODE__NODE_CONSTRAINT) {
    return internal(fmt::format("unexpected column constraint node {}", parse::node_debug(node)));
  }
  return node->constraint;
}

SQLResult<ast::ForeignKeyRef> compile_column_reference(const PgQuery__Constraint& c) {
  ast::ForeignKeyRef out;
  if (c.pktable == nullptr) return internal("REFERENCES without a table");
  out.table = names::range_var_name(*c.pktable);
  auto columns = extract_strings(nodes(c.pk_attrs, c.n_pk_attrs));
  if (!columns) return std::unexpected(std::move(columns.error()));
  if (columns->size() != 1) return internal("column REFERENCES must name exactly one referenced column");
  out.column = std::move(columns->front());
  auto on_update = foreign_key_action(text_of(c.fk_upd_action));
  if (!on_update) return std::unexpected(std::move(on_update.error()));
  auto on_delete = foreign_key_action(text_of(c.fk_del_action));
  if (!on_delete) return std::unexpected(std::move(on_delete.error()));
  auto match = types::compile_foreign_key_match(text_of(c.fk_matchtype));
  if (!match) return std::unexpected(std::move(match.error()));
  out.on_update = *on_update;
  out.on_delete = *on_delete;
  out.match_type = *match;
  return out;
}

SQLResult<ast::ForeignKey> compile_foreign_key(const PgQuery__Constraint& c) {
  ast::ForeignKey out;
  auto local = extract_strings(nodes(c.fk_attrs, c.n_fk_attrs));
  if (!local) return std::unexpected(std::move(local.error()));
  out.local_columns = std::move(*local);
  if (c.pktable == nullptr) return internal("FOREIGN KEY without referenced table");
  out.ref_table = names::range_var_name(*c.pktable);
  auto referenced = extract_strings(nodes(c.pk_attrs, c.n_pk_attrs));
  if (!referenced) return std::unexpected(std::move(referenced.error()));
  out.ref_columns = std::move(*referenced);
  if (out.local_columns.empty() || out.ref_columns.empty()) {
    return internal("FOREIGN KEY without local or referenced columns");
  }
  if (out.local_columns.size() != out.ref_columns.size()) {
    return mismatch(fmt::format("FOREIGN KEY has {} local columns but {} referenced columns",
                                out.local_columns.size(), out.ref_columns.size()));
  }
  out.name = optional_name(c.conname);
  auto set_columns = extract_strings(nodes(c.fk_del_set_cols, c.n_fk_del_set_cols));
  if (!set_columns) return std::unexpected(std::move(set_columns.error()));
  if (auto ok = types::validate_foreign_key_set_columns(out.local_columns, *set_columns, text_of(c.fk_del_action));
      !ok) {
    return std::unexpected(std::move(ok.error()));
  }
  out.on_delete_set_columns = std::move(*set_columns);
  auto on_update = foreign_key_action(text_of(c.fk_upd_action));
  if (!on_update) return std::unexpected(std::move(on_update.error()));
  auto on_delete = foreign_key_action(text_of(c.fk_del_action));
  if (!on_delete) return std::unexpected(std::move(on_delete.error()));
  auto match = types::compile_foreign_key_match(text_of(c.fk_matchtype));
  if (!match) return std::unexpected(std::move(match.error()));
  out.on_update = *on_update;
  out.on_delete = *on_delete;
  out.match_type = *match;
  return out;
}

const char* key_kind_text(TableKeyConstraintKind kind) {
  return kind == TableKeyConstraintKind::PrimaryKey ? "PRIMARY KEY" : "UNIQUE";
}

// The names and the single primary key that one CREATE TABLE statement declares.
struct ConstraintNames {
  std::set<std::string> seen;
  bool primary_key_seen = false;

  SQLResult<void> declare(const char* conname) {
    const std::string_view name = text_of(conname);
    if (name.empty()) return {};
    if (!seen.emplace(name).second) {
      return mismatch(fmt::format("constraint `{}` is declared more than once", name));
    }
    return {};
  }

  SQLResult<void> primary_key() {
    if (primary_key_seen) return mismatch("multiple PRIMARY KEY constraints are not allowed");
    primary_key_seen = true;
    return {};
  }
};

SQLResult<void> validate_keys(const std::vector<ast::ColumnDef>& columns,
                              const std::vector<TableKeyConstraint>& keys) {
  std::set<std::string_view> declared;
  for (const ast::ColumnDef& c : columns) declared.insert(c.name);
  for (const TableKeyConstraint& key : keys) {
    const char* kind = key_kind_text(key.kind);
    if (key.columns.empty()) return mismatch(fmt::format("{} constraint must name at least one column", kind));
    std::set<std::string_view> listed;
    for (const std::string& column : key.columns) {
      if (!declared.contains(column)) {
        return mismatch(fmt::format("{} constraint references unknown column `{}`", kind, column));
      }
      if (!listed.insert(column).second) {
        return mismatch(fmt::format("{} constraint names column `{}` more than once", kind, column));
      }
    }
  }
  return {};
}

SQLResult<void> propagate_keys(std::vector<ast::ColumnDef>& columns, const std::vector<TableKeyConstraint>& keys) {
  auto find = [&](const std::string& name) -> ast::ColumnDef* {
    for (ast::ColumnDef& c : columns) {
      if (c.name == name) return &c;
    }
    return nullptr;
  };
  for (const TableKeyConstraint& key : keys) {
    for (const std::string& name : key.columns) {
      ast::ColumnDef* column = find(name);
      if (column == nullptr) {
        return internal(fmt::format("validated key column `{}` disappeared during lowering", name));
      }
      const bool single = key.columns.size() == 1;
      if (key.kind == TableKeyConstraintKind::Unique) {
        if (single) column->unique = true;
      } else {
        column->not_null = true;
        if (single) column->primary_key = true;
      }
    }
  }
  return {};
}

TableKeyConstraint key_constraint(const PgQuery__Constraint& c, TableKeyConstraintKind kind,
                                  std::vector<std::string> columns) {
  TableKeyConstraint out;
  out.name = optional_name(c.conname);
  out.kind = kind;
  out.columns = std::move(columns);
  out.nulls_not_distinct = c.nulls_not_distinct;
  return out;
}

}  // namespace

SQLResult<ast::ColumnDef> compile_column_def(const PgQuery__ColumnDef& node) {
  ast::ColumnDef out;
  out.name = std::string(text_of(node.colname));

  auto raw = types::raw_type_name(node);
  if (!raw) return std::unexpected(std::move(raw.error()));
  if (node.type_name == nullptr) return internal(fmt::format("column `{}` has no type", out.name));
  auto ty = types::compile_pg_type_name(*node.type_name, out.name);
  if (!ty) return std::unexpected(std::move(ty.error()));
  out.ty = std::move(*ty);
  out.auto_increment = *raw == "serial" || *raw == "bigserial";

  bool not_null = false;
  for (const PgQuery__Node* item : nodes(node.constraints, node.n_constraints)) {
    auto constraint = constraint_of(item);
    if (!constraint) return std::unexpected(std::move(constraint.error()));
    const PgQuery__Constraint& c = **constraint;
    switch (c.contype) {
      case PG_QUERY__CONSTR_TYPE__CONSTR_NULL: break;
      case PG_QUERY__CONSTR_TYPE__CONSTR_NOTNULL: not_null = true; break;
      case PG_QUERY__CONSTR_TYPE__CONSTR_DEFAULT: {
        if (c.raw_expr == nullptr) return internal("DEFAULT constraint without expression");
        auto e = compile_expr(c.raw_expr);
        if (!e) return std::unexpected(std::move(e.error()));
        out.default_value = std::move(*e);
        break;
      }
      case PG_QUERY__CONSTR_TYPE__CONSTR_IDENTITY: out.auto_increment = true; break;
      case PG_QUERY__CONSTR_TYPE__CONSTR_CHECK: {
        if (c.raw_expr == nullptr) return internal("CHECK without expression");
        auto e = compile_expr(c.raw_expr);
        if (!e) return std::unexpected(std::move(e.error()));
        out.check = std::move(*e);
        break;
      }
      case PG_QUERY__CONSTR_TYPE__CONSTR_PRIMARY:
        out.primary_key = true;
        not_null = true;
        break;
      case PG_QUERY__CONSTR_TYPE__CONSTR_UNIQUE: out.unique = true; break;
      case PG_QUERY__CONSTR_TYPE__CONSTR_FOREIGN: {
        auto reference = compile_column_reference(c);
        if (!reference) return std::unexpected(std::move(reference.error()));
        out.references = std::move(*reference);
        break;
      }
      default:
        return unsupported(fmt::format("column constraint {} is not supported", constraint_kind_name(c.contype)));
    }
  }
  out.not_null = not_null || out.auto_increment;
  return out;
}

SQLResult<ast::CreateTable> compile_create_table(const PgQuery__CreateStmt& node) {
  if (auto ok = names::validate_create_table_envelope(node, "CREATE TABLE"); !ok) {
    return std::unexpected(std::move(ok.error()));
  }
  if (node.relation == nullptr) return internal("CREATE TABLE without relation");
  // An empty relation name would render as the quoted empty identifier.
  if (text_of(node.relation->relname).empty()) return internal("CREATE TABLE without name");

  ast::CreateTable out;
  out.name = names::range_var_name(*node.relation);
  ConstraintNames declared;

  for (const PgQuery__Node* element : nodes(node.table_elts, node.n_table_elts)) {
    if (is_empty_node(element)) return internal("CREATE TABLE contains an empty element");
    if (element->node_case == PG_QUERY__NODE__NODE_COLUMN_DEF) {
      const PgQuery__ColumnDef& column = *element->column_def;
      const std::string column_name(text_of(column.colname));
      for (const PgQuery__Node* item : nodes(column.constraints, column.n_constraints)) {
        auto constraint = constraint_of(item);
        if (!constraint) return std::unexpected(std::move(constraint.error()));
        const PgQuery__Constraint& c = **constraint;
        if (auto ok = declared.declare(c.conname); !ok) return std::unexpected(std::move(ok.error()));
        if (c.contype == PG_QUERY__CONSTR_TYPE__CONSTR_UNIQUE) {
          out.key_constraints.push_back(key_constraint(c, TableKeyConstraintKind::Unique, {column_name}));
        } else if (c.contype == PG_QUERY__CONSTR_TYPE__CONSTR_PRIMARY) {
          if (auto ok = declared.primary_key(); !ok) return std::unexpected(std::move(ok.error()));
          out.key_constraints.push_back(key_constraint(c, TableKeyConstraintKind::PrimaryKey, {column_name}));
        }
      }
      auto compiled = compile_column_def(column);
      if (!compiled) return std::unexpected(std::move(compiled.error()));
      out.columns.push_back(std::move(*compiled));
      continue;
    }
    if (element->node_case == PG_QUERY__NODE__NODE_CONSTRAINT) {
      const PgQuery__Constraint& c = *element->constraint;
      if (auto ok = declared.declare(c.conname); !ok) return std::unexpected(std::move(ok.error()));
      switch (c.contype) {
        case PG_QUERY__CONSTR_TYPE__CONSTR_PRIMARY:
        case PG_QUERY__CONSTR_TYPE__CONSTR_UNIQUE: {
          const bool primary = c.contype == PG_QUERY__CONSTR_TYPE__CONSTR_PRIMARY;
          if (primary) {
            if (auto ok = declared.primary_key(); !ok) return std::unexpected(std::move(ok.error()));
          }
          auto keys = extract_strings(nodes(c.keys, c.n_keys));
          if (!keys) return std::unexpected(std::move(keys.error()));
          out.key_constraints.push_back(key_constraint(
              c, primary ? TableKeyConstraintKind::PrimaryKey : TableKeyConstraintKind::Unique, std::move(*keys)));
          break;
        }
        case PG_QUERY__CONSTR_TYPE__CONSTR_CHECK: {
          if (c.raw_expr == nullptr) return internal("CHECK without expression");
          auto e = compile_expr(c.raw_expr);
          if (!e) return std::unexpected(std::move(e.error()));
          out.checks.push_back(ast::TableCheck{optional_name(c.conname), std::move(*e)});
          break;
        }
        case PG_QUERY__CONSTR_TYPE__CONSTR_FOREIGN: {
          auto fk = compile_foreign_key(c);
          if (!fk) return std::unexpected(std::move(fk.error()));
          out.foreign_keys.push_back(std::move(*fk));
          break;
        }
        default:
          return unsupported(fmt::format("table constraint {} is not supported", constraint_kind_name(c.contype)));
      }
      continue;
    }
    return unsupported(fmt::format("CREATE TABLE element {} is not supported", parse::node_debug(element)));
  }

  if (auto ok = validate_keys(out.columns, out.key_constraints); !ok) return std::unexpected(std::move(ok.error()));
  if (auto ok = propagate_keys(out.columns, out.key_constraints); !ok) return std::unexpected(std::move(ok.error()));
  out.if_not_exists = node.if_not_exists;
  return out;
}

}  // namespace zoq_sql::compiler::tree::ddl
