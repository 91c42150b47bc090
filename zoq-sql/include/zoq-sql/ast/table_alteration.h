// ALTER TABLE (AlterTableStmt with its one AlterTableAction) and DROP TABLE, INDEX, VIEW or
// SCHEMA (DropStmt with DropKind). No field of these records takes a default on reading.
#pragma once

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "zoq-core/json/describe.h"
#include "zoq-sql/ast/syntax_tree.h"
#include "zoq-sql/ast/table_constraints.h"
#include "zoq-sql/ast/table_definitions.h"

namespace zoq_sql::ast {

struct AlterTableAction {
  // No member initializers here: the variant asks whether its first alternative can be
  // default-constructed while this class is still incomplete. It value-initializes it anyway.
  struct AddColumn {
    ColumnDef column;
    bool if_not_exists;
  };
  // PRIMARY KEY or UNIQUE only; other ADD CONSTRAINT kinds are refused by the compiler.
  struct AddKeyConstraint {
    TableKeyConstraint constraint;
  };
  struct DropColumn {
    std::string name;
    bool if_exists = false;
    bool cascade = false;
  };
  struct RenameColumn {
    std::string from;
    std::string to;
  };
  // `to` is one name component, without schema.
  struct RenameTable {
    std::string to;
  };
  struct SetDefault {
    std::string name;
    Expr default_value;
  };
  struct DropDefault {
    std::string name;
  };
  struct SetNotNull {
    std::string name;
  };
  struct DropNotNull {
    std::string name;
  };
  struct AlterColumnType {
    std::string name;
    ColumnType ty;
  };

  using Node = std::variant<AddColumn, AddKeyConstraint, DropColumn, RenameColumn, RenameTable, SetDefault,
                            DropDefault, SetNotNull, DropNotNull, AlterColumnType>;
  Node node;

  AlterTableAction() = default;
  template <class A>
    requires is_alternative_v<std::remove_cvref_t<A>, Node>
  AlterTableAction(A&& alternative) : node(std::forward<A>(alternative)) {}  // NOLINT(google-explicit-constructor)
};

constexpr auto json_describe(json::Type<AlterTableAction>) {
  using A = AlterTableAction;
  return json::enumeration<A>(
      "AlterTableAction", &A::node,
      json::struct_variant<A::AddColumn>("AddColumn", json::field("column", &A::AddColumn::column),
                                         json::field("if_not_exists", &A::AddColumn::if_not_exists)),
      json::struct_variant<A::AddKeyConstraint>("AddKeyConstraint",
                                                json::field("constraint", &A::AddKeyConstraint::constraint)),
      json::struct_variant<A::DropColumn>("DropColumn", json::field("name", &A::DropColumn::name),
                                          json::field("if_exists", &A::DropColumn::if_exists),
                                          json::field("cascade", &A::DropColumn::cascade)),
      json::struct_variant<A::RenameColumn>("RenameColumn", json::field("from", &A::RenameColumn::from),
                                            json::field("to", &A::RenameColumn::to)),
      json::struct_variant<A::RenameTable>("RenameTable", json::field("to", &A::RenameTable::to)),
      json::struct_variant<A::SetDefault>("SetDefault", json::field("name", &A::SetDefault::name),
                                          json::field("default", &A::SetDefault::default_value)),
      json::struct_variant<A::DropDefault>("DropDefault", json::field("name", &A::DropDefault::name)),
      json::struct_variant<A::SetNotNull>("SetNotNull", json::field("name", &A::SetNotNull::name)),
      json::struct_variant<A::DropNotNull>("DropNotNull", json::field("name", &A::DropNotNull::name)),
      json::struct_variant<A::AlterColumnType>("AlterColumnType", json::field("name", &A::AlterColumnType::name),
                                               json::field("ty", &A::AlterColumnType::ty)));
}

struct AlterTableStmt {
  std::string table;
  bool if_exists = false;
  AlterTableAction action;
};

constexpr auto json_describe(json::Type<AlterTableStmt>) {
  using S = AlterTableStmt;
  return json::record<S>("AlterTableStmt", json::field("table", &S::table), json::field("if_exists", &S::if_exists),
                         json::field("action", &S::action));
}

enum class DropKind { Table, Index, View, Schema };

constexpr auto json_describe(json::Type<DropKind>) {
  return json::enumeration<DropKind>("DropKind", json::unit("Table", DropKind::Table),
                                     json::unit("Index", DropKind::Index), json::unit("View", DropKind::View),
                                     json::unit("Schema", DropKind::Schema));
}

struct DropStmt {
  DropKind kind = DropKind::Table;
  // Relation names for tables and views; bare names for indexes and schemas.
  std::vector<std::string> names;
  bool if_exists = false;
  bool cascade = false;
};

constexpr auto json_describe(json::Type<DropStmt>) {
  using D = DropStmt;
  return json::record<D>("DropStmt", json::field("kind", &D::kind), json::field("names", &D::names),
                         json::field("if_exists", &D::if_exists), json::field("cascade", &D::cascade));
}

void debug_fmt(Formatter& f, const AlterTableAction& v);
void debug_fmt(Formatter& f, const AlterTableStmt& v);
void debug_fmt(Formatter& f, DropKind v);
void debug_fmt(Formatter& f, const DropStmt& v);

}  // namespace zoq_sql::ast
