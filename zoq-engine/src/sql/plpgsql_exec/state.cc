// The interpreter's state: construction with argument binding and variable defaults, the
// names through which expressions see variables, assignment to datums and INTO targets, and
// the evaluation of routine expressions and embedded statements with the variables bound.
#include <cctype>

#include <fmt/format.h>

#include "interpreter.h"
#include "zoq-engine/sql/driver.h"
#include "zoq-sql/expr/binary.h"

namespace zoq_engine::sql::plpgsql_exec {

using zoq_sql::ast::FunctionParamMode;
using zoq_sql::ast::FunctionReturns;

namespace {

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool ascii_iequal(std::string_view a, std::string_view b) { return a.size() == b.size() && ascii_lower(a) == ascii_lower(b); }

// The first key of the record, in key order, that names the field without regard to case.
ValueMap::iterator find_field(ValueMap& map, std::string_view field) {
  for (auto it = map.begin(); it != map.end(); ++it) {
    if (ascii_iequal(it->first, field)) return it;
  }
  return map.end();
}

SQLError routine_error(std::string_view sqlstate, std::string message) {
  return SQLError::routine(std::string(sqlstate), std::move(message));
}

}  // namespace

Value row_value(const ValueMap& row, std::string_view name) {
  if (auto it = row.find(name); it != row.end()) return it->second;
  for (const auto& [key, value] : row) {
    const auto dot = key.rfind('.');
    if (dot != std::string::npos && std::string_view(key).substr(dot + 1) == name) return value;
  }
  return Value::null();
}

bool truthy(const Value& v) { return zoq_sql::expr::binary::truthy(v); }

bool returns_void(const CreateFunction& def) {
  const auto* s = std::get_if<FunctionReturns::Scalar>(&def.returns.node);
  return s && s->type_name == "void";
}

bool returns_set(const CreateFunction& def) {
  return std::holds_alternative<FunctionReturns::SetOf>(def.returns.node) ||
         std::holds_alternative<FunctionReturns::Table>(def.returns.node);
}

// ---- construction ----

SQLResult<Interpreter> Interpreter::create(Engine& engine, const CreateFunction& definition,
                                           const PLpgSQLFunction& function, std::vector<Value> args) {
  const auto& params = definition.params;
  const auto& datums = function.datums;
  if (datums.size() < params.size()) {
    return std::unexpected(SQLError::internal("PL/pgSQL datum table is smaller than the parameter list"));
  }
  if (args.size() != definition.signature_arity()) {
    return std::unexpected(SQLError::internal(fmt::format("PL/pgSQL routine `{}` received {} bound arguments for a signature of {}",
                                                          definition.name, args.size(), definition.signature_arity())));
  }
  Interpreter in;
  in.engine_ = &engine;
  in.definition_ = &definition;
  in.datums_ = &datums;
  in.found_datum_ = function.found_varno;
  in.returns_set_ = returns_set(definition);

  const auto loop_vars = function.fori_variable_datums();
  for (DatumNo n = 0; n < datums.size(); ++n) {
    if (loop_vars.contains(n)) continue;
    if (const auto* v = std::get_if<PLpgSQLDatum::Var>(&datums[n].node)) {
      in.names_[v->refname].push_back(n);
    } else if (const auto* r = std::get_if<PLpgSQLDatum::Rec>(&datums[n].node)) {
      in.names_[r->refname].push_back(n);
    }
  }
  for (DatumNo i = 0; i < params.size(); ++i) {
    if (params[i].mode != FunctionParamMode::In) in.out_params_.push_back(i);
  }
  in.values_.assign(datums.size(), Value::null());

  std::size_t cursor = 0;
  for (std::size_t i = 0; i < params.size(); ++i) {
    const auto mode = params[i].mode;
    const bool takes = mode == FunctionParamMode::In || mode == FunctionParamMode::InOut ||
                       (mode == FunctionParamMode::Out && definition.is_procedure);
    if (!takes) continue;
    if (cursor >= args.size()) {
      return std::unexpected(SQLError::internal(fmt::format(
          "PL/pgSQL routine `{}` ran out of validated arguments while binding parameter {}", definition.name, i + 1)));
    }
    Value arg = std::move(args[cursor++]);
    // A procedure's OUT parameter starts as Null whatever the caller passed for it.
    if (mode != FunctionParamMode::Out) in.values_[i] = std::move(arg);
  }
  if (cursor != args.size()) {
    return std::unexpected(
        SQLError::internal(fmt::format("PL/pgSQL routine `{}` left validated arguments unbound", definition.name)));
  }
  if (in.found_datum_) in.values_[*in.found_datum_] = Value::boolean(false);

  for (DatumNo n = params.size(); n < datums.size(); ++n) {
    const auto* v = std::get_if<PLpgSQLDatum::Var>(&datums[n].node);
    if (!v) continue;
    const auto lower = ascii_lower(v->refname);
    if (lower == "found" || lower == "sqlstate" || lower == "sqlerrm") continue;
    if (v->default_val) {
      auto value = in.eval_expr(*v->default_val);
      if (!value) return std::unexpected(std::move(value.error()));
      auto converted = best_effort_cast(*value, v->datatype);
      if (!converted) return std::unexpected(std::move(converted.error()));
      in.values_[n] = std::move(*converted);
    }
    if (v->notnull && in.values_[n].is_null()) {
      return std::unexpected(
          routine_error("22004", fmt::format("null value cannot be assigned to variable \"{}\" declared NOT NULL", v->refname)));
    }
  }
  return in;
}

RoutineOutcome Interpreter::into_outcome() && {
  RoutineOutcome out;
  for (DatumNo n : out_params_) out.out_values.push_back(values_[n]);
  out.rows = std::move(returned_rows_);
  out.return_value = std::move(return_value_);
  return out;
}

// ---- names ----

void Interpreter::push_binding(const std::string& name, DatumNo datum) { names_[name].push_back(datum); }

void Interpreter::pop_binding(const std::string& name) {
  auto it = names_.find(name);
  if (it == names_.end()) return;
  it->second.pop_back();
  if (it->second.empty()) names_.erase(it);
}

SQLResult<std::string> Interpreter::datum_name(DatumNo datum) const {
  if (datum >= datums_->size()) {
    return std::unexpected(SQLError::internal(fmt::format("PL/pgSQL references missing datum {}", datum)));
  }
  const auto& node = (*datums_)[datum].node;
  if (const auto* v = std::get_if<PLpgSQLDatum::Var>(&node)) return v->refname;
  if (const auto* r = std::get_if<PLpgSQLDatum::Rec>(&node)) return r->refname;
  return std::unexpected(SQLError::internal(fmt::format("PL/pgSQL datum {} does not have a bindable name", datum)));
}

std::optional<DatumNo> DatumResolver::lookup(std::string_view name) const {
  const auto& names = interp_.names_;
  auto it = names.find(name);
  if (it == names.end()) {
    const auto lower = ascii_lower(name);
    if (lower != name) it = names.find(lower);
  }
  if (it == names.end() || it->second.empty()) return std::nullopt;
  return it->second.back();
}

pl::binding::Resolution DatumResolver::resolve_name(std::string_view name) const {
  if (!interp_.caught_errors_.empty()) {
    const auto lower = ascii_lower(name);
    if (lower == "sqlstate") return std::optional<Value>(Value::str(interp_.caught_errors_.back().first));
    if (lower == "sqlerrm") return std::optional<Value>(Value::str(interp_.caught_errors_.back().second));
  }
  auto n = lookup(name);
  if (!n) return std::optional<Value>{};
  return std::optional<Value>(interp_.values_[*n]);
}

pl::binding::Resolution DatumResolver::resolve_qualified(std::string_view qualifier, std::string_view name) const {
  auto n = lookup(qualifier);
  if (!n) return std::optional<Value>{};
  const auto* rec = std::get_if<PLpgSQLDatum::Rec>(&(*interp_.datums_)[*n].node);
  if (!rec) return std::optional<Value>{};
  const Value& value = interp_.values_[*n];
  if (value.is_null()) {
    return std::unexpected(routine_error("55000", fmt::format("record \"{}\" is not assigned yet", rec->refname)));
  }
  if (const auto* map = value.get_if<zoq_core::types::value::ValueKind::Map>()) {
    for (const auto& [key, field] : *map) {
      if (ascii_iequal(key, name)) return std::optional<Value>(field);
    }
    return std::unexpected(routine_error("42703", fmt::format("record \"{}\" has no field \"{}\"", rec->refname, name)));
  }
  return std::optional<Value>{};
}

pl::binding::Resolution DatumResolver::resolve_param(std::uint64_t number) const {
  if (number < 1 || number > interp_.definition_->params.size()) return std::optional<Value>{};
  return std::optional<Value>(interp_.values_[number - 1]);
}

// PL/pgSQL refuses a name that is both a variable and a column of a table the statement
// reads, instead of silently letting the variable win.
std::optional<std::vector<std::string>> DatumResolver::relation_columns(std::string_view relation) const {
  return relation_column_names(*interp_.engine_, relation);
}

std::optional<std::vector<std::string>> relation_column_names(Engine& engine, std::string_view relation) {
  auto table = engine.try_table(relation);
  if (!table || !*table) return std::nullopt;
  return (*table)->columns.read([](const auto& defs) {
    std::vector<std::string> names;
    for (const auto& d : defs) names.push_back(d.name);
    return names;
  });
}

// ---- evaluation ----

SQLResult<Value> Interpreter::eval_expr(const zoq_sql::ast::expressions::Expr& expr) {
  DatumResolver resolver(*this);
  auto bound = pl::binding::bind_expr(expr, resolver);
  if (!bound) return std::unexpected(std::move(bound.error()));
  return eval_lowered_expression(*engine_, *bound);
}

SQLResult<StatementResult> Interpreter::exec_query(const zoq_sql::ast::Statement& statement) {
  DatumResolver resolver(*this);
  auto bound = pl::binding::bind_statement(statement, resolver);
  if (!bound) return std::unexpected(std::move(bound.error()));
  return execute_compiled_statement(*engine_, *bound, {});
}

// ---- assignment ----

SQLResult<void> Interpreter::assign_datum(DatumNo datum, Value value) {
  if (datum >= datums_->size()) {
    return std::unexpected(SQLError::internal(fmt::format("PL/pgSQL references missing datum {}", datum)));
  }
  const auto& node = (*datums_)[datum].node;
  if (const auto* v = std::get_if<PLpgSQLDatum::Var>(&node)) {
    if (v->isconst) {
      return std::unexpected(routine_error("22005", fmt::format("variable \"{}\" is declared CONSTANT", v->refname)));
    }
    auto converted = best_effort_cast(value, v->datatype);
    if (!converted) return std::unexpected(std::move(converted.error()));
    if (v->notnull && converted->is_null()) {
      return std::unexpected(
          routine_error("22004", fmt::format("null value cannot be assigned to variable \"{}\" declared NOT NULL", v->refname)));
    }
    values_[datum] = std::move(*converted);
    return {};
  }
  if (std::holds_alternative<PLpgSQLDatum::Rec>(node)) {
    if (!value.is_null() && value.kind() != zoq_core::types::value::ValueKind::Map) {
      return std::unexpected(routine_error("42804", "cannot assign non-composite value to a record variable"));
    }
    values_[datum] = std::move(value);
    return {};
  }
  if (const auto* f = std::get_if<PLpgSQLDatum::RecField>(&node)) {
    auto record = datum_name(f->recparentno);
    if (!record) return std::unexpected(std::move(record.error()));
    Value& parent = values_[f->recparentno];
    auto* map = parent.get_if<zoq_core::types::value::ValueKind::Map>();
    if (!map) return std::unexpected(routine_error("55000", fmt::format("record \"{}\" is not assigned yet", *record)));
    auto it = find_field(*map, f->fieldname);
    if (it == map->end()) {
      return std::unexpected(routine_error("42703", fmt::format("record \"{}\" has no field \"{}\"", *record, f->fieldname)));
    }
    it->second = std::move(value);
    return {};
  }
  return std::unexpected(SQLError::internal("direct assignment to a row datum"));
}

SQLResult<void> Interpreter::assign_into(const IntoTarget& target, const std::vector<std::string>& columns,
                                         const ValueMap* row) {
  if (const auto* rec = std::get_if<IntoTarget::Record>(&target.node)) {
    if (!row) {
      values_[rec->datum] = Value::null();
      return {};
    }
    ValueMap map;
    for (const auto& c : columns) map.insert_or_assign(c, row_value(*row, c));
    values_[rec->datum] = Value::map(std::move(map));
    return {};
  }
  const auto& fields = std::get<IntoTarget::Row>(target.node).fields;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    Value v = row && i < columns.size() ? row_value(*row, columns[i]) : Value::null();
    if (auto r = assign_datum(fields[i].varno, std::move(v)); !r) return r;
  }
  return {};
}

void Interpreter::set_found(bool found) {
  if (found_datum_) values_[*found_datum_] = Value::boolean(found);
}

}  // namespace zoq_engine::sql::plpgsql_exec
