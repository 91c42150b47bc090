// PLpgSQLFunction: a PL/pgSQL routine body as the interpreter runs it, lowered once from the
// parser's description: the routine's datums (variables, records, record fields, rows) and its
// outermost block of statements. Expressions and embedded SQL are ordinary syntax trees whose
// variable references are bound before each run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "zoq-sql/ast/statement.h"

namespace zoq_sql::plpgsql {

using ast::Statement;
using ast::expressions::Expr;

// A position in the routine's datum list, counting from 0.
using DatumNo = std::size_t;

// One column of a row target: the column name and the datum that receives it.
struct PLpgSQLRowField {
  std::string name;
  DatumNo varno = 0;
  bool operator==(const PLpgSQLRowField&) const = default;
};

// One declared datum of the routine.
struct PLpgSQLDatum {
  struct Var {
    std::string refname;
    // Normalised: trimmed, lower case, no pg_catalog prefix, no double quotes.
    std::string datatype;
    std::optional<Expr> default_val;
    bool isconst = false;
    bool notnull = false;
    std::optional<std::int64_t> lineno;
  };
  struct Rec {
    std::string refname;
  };
  struct RecField {
    std::string fieldname;
    DatumNo recparentno = 0;
  };
  struct Row {
    std::vector<PLpgSQLRowField> fields;
  };
  using Node = std::variant<Var, Rec, RecField, Row>;
  Node node;

  // A variable or a record field: holds one value.
  bool is_scalar() const {
    return std::holds_alternative<Var>(node) || std::holds_alternative<RecField>(node);
  }
  // Anything a value can be assigned to: all but a row.
  bool is_assignable() const { return !std::holds_alternative<Row>(node); }
};

// Where SELECT ... INTO, EXECUTE ... INTO and FOR-over-query loops put a row.
struct IntoTarget {
  struct Record {
    DatumNo datum = 0;
  };
  struct Row {
    std::vector<PLpgSQLRowField> fields;
  };
  using Node = std::variant<Record, Row>;
  Node node;
};

enum class RaiseLevel { Debug, Log, Info, Notice, Warning, Exception };

struct PLpgSQLStmt;
using PLpgSQLStmtList = std::vector<PLpgSQLStmt>;

// One EXCEPTION WHEN arm: its normalised conditions ("others", a lower-case condition name or
// an upper-case SQLSTATE) and its handler statements.
struct PLpgSQLExceptionArm {
  std::vector<std::string> conditions;
  PLpgSQLStmtList action;
};

struct PLpgSQLBlock {
  std::optional<std::string> label;
  PLpgSQLStmtList body;
  // Empty without an EXCEPTION clause.
  std::vector<PLpgSQLExceptionArm> exceptions;
};

// One lowered statement.
struct PLpgSQLStmt {
  struct Block {
    PLpgSQLBlock block;
  };
  struct Assign {
    DatumNo varno = 0;
    Expr expr;
  };
  struct If {
    Expr cond;
    PLpgSQLStmtList then_body;
    std::vector<std::pair<Expr, PLpgSQLStmtList>> elsifs;
    std::optional<PLpgSQLStmtList> else_body;
  };
  struct Case {
    // The temporary that holds the test value of a simple CASE.
    std::optional<DatumNo> t_varno;
    std::optional<Expr> t_expr;
    std::vector<std::pair<Expr, PLpgSQLStmtList>> whens;
    std::optional<PLpgSQLStmtList> else_stmts;
  };
  struct Loop {
    std::optional<std::string> label;
    PLpgSQLStmtList body;
  };
  struct While {
    std::optional<std::string> label;
    Expr cond;
    PLpgSQLStmtList body;
  };
  struct ForI {
    DatumNo var = 0;
    Expr lower;
    Expr upper;
    std::optional<Expr> step;
    bool reverse = false;
    std::optional<std::string> label;
    PLpgSQLStmtList body;
  };
  struct ForS {
    IntoTarget target;
    Statement query;
    std::optional<std::string> label;
    PLpgSQLStmtList body;
  };
  struct Exit {
    // false for CONTINUE.
    bool is_exit = false;
    std::optional<std::string> label;
    std::optional<Expr> cond;
  };
  struct Return {
    std::optional<Expr> expr;
  };
  struct ReturnNext {
    std::optional<Expr> expr;
  };
  struct ReturnQuery {
    Statement query;
  };
  struct ReturnQueryExecute {
    // Yields the SQL text when the statement runs.
    Expr query;
    std::vector<Expr> params;
  };
  struct Raise {
    RaiseLevel level = RaiseLevel::Exception;
    std::optional<std::string> condname;
    // The format text with its % placeholders.
    std::optional<std::string> message;
    std::vector<Expr> params;
  };
  struct ExecSql {
    Statement statement;
    std::optional<IntoTarget> target;
    bool strict = false;
  };
  struct DynExecute {
    Expr query;
    std::optional<IntoTarget> target;
    bool strict = false;
    std::vector<Expr> params;
  };
  struct Perform {
    Statement statement;
  };
  struct GetDiag {
    // (upper-case item kind, target datum), in written order.
    std::vector<std::pair<std::string, DatumNo>> items;
  };

  using Node = std::variant<Block, Assign, If, Case, Loop, While, ForI, ForS, Exit, Return, ReturnNext, ReturnQuery,
                            ReturnQueryExecute, Raise, ExecSql, DynExecute, Perform, GetDiag>;
  Node node;
};

struct PLpgSQLFunction {
  // The variable named found, which the interpreter keeps up to date.
  std::optional<DatumNo> found_varno;
  std::vector<PLpgSQLDatum> datums;
  PLpgSQLBlock action;

  // The variables of every integer FOR loop of the routine, ascending, each once.
  std::set<DatumNo> fori_variable_datums() const;
};

// Adds the integer FOR-loop variables found anywhere in `stmts` to `vars`.
void collect_fori_vars_stmts(const PLpgSQLStmtList& stmts, std::set<DatumNo>& vars);

}  // namespace zoq_sql::plpgsql
