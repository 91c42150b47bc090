// Statement execution of the interpreter: blocks (with the nested transaction and handlers of
// an EXCEPTION clause), assignments, IF and CASE, the four loop forms with EXIT and CONTINUE,
// RETURN and RETURN NEXT; the SQL statements, RAISE and GET DIAGNOSTICS are dispatched to
// their own files.
#include <limits>

#include <fmt/format.h>

#include "interpreter.h"

namespace zoq_engine::sql::plpgsql_exec {

using zoq_sql::ast::FunctionReturns;
using zoq_sql::ast::TransactionStmt;

namespace {

SQLError routine_error(std::string_view sqlstate, std::string message) {
  return SQLError::routine(std::string(sqlstate), std::move(message));
}

// An EXIT naming the block ends it normally.
Flow apply_block_label(const PLpgSQLBlock& block, Flow flow) {
  if (flow.kind == Flow::Kind::Exit && flow.label && block.label && *flow.label == *block.label) return Flow::normal();
  return flow;
}

// A loop ends normally when its body asked to leave, and passes any other flow on.
Flow loop_result(const LoopSignal& signal) {
  return signal.kind == LoopSignal::Kind::Pass ? signal.flow : Flow::normal();
}

}  // namespace

bool Interpreter::must_return_value() const {
  if (definition_->is_procedure || returns_set_ || !out_params_.empty()) return false;
  return std::holds_alternative<FunctionReturns::Scalar>(definition_->returns.node) && !returns_void(*definition_);
}

SQLResult<void> Interpreter::run(const PLpgSQLBlock& block) {
  auto flow = exec_block(block);
  if (!flow) return std::unexpected(std::move(flow.error()));
  switch (flow->kind) {
    case Flow::Kind::Return: return {};
    case Flow::Kind::Normal:
      if (must_return_value()) return std::unexpected(routine_error("2F005", "control reached end of function without RETURN"));
      return {};
    case Flow::Kind::Exit: return std::unexpected(SQLError::internal("EXIT escaped every enclosing loop and block"));
    case Flow::Kind::Continue: return std::unexpected(SQLError::internal("CONTINUE escaped every enclosing loop"));
  }
  return {};
}

SQLResult<Flow> Interpreter::exec_block(const PLpgSQLBlock& block) {
  if (block.exceptions.empty()) {
    auto flow = exec_stmts(block.body);
    if (!flow) return flow;
    return apply_block_label(block, std::move(*flow));
  }
  auto flow = exec_guarded_block(block);
  if (!flow) return flow;
  return apply_block_label(block, std::move(*flow));
}

// The statements run in a nested transaction so that a caught error undoes exactly the
// block's own database changes; the handler runs after the rollback.
SQLResult<Flow> Interpreter::exec_guarded_block(const PLpgSQLBlock& block) {
  if (engine_->transaction_depth() == 0) {
    return std::unexpected(SQLError::internal("PL/pgSQL exception block executed outside a statement transaction"));
  }
  if (auto b = engine_->run_transaction_statement(TransactionStmt::Begin{}); !b) return std::unexpected(std::move(b.error()));
  auto flow = exec_stmts(block.body);
  if (flow) {
    if (auto c = engine_->run_transaction_statement(TransactionStmt::Commit{}); !c) return std::unexpected(std::move(c.error()));
    return flow;
  }
  SQLError error = std::move(flow.error());
  if (auto r = engine_->run_transaction_statement(TransactionStmt::Rollback{}); !r) {
    return std::unexpected(SQLError::internal(fmt::format("PL/pgSQL exception-block rollback failed: {}; original error: {}",
                                                          r.error().to_string(), error.to_string())));
  }
  if (error.kind() == zoq_sql::error::SQLErrorKind::Cancelled) return std::unexpected(std::move(error));
  const std::string sqlstate(error.sqlstate());
  for (const auto& arm : block.exceptions) {
    auto matches = arm_matches(arm.conditions, sqlstate);
    if (!matches) return std::unexpected(std::move(matches.error()));
    if (!*matches) continue;
    caught_errors_.emplace_back(sqlstate, routine_message(error));
    auto handled = exec_stmts(arm.action);
    caught_errors_.pop_back();
    return handled;
  }
  return std::unexpected(std::move(error));
}

SQLResult<Flow> Interpreter::exec_stmts(const PLpgSQLStmtList& stmts) {
  for (const auto& stmt : stmts) {
    auto flow = exec_stmt(stmt);
    if (!flow || flow->kind != Flow::Kind::Normal) return flow;
  }
  return Flow::normal();
}

SQLResult<LoopSignal> Interpreter::exec_loop_body(const std::optional<std::string>& label, const PLpgSQLStmtList& body) {
  for (const auto& stmt : body) {
    auto flow = exec_stmt(stmt);
    if (!flow) return std::unexpected(std::move(flow.error()));
    const bool ours = !flow->label || (label && *flow->label == *label);
    switch (flow->kind) {
      case Flow::Kind::Normal: continue;
      case Flow::Kind::Exit:
        if (ours) return LoopSignal{LoopSignal::Kind::Leave, {}};
        return LoopSignal{LoopSignal::Kind::Pass, std::move(*flow)};
      case Flow::Kind::Continue:
        if (ours) return LoopSignal{LoopSignal::Kind::Next, {}};
        return LoopSignal{LoopSignal::Kind::Pass, std::move(*flow)};
      case Flow::Kind::Return: return LoopSignal{LoopSignal::Kind::Pass, std::move(*flow)};
    }
  }
  return LoopSignal{LoopSignal::Kind::Next, {}};
}

SQLResult<std::int64_t> Interpreter::eval_loop_bound(const zoq_sql::ast::expressions::Expr& expr, std::string_view word) {
  auto v = eval_expr(expr);
  if (!v) return std::unexpected(std::move(v.error()));
  if (v->is_null()) return std::unexpected(routine_error("22004", fmt::format("{} bound of FOR loop cannot be null", word)));
  return to_i64_value(*v);
}

SQLResult<Flow> Interpreter::exec_fori(const PLpgSQLStmt::ForI& loop) {
  auto lower = eval_loop_bound(loop.lower, "lower");
  if (!lower) return std::unexpected(std::move(lower.error()));
  auto upper = eval_loop_bound(loop.upper, "upper");
  if (!upper) return std::unexpected(std::move(upper.error()));
  std::int64_t step = 1;
  if (loop.step) {
    auto by = eval_expr(*loop.step);
    if (!by) return std::unexpected(std::move(by.error()));
    if (by->is_null()) return std::unexpected(routine_error("22004", "BY value of FOR loop cannot be null"));
    auto n = to_i64_value(*by);
    if (!n) return std::unexpected(std::move(n.error()));
    if (*n <= 0) return std::unexpected(routine_error("22023", "BY value of FOR loop must be greater than zero"));
    step = *n;
  }
  bool ran = false;
  Flow result = Flow::normal();
  std::int64_t counter = *lower;
  while (loop.reverse ? counter >= *upper : counter <= *upper) {
    ran = true;
    values_[loop.var] = Value::integer(counter);
    auto signal = exec_loop_body(loop.label, loop.body);
    if (!signal) return std::unexpected(std::move(signal.error()));
    if (signal->kind != LoopSignal::Kind::Next) {
      result = loop_result(*signal);
      break;
    }
    // The counter stops at the edge of the 64-bit range instead of wrapping around.
    if (loop.reverse) {
      if (counter < std::numeric_limits<std::int64_t>::min() + step) break;
      counter -= step;
    } else {
      if (counter > std::numeric_limits<std::int64_t>::max() - step) break;
      counter += step;
    }
  }
  set_found(ran);
  return result;
}

SQLResult<Flow> Interpreter::exec_return(const PLpgSQLStmt::Return& stmt) {
  if (!stmt.expr) {
    if (must_return_value()) return std::unexpected(routine_error("2F005", "control reached end of function without RETURN"));
    return Flow{Flow::Kind::Return, std::nullopt};
  }
  if (definition_->is_procedure) return std::unexpected(routine_error("42601", "RETURN cannot have a parameter in a procedure"));
  if (returns_set_) return std::unexpected(routine_error("42601", "RETURN cannot have a parameter in function returning set"));
  if (!out_params_.empty()) {
    return std::unexpected(routine_error("42601", "RETURN cannot have a parameter in function with OUT parameters"));
  }
  if (returns_void(*definition_)) {
    return std::unexpected(routine_error("42601", "RETURN cannot have a parameter in function returning void"));
  }
  auto v = eval_expr(*stmt.expr);
  if (!v) return std::unexpected(std::move(v.error()));
  if (const auto* s = std::get_if<FunctionReturns::Scalar>(&definition_->returns.node)) {
    auto converted = best_effort_cast(*v, s->type_name);
    if (!converted) return std::unexpected(std::move(converted.error()));
    *v = std::move(*converted);
  }
  return_value_ = std::move(*v);
  return Flow{Flow::Kind::Return, std::nullopt};
}

SQLResult<void> Interpreter::exec_return_next(const std::optional<zoq_sql::ast::expressions::Expr>& expr) {
  if (!returns_set_) return std::unexpected(routine_error("42601", "cannot use RETURN NEXT in a non-SETOF function"));
  if (!out_params_.empty()) {
    if (expr) {
      return std::unexpected(routine_error("42601", "RETURN NEXT cannot have a parameter in function with OUT parameters"));
    }
    std::vector<Value> row;
    for (DatumNo n : out_params_) row.push_back(values_[n]);
    returned_rows_.push_back(std::move(row));
    return {};
  }
  if (!expr) return std::unexpected(routine_error("42601", "RETURN NEXT must have a parameter"));
  auto v = eval_expr(*expr);
  if (!v) return std::unexpected(std::move(v.error()));
  if (const auto* s = std::get_if<FunctionReturns::SetOf>(&definition_->returns.node)) {
    auto converted = best_effort_cast(*v, s->type_name);
    if (!converted) return std::unexpected(std::move(converted.error()));
    *v = std::move(*converted);
  }
  returned_rows_.push_back({std::move(*v)});
  return {};
}

SQLResult<Flow> Interpreter::exec_stmt(const PLpgSQLStmt& stmt) {
  if (!engine_->cancel_token().check()) return std::unexpected(SQLError::cancelled());
  using S = PLpgSQLStmt;
  auto normal_on_success = [](SQLResult<void> r) -> SQLResult<Flow> {
    if (!r) return std::unexpected(std::move(r.error()));
    return Flow::normal();
  };
  return std::visit(
      [&](const auto& s) -> SQLResult<Flow> {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, S::Block>) {
          return exec_block(s.block);
        } else if constexpr (std::is_same_v<T, S::Assign>) {
          auto v = eval_expr(s.expr);
          if (!v) return std::unexpected(std::move(v.error()));
          return normal_on_success(assign_datum(s.varno, std::move(*v)));
        } else if constexpr (std::is_same_v<T, S::If>) {
          auto c = eval_expr(s.cond);
          if (!c) return std::unexpected(std::move(c.error()));
          if (truthy(*c)) return exec_stmts(s.then_body);
          for (const auto& [cond, body] : s.elsifs) {
            auto e = eval_expr(cond);
            if (!e) return std::unexpected(std::move(e.error()));
            if (truthy(*e)) return exec_stmts(body);
          }
          if (s.else_body) return exec_stmts(*s.else_body);
          return Flow::normal();
        } else if constexpr (std::is_same_v<T, S::Case>) {
          if (s.t_expr && s.t_varno) {
            auto t = eval_expr(*s.t_expr);
            if (!t) return std::unexpected(std::move(t.error()));
            values_[*s.t_varno] = std::move(*t);
          }
          for (const auto& [cond, body] : s.whens) {
            auto w = eval_expr(cond);
            if (!w) return std::unexpected(std::move(w.error()));
            if (truthy(*w)) return exec_stmts(body);
          }
          if (s.else_stmts) return exec_stmts(*s.else_stmts);
          return std::unexpected(routine_error("20000", "case not found"));
        } else if constexpr (std::is_same_v<T, S::Loop>) {
          for (;;) {
            auto signal = exec_loop_body(s.label, s.body);
            if (!signal) return std::unexpected(std::move(signal.error()));
            if (signal->kind != LoopSignal::Kind::Next) return loop_result(*signal);
            // A body without statements never reaches a statement boundary.
            if (!engine_->cancel_token().check()) return std::unexpected(SQLError::cancelled());
          }
        } else if constexpr (std::is_same_v<T, S::While>) {
          for (;;) {
            if (!engine_->cancel_token().check()) return std::unexpected(SQLError::cancelled());
            auto c = eval_expr(s.cond);
            if (!c) return std::unexpected(std::move(c.error()));
            if (!truthy(*c)) return Flow::normal();
            auto signal = exec_loop_body(s.label, s.body);
            if (!signal) return std::unexpected(std::move(signal.error()));
            if (signal->kind != LoopSignal::Kind::Next) return loop_result(*signal);
          }
        } else if constexpr (std::is_same_v<T, S::ForI>) {
          auto name = datum_name(s.var);
          if (!name) return std::unexpected(std::move(name.error()));
          push_binding(*name, s.var);
          auto flow = exec_fori(s);
          pop_binding(*name);
          return flow;
        } else if constexpr (std::is_same_v<T, S::ForS>) {
          auto result = exec_query(s.query);
          if (!result) return std::unexpected(std::move(result.error()));
          Flow flow = Flow::normal();
          for (const auto& row : result->rows) {
            if (auto a = assign_into(s.target, result->columns, &row); !a) return std::unexpected(std::move(a.error()));
            auto signal = exec_loop_body(s.label, s.body);
            if (!signal) return std::unexpected(std::move(signal.error()));
            if (signal->kind != LoopSignal::Kind::Next) {
              flow = loop_result(*signal);
              break;
            }
          }
          set_found(!result->rows.empty());
          return flow;
        } else if constexpr (std::is_same_v<T, S::Exit>) {
          if (s.cond) {
            auto c = eval_expr(*s.cond);
            if (!c) return std::unexpected(std::move(c.error()));
            if (!truthy(*c)) return Flow::normal();
          }
          return Flow{s.is_exit ? Flow::Kind::Exit : Flow::Kind::Continue, s.label};
        } else if constexpr (std::is_same_v<T, S::Return>) {
          return exec_return(s);
        } else if constexpr (std::is_same_v<T, S::ReturnNext>) {
          return normal_on_success(exec_return_next(s.expr));
        } else if constexpr (std::is_same_v<T, S::ReturnQuery>) {
          return normal_on_success(exec_return_query(&s.query, nullptr));
        } else if constexpr (std::is_same_v<T, S::ReturnQueryExecute>) {
          return normal_on_success(exec_return_query(nullptr, &s));
        } else if constexpr (std::is_same_v<T, S::Raise>) {
          return normal_on_success(exec_raise(s));
        } else if constexpr (std::is_same_v<T, S::ExecSql>) {
          return normal_on_success(exec_sql(s));
        } else if constexpr (std::is_same_v<T, S::DynExecute>) {
          return normal_on_success(exec_dyn_execute(s));
        } else if constexpr (std::is_same_v<T, S::Perform>) {
          return normal_on_success(exec_perform(s));
        } else {
          static_assert(std::is_same_v<T, S::GetDiag>);
          return normal_on_success(exec_get_diagnostics(s));
        }
      },
      stmt.node);
}

}  // namespace zoq_engine::sql::plpgsql_exec
