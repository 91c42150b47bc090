// ALTER TABLE: the statement body and the checks it makes against the schema and the stored
// rows before it changes them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "zoq-engine/engine.h"
#include "zoq-sql/ast/table_alteration.h"

namespace zoq_engine::sql::ddl::alter_table {

// The body of ALTER TABLE; runs inside the statement's implicit transaction.
zoq_engine::SQLResult<zoq_sql::result::SQLResult> run_alter_table_inner(Engine& engine,
                                                                        const zoq_sql::ast::AlterTableStmt& stmt);

zoq_engine::SQLResult<void> ensure_column_exists(Engine& engine, const std::string& table, std::string_view column);

// Gives every existing row the added column's value: the default evaluated once, else Null;
// a NOT NULL column without a default is refused when the table has rows.
zoq_engine::SQLResult<void> backfill_added_column(Engine& engine, const std::string& table, std::string_view column,
                                                  const std::optional<zoq_sql::ast::Expr>& default_expr,
                                                  bool not_null);

zoq_engine::SQLResult<void> validate_added_key_constraint(Engine& engine, const std::string& table,
                                                          const zoq_sql::ast::TableKeyConstraint& constraint);

zoq_engine::SQLResult<void> ensure_existing_values_not_null(Engine& engine, const std::string& table,
                                                            std::string_view column);

}  // namespace zoq_engine::sql::ddl::alter_table
