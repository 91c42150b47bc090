// The constraints of a table beyond its column flags: CHECK constraints (TableCheck), foreign
// keys (ForeignKey, and ForeignKeyRef for a REFERENCES written on one column) and PRIMARY KEY
// and UNIQUE keys (TableKeyConstraint), gathered in TableConstraintSet, the document in which
// the engine stores a table's constraints in its catalog.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zoq-core/json/describe.h"
#include "zoq-sql/ast/syntax_tree.h"

namespace zoq_sql::ast {

enum class TableKeyConstraintKind { PrimaryKey, Unique };

constexpr auto json_describe(json::Type<TableKeyConstraintKind>) {
  return json::enumeration<TableKeyConstraintKind>("TableKeyConstraintKind",
                                                   json::unit("PrimaryKey", TableKeyConstraintKind::PrimaryKey),
                                                   json::unit("Unique", TableKeyConstraintKind::Unique));
}

enum class ForeignKeyAction { NoAction, Restrict, Cascade, SetNull, SetDefault };

constexpr auto json_describe(json::Type<ForeignKeyAction>) {
  return json::enumeration<ForeignKeyAction>(
      "ForeignKeyAction", json::unit("NoAction", ForeignKeyAction::NoAction),
      json::unit("Restrict", ForeignKeyAction::Restrict), json::unit("Cascade", ForeignKeyAction::Cascade),
      json::unit("SetNull", ForeignKeyAction::SetNull), json::unit("SetDefault", ForeignKeyAction::SetDefault));
}

// MATCH PARTIAL has no variant: the compiler refuses it.
enum class ForeignKeyMatch { Simple, Full };

constexpr auto json_describe(json::Type<ForeignKeyMatch>) {
  return json::enumeration<ForeignKeyMatch>("ForeignKeyMatch", json::unit("Simple", ForeignKeyMatch::Simple),
                                            json::unit("Full", ForeignKeyMatch::Full));
}

struct TableCheck {
  std::optional<std::string> name;
  Expr expr;
};

constexpr auto json_describe(json::Type<TableCheck>) {
  return json::record<TableCheck>("TableCheck", json::field("name", &TableCheck::name),
                                  json::field("expr", &TableCheck::expr));
}

// A PRIMARY KEY or UNIQUE key, written on a column or on the table.
struct TableKeyConstraint {
  std::optional<std::string> name;
  TableKeyConstraintKind kind = TableKeyConstraintKind::PrimaryKey;
  std::vector<std::string> columns;
  bool nulls_not_distinct = false;
};

constexpr auto json_describe(json::Type<TableKeyConstraint>) {
  using K = TableKeyConstraint;
  return json::record<K>("TableKeyConstraint", json::field("name", &K::name), json::field("kind", &K::kind),
                         json::field("columns", &K::columns), json::defaulted("nulls_not_distinct", &K::nulls_not_distinct));
}

// FOREIGN KEY (local_columns) REFERENCES ref_table (ref_columns): the n-th local column refers
// to the n-th referenced one.
struct ForeignKey {
  std::optional<std::string> name;
  std::vector<std::string> local_columns;
  std::string ref_table;
  std::vector<std::string> ref_columns;
  ForeignKeyAction on_update = ForeignKeyAction::NoAction;
  ForeignKeyAction on_delete = ForeignKeyAction::NoAction;
  // The columns listed after ON DELETE SET NULL or SET DEFAULT; empty when none are.
  std::vector<std::string> on_delete_set_columns;
  ForeignKeyMatch match_type = ForeignKeyMatch::Simple;
};

constexpr auto json_describe(json::Type<ForeignKey>) {
  using F = ForeignKey;
  return json::record<F>("ForeignKey", json::field("name", &F::name), json::field("local_columns", &F::local_columns),
                         json::field("ref_table", &F::ref_table), json::field("ref_columns", &F::ref_columns),
                         json::defaulted("on_update", &F::on_update), json::defaulted("on_delete", &F::on_delete),
                         json::defaulted("on_delete_set_columns", &F::on_delete_set_columns),
                         json::defaulted("match_type", &F::match_type));
}

// REFERENCES table (column) written on a single column, which is the referencing one.
struct ForeignKeyRef {
  std::string table;
  std::string column;
  ForeignKeyAction on_update = ForeignKeyAction::NoAction;
  ForeignKeyAction on_delete = ForeignKeyAction::NoAction;
  ForeignKeyMatch match_type = ForeignKeyMatch::Simple;
};

constexpr auto json_describe(json::Type<ForeignKeyRef>) {
  using R = ForeignKeyRef;
  return json::record<R>("ForeignKeyRef", json::field("table", &R::table), json::field("column", &R::column),
                         json::defaulted("on_update", &R::on_update), json::defaulted("on_delete", &R::on_delete),
                         json::defaulted("match_type", &R::match_type));
}

// A table's constraints as the catalog stores them. Every list takes a default, so sets stored
// before a list existed still read.
struct TableConstraintSet {
  std::vector<TableCheck> checks;
  std::vector<ForeignKey> foreign_keys;
  std::vector<TableKeyConstraint> key_constraints;
};

constexpr auto json_describe(json::Type<TableConstraintSet>) {
  using S = TableConstraintSet;
  return json::record<S>("TableConstraintSet", json::defaulted("checks", &S::checks),
                         json::defaulted("foreign_keys", &S::foreign_keys),
                         json::defaulted("key_constraints", &S::key_constraints));
}

using zoq_core::debug_text::Formatter;
void debug_fmt(Formatter& f, TableKeyConstraintKind v);
void debug_fmt(Formatter& f, ForeignKeyAction v);
void debug_fmt(Formatter& f, ForeignKeyMatch v);
void debug_fmt(Formatter& f, const TableCheck& v);
void debug_fmt(Formatter& f, const TableKeyConstraint& v);
void debug_fmt(Formatter& f, const ForeignKey& v);
void debug_fmt(Formatter& f, const ForeignKeyRef& v);
void debug_fmt(Formatter& f, const TableConstraintSet& v);

// Reads the `constraints` text of a table's catalog record: the empty text is the empty set,
// any other text must hold one set (whitespace around it allowed).
zoq_core::json::JsonResult<TableConstraintSet> read_stored_constraint_set(std::string_view text);

// The `constraints` text of a table's catalog record: the set's compact JSON, all three lists
// written even when empty.
zoq_core::json::JsonResult<std::string> write_stored_constraint_set(const TableConstraintSet& set);

}  // namespace zoq_sql::ast
