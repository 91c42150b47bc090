// Statement: one SQL statement, the root of the engine's syntax tree. A SQL text compiles into
// an ordered list of them. Each of the 31 kinds carries a record of its own, an owned query
// block or routine definition, or a few named fields declared here. Include this header to
// copy, print, write and read any statement; a list of statements is a std::vector<Statement>.
#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "zoq-core/json/describe.h"
#include "zoq-sql/ast/box.h"
#include "zoq-sql/ast/data_change.h"
#include "zoq-sql/ast/routine_definitions.h"
#include "zoq-sql/ast/sequences_transactions.h"
#include "zoq-sql/ast/syntax_tree.h"
#include "zoq-sql/ast/table_alteration.h"
#include "zoq-sql/ast/table_definitions.h"

namespace zoq_sql::ast {

struct Statement {
  // Relation names below (`name` of CreateView and CreateTableAs, `table` of Analyze, `tables`
  // of Truncate) are name texts; other names are held as the parser gives them.
  struct CreateView {
    std::string name;
    Box<SelectStmt> body;
    bool or_replace = false;
  };
  struct CreateSchema {
    std::string name;
    bool if_not_exists = false;
  };
  struct SetVariable {
    std::string name;
    // The values joined with "," (search_path entries as name components); empty for none.
    std::string value;
  };
  struct ShowVariable {
    std::string name;
  };
  struct Discard {
    DiscardTarget target = DiscardTarget::All;
  };
  struct Explain {
    bool analyze = false;
    bool verbose = false;
    // The FORMAT option as written; absent means the text format.
    std::optional<std::string> format;
    Box<Statement> body;
  };
  struct Analyze {
    // Absent: every table.
    std::optional<std::string> table;
  };
  struct Truncate {
    std::vector<std::string> tables;
    bool cascade = false;
  };
  struct CreateTableAs {
    std::string name;
    bool if_not_exists = false;
    Box<SelectStmt> body;
  };
  struct Prepare {
    std::string name;
    // A parameter type list written in PREPARE is not kept.
    Box<Statement> body;
  };
  struct Execute {
    std::string name;
    std::vector<Expr> params;
  };
  struct Deallocate {
    // Absent for DEALLOCATE ALL.
    std::optional<std::string> name;
  };
  struct Values {
    std::vector<std::vector<Expr>> rows;
  };
  struct DoBlock {
    // Lower case; "plpgsql" when none is given.
    std::string language;
    std::string body;
  };
  struct Call {
    // One or two name components joined by ".".
    std::string name;
    std::vector<Expr> args;
  };

  using Node =
      std::variant<CreateTable, CreateIndex, InsertStmt, Box<SelectStmt>, UpdateStmt, DeleteStmt, DropStmt,
                   AlterTableStmt, CreateView, CreateSchema, SetVariable, ShowVariable, Discard, Explain, Analyze,
                   Truncate, TransactionStmt, CreateSequence, AlterSequence, CreateTableAs, Prepare, Execute,
                   Deallocate, Values, CreateForeignServer, CreateForeignTable, MergeStmt, Box<CreateFunction>,
                   DropFunctionStmt, DoBlock, Call>;

  Node node;

  // A Transaction statement of kind Begin, so that every statement is a complete value.
  Statement();
  template <class A>
    requires is_alternative_v<std::remove_cvref_t<A>, Node>
  Statement(A&& alternative) : node(std::forward<A>(alternative)) {}  // NOLINT(google-explicit-constructor)
  Statement(const Statement& other);
  Statement(Statement&& other) noexcept;
  Statement& operator=(const Statement& other);
  Statement& operator=(Statement&& other) noexcept;
  ~Statement();
};

constexpr auto json_describe(json::Type<Statement>) {
  using S = Statement;
  return json::enumeration<S>(
      "Statement", &S::node, json::newtype<CreateTable>("CreateTable"), json::newtype<CreateIndex>("CreateIndex"),
      json::newtype<InsertStmt>("Insert"), json::newtype<Box<SelectStmt>>("Select"),
      json::newtype<UpdateStmt>("Update"), json::newtype<DeleteStmt>("Delete"), json::newtype<DropStmt>("Drop"),
      json::newtype<AlterTableStmt>("AlterTable"),
      json::struct_variant<S::CreateView>("CreateView", json::field("name", &S::CreateView::name),
                                          json::field("body", &S::CreateView::body),
                                          json::field("or_replace", &S::CreateView::or_replace)),
      json::struct_variant<S::CreateSchema>("CreateSchema", json::field("name", &S::CreateSchema::name),
                                            json::field("if_not_exists", &S::CreateSchema::if_not_exists)),
      json::struct_variant<S::SetVariable>("SetVariable", json::field("name", &S::SetVariable::name),
                                           json::field("value", &S::SetVariable::value)),
      json::struct_variant<S::ShowVariable>("ShowVariable", json::field("name", &S::ShowVariable::name)),
      json::struct_variant<S::Discard>("Discard", json::field("target", &S::Discard::target)),
      json::struct_variant<S::Explain>("Explain", json::field("analyze", &S::Explain::analyze),
                                       json::field("verbose", &S::Explain::verbose),
                                       json::field("format", &S::Explain::format),
                                       json::field("body", &S::Explain::body)),
      json::struct_variant<S::Analyze>("Analyze", json::field("table", &S::Analyze::table)),
      json::struct_variant<S::Truncate>("Truncate", json::field("tables", &S::Truncate::tables),
                                        json::field("cascade", &S::Truncate::cascade)),
      json::newtype<TransactionStmt>("Transaction"), json::newtype<CreateSequence>("CreateSequence"),
      json::newtype<AlterSequence>("AlterSequence"),
      json::struct_variant<S::CreateTableAs>("CreateTableAs", json::field("name", &S::CreateTableAs::name),
                                             json::field("if_not_exists", &S::CreateTableAs::if_not_exists),
                                             json::field("body", &S::CreateTableAs::body)),
      json::struct_variant<S::Prepare>("Prepare", json::field("name", &S::Prepare::name),
                                       json::field("body", &S::Prepare::body)),
      json::struct_variant<S::Execute>("Execute", json::field("name", &S::Execute::name),
                                       json::field("params", &S::Execute::params)),
      json::struct_variant<S::Deallocate>("Deallocate", json::field("name", &S::Deallocate::name)),
      json::struct_variant<S::Values>("Values", json::field("rows", &S::Values::rows)),
      json::newtype<CreateForeignServer>("CreateForeignServer"),
      json::newtype<CreateForeignTable>("CreateForeignTable"), json::newtype<MergeStmt>("Merge"),
      json::newtype<Box<CreateFunction>>("CreateFunction"), json::newtype<DropFunctionStmt>("DropFunction"),
      json::struct_variant<S::DoBlock>("DoBlock", json::field("language", &S::DoBlock::language),
                                       json::field("body", &S::DoBlock::body)),
      json::struct_variant<S::Call>("Call", json::field("name", &S::Call::name), json::field("args", &S::Call::args)));
}

void debug_fmt(Formatter& f, const Statement& v);

}  // namespace zoq_sql::ast

namespace zoq_core::json {

// Statements nest through EXPLAIN and PREPARE bodies and routine bodies: the writer counts its
// descent so that a stored writing can refuse what the reader could not read back.
template <>
struct Codec<zoq_sql::ast::Statement> {
  static constexpr auto kDesc = json_describe(Type<zoq_sql::ast::Statement>{});
  template <class Src>
  static JsonStatus read(Src& src, zoq_sql::ast::Statement& out) {
    return detail::read_described(src, out, kDesc);
  }
  static void write(Writer& w, const zoq_sql::ast::Statement& v);
};

}  // namespace zoq_core::json
