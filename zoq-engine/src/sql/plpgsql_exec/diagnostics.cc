// The diagnostics side of the interpreter: RAISE (notices and raised errors, the message
// format and the text of values in it), GET DIAGNOSTICS, matching a caught error against the
// conditions of an exception arm, the STRICT check of INTO, and row counts.
#include <cctype>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "interpreter.h"
#include "zoq-core/types/value.h"
#include "zoq-sql/expr/casting.h"
#include "zoq-sql/plpgsql/conditions.h"

namespace zoq_engine::sql::plpgsql_exec {

using zoq_core::types::value::ValueKind;
using zoq_sql::plpgsql::RaiseLevel;
namespace conditions = zoq_sql::plpgsql::conditions;

namespace {

SQLError routine_error(std::string_view sqlstate, std::string message) {
  return SQLError::routine(std::string(sqlstate), std::move(message));
}

std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// The shortest round-trip digits of the float, written out without an exponent.
std::string float_text(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
  std::string s = fmt::format("{}", d);
  const auto e = s.find_first_of("eE");
  if (e != std::string::npos) {
    const int exponent = std::stoi(s.substr(e + 1));
    std::string mantissa = s.substr(0, e);
    const bool negative = !mantissa.empty() && mantissa[0] == '-';
    if (negative) mantissa.erase(0, 1);
    std::string digits;
    int point = static_cast<int>(mantissa.size());
    if (auto dot = mantissa.find('.'); dot != std::string::npos) {
      point = static_cast<int>(dot);
      digits = mantissa.substr(0, dot) + mantissa.substr(dot + 1);
    } else {
      digits = mantissa;
    }
    point += exponent;
    std::string out;
    if (point <= 0) {
      out = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    } else if (point >= static_cast<int>(digits.size())) {
      out = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
    } else {
      out = digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
    }
    s = negative ? "-" + out : out;
  }
  if (s.ends_with(".0")) s.resize(s.size() - 2);
  return s;
}

std::string_view level_text(RaiseLevel level) {
  switch (level) {
    case RaiseLevel::Debug: return "DEBUG";
    case RaiseLevel::Log: return "LOG";
    case RaiseLevel::Info: return "INFO";
    case RaiseLevel::Notice: return "NOTICE";
    case RaiseLevel::Warning: return "WARNING";
    case RaiseLevel::Exception: return "EXCEPTION";
  }
  return "NOTICE";
}

bool same_class_or_code(std::string_view condition_code, std::string_view sqlstate) {
  if (condition_code == sqlstate) return true;
  return condition_code.size() == 5 && condition_code.ends_with("000") && sqlstate.size() == 5 &&
         condition_code.substr(0, 2) == sqlstate.substr(0, 2);
}

}  // namespace

std::string raise_text(const Value& v) {
  switch (v.kind()) {
    case ValueKind::Null: return "<NULL>";
    case ValueKind::Bool: return v.as_bool() ? "t" : "f";
    case ValueKind::Int: return std::to_string(v.as_int());
    case ValueKind::Float: return float_text(v.as_float());
    case ValueKind::Str: return v.as_str();
    case ValueKind::Bytes: {
      std::string out = "\\x";
      for (auto b : v.as_bytes()) out += fmt::format("{:02x}", b);
      return out;
    }
    case ValueKind::Temporal: return v.as_temporal().to_sql_string();
    case ValueKind::Decimal: return v.as_decimal().to_sql_string();
    case ValueKind::List: {
      std::string out = "{";
      bool first = true;
      for (const auto& e : v.as_list()) {
        if (!first) out += ",";
        first = false;
        out += raise_text(e);
      }
      return out + "}";
    }
    case ValueKind::Map: {
      std::string out = "(";
      bool first = true;
      for (const auto& [key, e] : v.as_map()) {
        if (!first) out += ",";
        first = false;
        out += raise_text(e);
      }
      return out + ")";
    }
  }
  return {};
}

SQLResult<std::string> format_raise_message(std::string_view format, const std::vector<Value>& args) {
  std::string out;
  std::size_t next = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      out += format[i];
      continue;
    }
    if (i + 1 < format.size() && format[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    if (next >= args.size()) return std::unexpected(routine_error("42601", "too few parameters specified for RAISE"));
    out += raise_text(args[next++]);
  }
  if (next < args.size()) return std::unexpected(routine_error("42601", "too many parameters specified for RAISE"));
  return out;
}

bool looks_like_sqlstate(std::string_view text) {
  if (text.size() != 5) return false;
  for (char c : text) {
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

SQLResult<bool> arm_matches(const std::vector<std::string>& conds, std::string_view sqlstate) {
  for (const auto& condition : conds) {
    if (condition == "others") {
      if (sqlstate != "57014" && sqlstate != "P0004") return true;
      continue;
    }
    bool named = false;
    for (const auto& entry : conditions::condition_table()) {
      if (entry.name != condition) continue;
      named = true;
      if (same_class_or_code(entry.sqlstate, sqlstate)) return true;
    }
    if (named) continue;
    if (looks_like_sqlstate(condition)) {
      if (same_class_or_code(ascii_upper(condition), sqlstate)) return true;
      continue;
    }
    return std::unexpected(SQLError::internal(fmt::format("unrecognized PL/pgSQL exception condition `{}`", condition)));
  }
  return false;
}

std::string routine_message(const SQLError& e) {
  if (const auto* r = e.as<SQLError::Routine>()) return r->message;
  return e.to_string();
}

SQLResult<std::int64_t> result_row_count(const StatementResult& result) {
  if (!result.columns.empty()) return static_cast<std::int64_t>(result.rows.size());
  if (result.affected_rows > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return std::unexpected(SQLError::internal(
        fmt::format("{} count {} exceeds PL/pgSQL's signed 64-bit ROW_COUNT range", "affected-row", result.affected_rows)));
  }
  return static_cast<std::int64_t>(result.affected_rows);
}

SQLResult<void> strict_into_check(std::int64_t count) {
  if (count == 1) return {};
  if (count == 0) return std::unexpected(routine_error("P0002", "query returned no rows"));
  return std::unexpected(routine_error("P0003", "query returned more than one row"));
}

SQLResult<std::int64_t> to_i64_value(const Value& v) {
  auto cast = zoq_sql::expr::casting::cast_value(v, "bigint");
  if (!cast) return std::unexpected(std::move(cast.error()));
  if (cast->kind() == ValueKind::Int) return cast->as_int();
  return std::unexpected(SQLError::type_mismatch(
      fmt::format("expected an integer, got {}", zoq_core::types::value::to_debug_string(*cast))));
}

SQLError return_query_context_error() { return routine_error("42601", "cannot use RETURN QUERY in a non-SETOF function"); }

SQLResult<void> Interpreter::exec_raise(const PLpgSQLStmt::Raise& stmt) {
  if (!stmt.condname && !stmt.message) {
    if (caught_errors_.empty()) {
      return std::unexpected(routine_error("0Z002", "RAISE without parameters cannot be used outside an exception handler"));
    }
    return std::unexpected(routine_error(caught_errors_.back().first, caught_errors_.back().second));
  }
  std::string message;
  if (stmt.message) {
    std::vector<Value> args;
    for (const auto& p : stmt.params) {
      auto v = eval_expr(p);
      if (!v) return std::unexpected(std::move(v.error()));
      args.push_back(std::move(*v));
    }
    auto formatted = format_raise_message(*stmt.message, args);
    if (!formatted) return std::unexpected(std::move(formatted.error()));
    message = std::move(*formatted);
  } else {
    message = *stmt.condname;
  }
  if (stmt.level != RaiseLevel::Exception) {
    engine_->push_sql_notice(std::string(level_text(stmt.level)), std::move(message));
    return {};
  }
  std::string sqlstate = "P0001";
  if (stmt.condname) {
    if (auto code = conditions::condition_sqlstate(*stmt.condname)) {
      sqlstate = std::string(*code);
    } else if (looks_like_sqlstate(*stmt.condname)) {
      sqlstate = ascii_upper(*stmt.condname);
    } else {
      return std::unexpected(SQLError::internal(fmt::format("unrecognized PL/pgSQL RAISE condition `{}`", *stmt.condname)));
    }
  }
  return std::unexpected(routine_error(sqlstate, std::move(message)));
}

SQLResult<void> Interpreter::exec_get_diagnostics(const PLpgSQLStmt::GetDiag& stmt) {
  for (const auto& [item, target] : stmt.items) {
    if (item != "ROW_COUNT") return std::unexpected(SQLError::unsupported(fmt::format("GET DIAGNOSTICS {}", item)));
    if (auto r = assign_datum(target, Value::integer(row_count_)); !r) return r;
  }
  return {};
}

}  // namespace zoq_engine::sql::plpgsql_exec
