// A seeded generator of syntax trees of every kind: expressions, query blocks, FROM items and
// statements of all 31 kinds with their records. The same seed always gives the same trees, so a
// failing case is reproduced by its seed alone.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "ast_outcome.h"
#include "zoq-sql/ast/statement.h"

namespace zoq_sql::ast::testing {

using expressions::BinaryOp;
using expressions::Expr;
using expressions::FrameBound;
using expressions::FrameMode;
using expressions::NullsOrder;
using expressions::OrderBy;
using expressions::Projection;
using expressions::WindowFrame;
using expressions::WindowSpec;

class Generator {
 public:
  explicit Generator(unsigned seed) : rng_(seed) {}

  Expr expr(int depth) {
    if (depth <= 0) return leaf();
    switch (pick(20)) {
      case 0: return Expr();
      case 1: return Expr(Expr::Column{text()});
      case 2: return Expr(Expr::QualifiedColumn{text(), text(), flip() ? text() : std::string()});
      case 3: return literal();
      case 4: return Expr(Expr::Param{pick(3) == 0 ? ~0ULL : pick(100)});
      case 5: {
        Expr::Func f{text(), exprs(depth - 1), flip(), order_bys(depth - 1), std::nullopt};
        if (flip()) f.filter = Box<Expr>(expr(depth - 1));
        return Expr(std::move(f));
      }
      case 6: return Expr(Expr::Array{exprs(depth - 1)});
      case 7: return Expr(Expr::Binary{static_cast<BinaryOp>(pick(10)), expr(depth - 1), expr(depth - 1)});
      case 8: return Expr(Expr::Not{expr(depth - 1)});
      case 9: return Expr(Expr::And{exprs(depth - 1)});
      case 10: return Expr(Expr::Or{exprs(depth - 1)});
      case 11: return Expr(Expr::IsNull{expr(depth - 1), flip()});
      case 12: return Expr(Expr::Between{expr(depth - 1), expr(depth - 1), expr(depth - 1)});
      case 13: return Expr(Expr::InList{expr(depth - 1), exprs(depth - 1), flip()});
      case 14: return Expr(Expr::WindowCall{text(), exprs(depth - 1), window(depth - 1)});
      case 15: {
        Expr::Case c;
        if (flip()) c.base = Box<Expr>(expr(depth - 1));
        for (unsigned i = pick(3); i > 0; --i) c.when.emplace_back(expr(depth - 1), expr(depth - 1));
        if (flip()) c.else_branch = Box<Expr>(expr(depth - 1));
        return Expr(std::move(c));
      }
      case 16: return Expr(Expr::Cast{expr(depth - 1), text()});
      case 17: return Expr(Expr::ScalarSubquery{select(depth - 1)});
      case 18: return Expr(Expr::Exists{select(depth - 1), flip()});
      default: return Expr(Expr::InSubquery{expr(depth - 1), select(depth - 1), flip()});
    }
  }

  SelectStmt select(int depth) {
    SelectStmt s;
    if (depth <= 0) return s;
    for (unsigned i = pick(3); i > 0; --i) {
      s.projections.push_back({expr(depth - 1), flip() ? std::optional<std::string>(text()) : std::nullopt});
    }
    if (flip()) s.from = from(depth - 1);
    if (flip()) s.where = expr(depth - 1);
    s.group_by = exprs(depth - 1);
    for (unsigned i = pick(3); i > 0; --i) s.grouping_sets.push_back(exprs(depth - 1));
    if (flip()) s.having = expr(depth - 1);
    s.order_by = order_bys(depth - 1);
    if (flip()) s.limit = expr(depth - 1);
    if (flip()) s.offset = expr(depth - 1);
    for (unsigned i = pick(2); i > 0; --i) {
      s.with.push_back(CTE{text(), texts(), flip(), select(depth - 1)});
    }
    if (pick(3) == 0) {
      SetOp op;
      op.kind = static_cast<SetOpKind>(pick(3));
      op.all = flip();
      if (flip()) op.left = Box<SelectStmt>(select(depth - 1));
      op.right = select(depth - 1);
      op.combined_order_by = order_bys(depth - 1);
      if (flip()) op.combined_limit = expr(depth - 1);
      if (flip()) op.combined_offset = expr(depth - 1);
      s.set_op = Box<SetOp>(std::move(op));
    }
    s.distinct = flip();
    s.distinct_on = exprs(depth - 1);
    return s;
  }

  FromClause from(int depth) {
    auto alias = [&] { return flip() ? std::optional<std::string>(text()) : std::nullopt; };
    if (depth <= 0) return FromClause(FromClause::Table{text(), alias()});
    switch (pick(5)) {
      case 0: return FromClause(FromClause::Table{text(), alias()});
      case 1: {
        FromClause::Join j{from(depth - 1), from(depth - 1), static_cast<JoinKind>(pick(5)), std::nullopt, flip()};
        if (flip()) j.on = expr(depth - 1);
        return FromClause(std::move(j));
      }
      case 2: {
        FromClause::Values v;
        for (unsigned i = pick(3); i > 0; --i) v.rows.push_back(exprs(depth - 1));
        v.alias = alias();
        v.column_aliases = texts();
        return FromClause(std::move(v));
      }
      case 3: return FromClause(FromClause::Function{text(), exprs(depth - 1), alias(), texts(), texts()});
      default: return FromClause(FromClause::Subquery{select(depth - 1), alias(), texts()});
    }
  }

  // A statement of any of the 31 kinds; `depth` bounds both the nesting of statements (EXPLAIN,
  // PREPARE and routine bodies) and that of the expressions and queries inside them.
  Statement statement(int depth) {
    const unsigned kind = pick(31);
    const int inner = depth - 1;
    switch (kind) {
      case 0: return Statement(create_table(inner));
      case 1: return Statement(CreateIndex{opt_text(), text(), text(), texts(), flip(), text_pairs()});
      case 2: return Statement(insert(inner));
      case 3: return Statement(Box<SelectStmt>(select(inner)));
      case 4: return Statement(UpdateStmt{text(), assignments(inner), opt_expr(inner), ctes(inner), opt_from(inner),
                                          projections(inner)});
      case 5: return Statement(DeleteStmt{text(), opt_expr(inner), ctes(inner), opt_from(inner), projections(inner)});
      case 6: return Statement(DropStmt{static_cast<DropKind>(pick(4)), texts(), flip(), flip()});
      case 7: return Statement(AlterTableStmt{text(), flip(), alter_action(inner)});
      case 8: return Statement(Statement::CreateView{text(), select(inner), flip()});
      case 9: return Statement(Statement::CreateSchema{text(), flip()});
      case 10: return Statement(Statement::SetVariable{text(), text()});
      case 11: return Statement(Statement::ShowVariable{text()});
      case 12: return Statement(Statement::Discard{static_cast<DiscardTarget>(pick(4))});
      case 13:
        if (depth <= 0) return transaction();
        return Statement(Statement::Explain{flip(), flip(), opt_text(), statement(inner)});
      case 14: return Statement(Statement::Analyze{opt_text()});
      case 15: return Statement(Statement::Truncate{texts(), flip()});
      case 16: return transaction();
      case 17: return Statement(CreateSequence{text(), flip(), int64(), int64()});
      case 18: {
        SequenceRestart restart;
        switch (pick(3)) {
          case 0: restart = SequenceRestart(SequenceRestart::Unchanged{}); break;
          case 1: restart = SequenceRestart(SequenceRestart::FromStart{}); break;
          default: restart = SequenceRestart(SequenceRestart::With{int64()}); break;
        }
        return Statement(AlterSequence{text(), flip(), restart, opt_int64(), opt_int64()});
      }
      case 19: return Statement(Statement::CreateTableAs{text(), flip(), select(inner)});
      case 20:
        if (depth <= 0) return transaction();
        return Statement(Statement::Prepare{text(), statement(inner)});
      case 21: return Statement(Statement::Execute{text(), exprs(inner)});
      case 22: return Statement(Statement::Deallocate{opt_text()});
      case 23: {
        Statement::Values v;
        for (unsigned i = pick(3); i > 0; --i) v.rows.push_back(exprs(inner));
        return Statement(std::move(v));
      }
      case 24: return Statement(CreateForeignServer{text(), text(), text_pairs(), flip()});
      case 25: return Statement(CreateForeignTable{text(), text(), column_defs(inner), text_pairs(), flip()});
      case 26: return Statement(merge(inner));
      case 27: return Statement(Box<CreateFunction>(create_function(inner)));
      case 28: {
        DropFunctionStmt d{flip(), flip(), flip(), {}};
        for (unsigned i = pick(3); i > 0; --i) {
          d.items.push_back({text(), flip() ? std::optional(texts()) : std::nullopt});
        }
        return Statement(std::move(d));
      }
      case 29: return Statement(Statement::DoBlock{text(), text()});
      default: return Statement(Statement::Call{text(), exprs(inner)});
    }
  }

  std::vector<Statement> statements(int depth) {
    std::vector<Statement> out;
    for (unsigned i = pick(4); i > 0; --i) out.push_back(statement(depth));
    return out;
  }

 private:
  std::optional<std::string> opt_text() { return flip() ? std::optional(text()) : std::nullopt; }
  std::vector<TextPair> text_pairs() {
    std::vector<TextPair> out;
    for (unsigned i = pick(3); i > 0; --i) out.emplace_back(text(), text());
    return out;
  }
  std::int64_t int64() {
    static const std::int64_t kValues[] = {0, 1, -1, 42, std::numeric_limits<std::int64_t>::min(),
                                           std::numeric_limits<std::int64_t>::max()};
    return kValues[pick(std::size(kValues))];
  }
  std::optional<std::int64_t> opt_int64() { return flip() ? std::optional(int64()) : std::nullopt; }
  std::uint32_t uint32() { return pick(3) == 0 ? std::numeric_limits<std::uint32_t>::max() : pick(2000); }
  std::optional<Expr> opt_expr(int depth) { return flip() ? std::optional(expr(depth)) : std::nullopt; }
  std::optional<FromClause> opt_from(int depth) { return flip() ? std::optional(from(depth)) : std::nullopt; }
  std::vector<Projection> projections(int depth) {
    std::vector<Projection> out;
    for (unsigned i = pick(3); i > 0; --i) out.push_back({expr(depth), opt_text()});
    return out;
  }
  std::vector<CTE> ctes(int depth) {
    std::vector<CTE> out;
    for (unsigned i = pick(2); i > 0; --i) out.push_back(CTE{text(), texts(), flip(), select(depth)});
    return out;
  }
  std::vector<Assignment> assignments(int depth) {
    std::vector<Assignment> out;
    for (unsigned i = pick(3); i > 0; --i) out.emplace_back(text(), expr(depth));
    return out;
  }

  ColumnType column_type(int depth) {
    switch (pick(depth > 0 ? 16 : 15)) {
      case 0: return ColumnType(ColumnType::Integer{});
      case 1: return ColumnType(ColumnType::Boolean{});
      case 2: return ColumnType(ColumnType::Text{});
      case 3: return ColumnType(ColumnType::Real{});
      case 4: {
        ColumnType::Numeric n;
        if (flip()) n.precision = uint32();
        if (flip()) n.scale = pick(3) == 0 ? std::numeric_limits<std::int32_t>::min() : static_cast<std::int32_t>(pick(20));
        return ColumnType(n);
      }
      case 5: return ColumnType(ColumnType::Json{});
      case 6: return ColumnType(ColumnType::JsonB{});
      case 7: return ColumnType(ColumnType::Bytea{});
      case 8: return ColumnType(ColumnType::Date{});
      case 9: return ColumnType(ColumnType::Time{});
      case 10: return ColumnType(ColumnType::TimeTz{});
      case 11: return ColumnType(ColumnType::Timestamp{});
      case 12: return ColumnType(ColumnType::TimestampTz{});
      case 13: return ColumnType(ColumnType::Vector{uint32()});
      case 14: return ColumnType(ColumnType::Tensor{uint32()});
      default: return ColumnType(ColumnType::Array{column_type(depth - 1)});
    }
  }
  ForeignKeyAction fk_action() { return static_cast<ForeignKeyAction>(pick(5)); }
  ForeignKeyMatch fk_match() { return static_cast<ForeignKeyMatch>(pick(2)); }
  ColumnDef column_def(int depth) {
    ColumnDef c{text(), column_type(2), flip(), flip(), flip(), flip(), opt_expr(depth), opt_expr(depth), std::nullopt};
    if (flip()) c.references = ForeignKeyRef{text(), text(), fk_action(), fk_action(), fk_match()};
    return c;
  }
  std::vector<ColumnDef> column_defs(int depth) {
    std::vector<ColumnDef> out;
    for (unsigned i = pick(3); i > 0; --i) out.push_back(column_def(depth));
    return out;
  }
  TableKeyConstraint key_constraint() {
    return {opt_text(), static_cast<TableKeyConstraintKind>(pick(2)), texts(), flip()};
  }
  CreateTable create_table(int depth) {
    CreateTable t{text(), column_defs(depth), flip(), {}, {}, {}};
    for (unsigned i = pick(2); i > 0; --i) t.checks.push_back({opt_text(), expr(depth)});
    for (unsigned i = pick(2); i > 0; --i) {
      t.foreign_keys.push_back({opt_text(), texts(), text(), texts(), fk_action(), fk_action(), texts(), fk_match()});
    }
    for (unsigned i = pick(2); i > 0; --i) t.key_constraints.push_back(key_constraint());
    return t;
  }
  InsertStmt insert(int depth) {
    InsertStmt s{text(), texts(), ctes(depth), {}, std::nullopt, std::nullopt, projections(depth)};
    for (unsigned i = pick(3); i > 0; --i) s.rows.push_back(exprs(depth));
    if (flip()) s.select_source = Box<SelectStmt>(select(depth));
    if (flip()) {
      OnConflict oc{texts(), OnConflictAction(OnConflictAction::Nothing{})};
      if (flip()) oc.action = OnConflictAction(OnConflictAction::Update{assignments(depth), opt_expr(depth)});
      s.on_conflict = std::move(oc);
    }
    return s;
  }
  AlterTableAction alter_action(int depth) {
    using A = AlterTableAction;
    switch (pick(10)) {
      case 0: return A(A::AddColumn{column_def(depth), flip()});
      case 1: return A(A::AddKeyConstraint{key_constraint()});
      case 2: return A(A::DropColumn{text(), flip(), flip()});
      case 3: return A(A::RenameColumn{text(), text()});
      case 4: return A(A::RenameTable{text()});
      case 5: return A(A::SetDefault{text(), expr(depth)});
      case 6: return A(A::DropDefault{text()});
      case 7: return A(A::SetNotNull{text()});
      case 8: return A(A::DropNotNull{text()});
      default: return A(A::AlterColumnType{text(), column_type(2)});
    }
  }
  MergeStmt merge(int depth) {
    MergeStmt m{text(), opt_text(), from(depth), expr(depth), {}, projections(depth)};
    for (unsigned i = pick(4); i > 0; --i) {
      switch (pick(5)) {
        case 0: m.when_clauses.emplace_back(MergeWhen::UpdateMatched{opt_expr(depth), assignments(depth)}); break;
        case 1: m.when_clauses.emplace_back(MergeWhen::DeleteMatched{opt_expr(depth)}); break;
        case 2:
          m.when_clauses.emplace_back(MergeWhen::InsertNotMatched{opt_expr(depth), texts(), exprs(depth)});
          break;
        case 3: m.when_clauses.emplace_back(MergeWhen::NothingMatched{opt_expr(depth)}); break;
        default: m.when_clauses.emplace_back(MergeWhen::NothingNotMatched{opt_expr(depth)}); break;
      }
    }
    return m;
  }
  CreateFunction create_function(int depth) {
    CreateFunction f;
    f.name = text();
    f.or_replace = flip();
    f.is_procedure = flip();
    for (unsigned i = pick(3); i > 0; --i) {
      f.params.push_back({text(), text(), static_cast<FunctionParamMode>(pick(4)), opt_expr(depth)});
    }
    switch (pick(4)) {
      case 0: f.returns = FunctionReturns(FunctionReturns::None{}); break;
      case 1: f.returns = FunctionReturns(FunctionReturns::Scalar{text()}); break;
      case 2: f.returns = FunctionReturns(FunctionReturns::SetOf{text()}); break;
      default: f.returns = FunctionReturns(FunctionReturns::Table{}); break;
    }
    f.language = text();
    if (flip() || depth <= 0) {
      f.body = FunctionBody(FunctionBody::Source{text()});
    } else {
      f.body = FunctionBody(FunctionBody::Statements(statements(depth)));
    }
    f.volatility = static_cast<FunctionVolatility>(pick(3));
    f.strict = flip();
    return f;
  }
  Statement transaction() {
    using T = TransactionStmt;
    switch (pick(6)) {
      case 0: return Statement(T(T::Begin{}));
      case 1: return Statement(T(T::Commit{}));
      case 2: return Statement(T(T::Rollback{}));
      case 3: return Statement(T(T::Savepoint{text()}));
      case 4: return Statement(T(T::ReleaseSavepoint{text()}));
      default: return Statement(T(T::RollbackToSavepoint{text()}));
    }
  }

  unsigned pick(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(rng_); }
  bool flip() { return pick(2) == 0; }

  std::string text() {
    static const char* const kTexts[] = {"a", "t.x", "Mixed \"Q\"", "back\\slash", "tab\there", "nl\n",
                                         "ctl\x01\x1f", "del\x7f", "caf\xc3\xa9", "", "\xe2\x80\x8b"};
    return kTexts[pick(std::size(kTexts))];
  }
  std::vector<std::string> texts() {
    std::vector<std::string> out;
    for (unsigned i = pick(3); i > 0; --i) out.push_back(text());
    return out;
  }
  Expr literal() {
    static const char* const kLiterals[] = {
        R"({"Literal":null})",      R"({"Literal":true})",        R"({"Literal":-9223372036854775808})",
        R"({"Literal":1.5e-7})",    R"({"Literal":"x\u0000y"})",  R"({"Literal":[1,[2,[]],{"k":null}]})",
        R"({"Literal":{}})",        R"({"Literal":0.1})",         R"({"Literal":1e300})"};
    return read<Expr>(kLiterals[pick(std::size(kLiterals))]);
  }
  Expr leaf() {
    switch (pick(4)) {
      case 0: return Expr();
      case 1: return Expr(Expr::Column{text()});
      case 2: return Expr(Expr::Param{pick(1000)});
      default: return literal();
    }
  }
  std::vector<Expr> exprs(int depth) {
    std::vector<Expr> out;
    for (unsigned i = pick(3); i > 0; --i) out.push_back(expr(depth));
    return out;
  }
  std::vector<OrderBy> order_bys(int depth) {
    std::vector<OrderBy> out;
    for (unsigned i = pick(3); i > 0; --i) {
      out.push_back({expr(depth), flip(), pick(3) == 0 ? std::nullopt : std::optional(static_cast<NullsOrder>(pick(2)))});
    }
    return out;
  }
  FrameBound bound(int depth) {
    switch (pick(5)) {
      case 0: return FrameBound(FrameBound::UnboundedPreceding{});
      case 1: return FrameBound(FrameBound::UnboundedFollowing{});
      case 2: return FrameBound(FrameBound::CurrentRow{});
      case 3: return FrameBound(FrameBound::Preceding{expr(depth)});
      default: return FrameBound(FrameBound::Following{expr(depth)});
    }
  }
  WindowSpec window(int depth) {
    WindowSpec w{exprs(depth), order_bys(depth), std::nullopt};
    if (flip()) w.frame = WindowFrame{static_cast<FrameMode>(pick(3)), bound(depth), bound(depth)};
    return w;
  }

  std::mt19937 rng_;
};

}  // namespace zoq_sql::ast::testing
