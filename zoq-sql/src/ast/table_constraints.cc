#include "zoq-sql/ast/table_constraints.h"

#include "describe_debug.h"

namespace zoq_sql::ast {

void debug_fmt(Formatter& f, TableKeyConstraintKind v) { detail::debug_described(f, v); }
void debug_fmt(Formatter& f, ForeignKeyAction v) { detail::debug_described(f, v); }
void debug_fmt(Formatter& f, ForeignKeyMatch v) { detail::debug_described(f, v); }
void debug_fmt(Formatter& f, const TableCheck& v) { detail::debug_described(f, v); }
void debug_fmt(Formatter& f, const TableKeyConstraint& v) { detail::debug_described(f, v); }
void debug_fmt(Formatter& f, const ForeignKey& v) { detail::debug_described(f, v); }
void debug_fmt(Formatter& f, const ForeignKeyRef& v) { detail::debug_described(f, v); }
void debug_fmt(Formatter& f, const TableConstraintSet& v) { detail::debug_described(f, v); }

zoq_core::json::JsonResult<TableConstraintSet> read_stored_constraint_set(std::string_view text) {
  if (text.empty()) return TableConstraintSet{};
  return zoq_core::json::from_json<TableConstraintSet>(text);
}

zoq_core::json::JsonResult<std::string> write_stored_constraint_set(const TableConstraintSet& set) {
  return to_stored_json(set);
}

}  // namespace zoq_sql::ast
