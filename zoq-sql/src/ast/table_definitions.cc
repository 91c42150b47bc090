#include "zoq-sql/ast/table_definitions.h"

#include "describe_debug.h"

namespace zoq_sql::ast {

void debug_fmt(Formatter& f, const ColumnType& v) { detail::debug_described(f, v); }
void debug_fmt(Formatter& f, const ColumnDef& v) { detail::debug_described(f, v); }
void debug_fmt(Formatter& f, const CreateTable& v) { detail::debug_described(f, v); }
void debug_fmt(Formatter& f, const CreateIndex& v) { detail::debug_described(f, v); }
void debug_fmt(Formatter& f, const CreateForeignServer& v) { detail::debug_described(f, v); }
void debug_fmt(Formatter& f, const CreateForeignTable& v) { detail::debug_described(f, v); }

zoq_core::json::JsonResult<std::vector<ColumnDef>> read_stored_column_list(std::string_view text) {
  if (text.empty()) return std::vector<ColumnDef>{};
  return zoq_core::json::from_json<std::vector<ColumnDef>>(text);
}

zoq_core::json::JsonResult<std::string> write_stored_column_list(const std::vector<ColumnDef>& columns) {
  return to_stored_json(columns);
}

}  // namespace zoq_sql::ast
