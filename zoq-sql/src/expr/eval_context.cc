#include "zoq-sql/expr/eval_context.h"

#include <string>

#include "zoq-sql/expr/binary.h"

namespace zoq_sql::expr {

namespace {

// The text after the last dot of a qualified key, or nothing for a bare key.
std::optional<std::string_view> column_part(std::string_view key) {
  const auto dot = key.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  return key.substr(dot + 1);
}

SQLError no_row() { return SQLError::internal("column reference without row context"); }

Value copy_or_null(const Value* v) { return v ? *v : Value::null(); }

}  // namespace

const Value* row_map_column(const RowMap& row, std::string_view name) { return binary::row_column_value(row, name); }

const Value* row_map_qualified_column(const RowMap& row, std::string_view qualifier, std::string_view column,
                                      std::string_view key) {
  RowMap::const_iterator it;
  if (!key.empty()) {
    it = row.find(key);
  } else {
    std::string joined;
    joined.reserve(qualifier.size() + 1 + column.size());
    joined.append(qualifier).append(".").append(column);
    it = row.find(joined);
  }
  if (it != row.end()) return &it->second;
  // The column exists under another qualifier: the bare key would name a different table's column.
  for (const auto& [k, v] : row) {
    if (auto part = column_part(k); part && *part == column) return nullptr;
  }
  auto bare = row.find(column);
  return bare == row.end() ? nullptr : &bare->second;
}

EvalContext EvalContext::from_row_lookup(const RowLookup& lookup, std::span<const SQLParam> params) {
  EvalContext ctx;
  ctx.params = params;
  ctx.row = lookup.result_row();
  ctx.row_lookup = &lookup;
  return ctx;
}

SQLResult<Value> EvalContext::column_value(std::string_view name) const {
  if (row_lookup) return copy_or_null(row_lookup->column(name));
  if (row) return copy_or_null(row_map_column(*row, name));
  return std::unexpected(no_row());
}

SQLResult<Value> EvalContext::qualified_column_value(std::string_view qualifier, std::string_view column,
                                                     std::string_view key) const {
  if (row_lookup) return copy_or_null(row_lookup->qualified_column(qualifier, column, key));
  if (row) return copy_or_null(row_map_qualified_column(*row, qualifier, column, key));
  return std::unexpected(no_row());
}

}  // namespace zoq_sql::expr
