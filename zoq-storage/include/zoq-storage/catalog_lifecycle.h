// Building blocks that make a table's auxiliary data follow it when the table or one of
// its columns is dropped or renamed: row deletes and re-keys in underscore tables that may
// not exist, and the renaming or dropping of the full-text index's per-field tables.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "zoq-storage/connection.h"

namespace zoq_storage::sqlite::catalog_lifecycle {

using connection::Connection;
using connection::SQLiteResult;

SQLiteResult<bool> table_exists(Connection& conn, std::string_view name);
SQLiteResult<void> delete_table_rows_if_exists(Connection& conn, std::string_view aux_table,
                                               std::string_view table_name);
SQLiteResult<void> update_table_name_rows_if_exists(Connection& conn, std::string_view aux_table,
                                                    std::string_view old_name, std::string_view new_name);
SQLiteResult<void> update_btree_table_name_rows_if_exists(Connection& conn, std::string_view old_name,
                                                          std::string_view new_name);
// Moves rows of `table_name` from `old_value` to `new_value` in `column`; where a row under
// the new value already exists it is kept and the old one is deleted.
SQLiteResult<void> rename_field_rows_or_keep_existing(Connection& conn, std::string_view aux_table,
                                                      std::string_view column, std::string_view table_name,
                                                      std::string_view old_value, std::string_view new_value);
SQLiteResult<void> rename_btree_field_rows_or_keep_existing(Connection& conn, std::string_view table_name,
                                                            std::string_view old_field, std::string_view new_field);
SQLiteResult<void> drop_fts_aux_tables_for_field(Connection& conn, std::string_view table_name,
                                                 std::string_view field);
// Drops the per-field full-text tables of one table. A table named T_x shares the name
// prefix of T; the tables of such other known tables are left alone.
SQLiteResult<void> drop_fts_aux_tables_for_table(Connection& conn, std::string_view table_name);
SQLiteResult<void> rename_fts_aux_tables_for_field(Connection& conn, std::string_view table_name,
                                                   std::string_view old_field, std::string_view new_field);
SQLiteResult<void> rename_or_drop_existing_aux_table(Connection& conn, std::string_view old_table,
                                                     std::string_view new_table);

// Whether a JSON array of column names names `column` (ASCII letters compared without
// case); a text that is not such an array is a serialization failure.
SQLiteResult<bool> columns_json_references(std::string_view columns_json, std::string_view column);
// The array with every entry equal to `old_name` (ASCII case aside) replaced by `new_name`,
// as compact JSON; none when nothing was replaced.
SQLiteResult<std::optional<std::string>> renamed_columns_json(std::string_view columns_json,
                                                              std::string_view old_name,
                                                              std::string_view new_name);

std::string skip_table_name(std::string_view table_name, std::string_view field);
std::string blockmax_table_name(std::string_view table_name, std::string_view field);

}  // namespace zoq_storage::sqlite::catalog_lifecycle
