// The system catalogs: the `pg_catalog` and `information_schema` relations that a query can
// name in FROM. Nothing is stored for them; each reference computes the relation's rows
// afresh from the engine's own catalog, with OIDs that are pure functions of an object's
// kind and name so that every catalog relation (and every session) agrees on them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zoq-engine/engine.h"

namespace zoq_engine::sql::catalog {

using zoq_core::types::value::Value;
// Column name to value; every row of one relation has the same key set.
using CatalogRow = zoq_core::types::value::ValueMap;
using CatalogRows = std::vector<CatalogRow>;

// The OIDs that never come from a hash.
inline constexpr std::int64_t kPgCatalogNamespaceOid = 11;
inline constexpr std::int64_t kInformationSchemaNamespaceOid = 13377;
inline constexpr std::int64_t kPublicNamespaceOid = 2200;
inline constexpr std::int64_t kDatabaseOid = 5;
inline constexpr std::int64_t kOwnerOid = 10;
// The one catalog, database and role name.
inline constexpr std::string_view kCatalogName = "zoq";

// ---- the frame ----

// Equalities on text columns that a query's filter places on a catalog relation. A builder
// may leave out rows that break one of them, since the filter still runs over what it
// returns: a lookup by table name then describes one table instead of every table.
struct CatalogNarrowing {
  std::map<std::string, std::string, std::less<>> text_equals;
  bool empty() const { return text_equals.empty(); }
  // False only when the filter requires `column` to equal some other text.
  bool admits(std::string_view column, std::string_view value) const;
};

// The rows of the catalog relation `name` (as written in FROM, folded to lower case here),
// or nothing when the name is no catalog relation. pg_catalog relations answer with or
// without their schema, information_schema relations only with it. With a narrowing the
// relation may come back with fewer rows; it is never empty where the full relation has rows,
// so its columns (the first row's keys) stay the same.
std::optional<SQLResult<CatalogRows>> build_info_schema_rows(Engine& engine, std::string_view name,
                                                             const CatalogNarrowing& narrowing = {});
// Whether build_info_schema_rows would answer for the name (no rows are built).
bool is_catalog_relation(std::string_view name);

// ---- stable OIDs ----

// FNV-1a 64 of kind, ":" and key, reduced to 10,000 .. 2,000,009,999.
std::int64_t catalog_oid(std::string_view kind, std::string_view key);
// The fixed OIDs of pg_catalog, information_schema and public (exact names), else hashed.
std::int64_t namespace_oid(std::string_view schema);
// kind letter: "r" table, "v" view, "f" foreign table, "S" sequence, "i" index.
std::int64_t relation_oid(std::string_view kind, std::string_view schema, std::string_view name);

// ---- shared helpers ----

CatalogRow row(std::initializer_list<std::pair<std::string_view, Value>> pairs);
// (schema, relation) of a stored relation name; schema "public" when it names none.
SQLResult<std::pair<std::string, std::string>> split_schema_name(std::string_view qualified);
// (schema, index) of an index name; `default_schema` when the name carries none.
SQLResult<std::pair<std::string, std::string>> split_index_name(std::string_view index, std::string_view default_schema);
// The column names of a catalog index row's JSON column list.
SQLResult<std::vector<std::string>> index_columns(std::string_view columns_json);
// The table's column definitions in declared order; empty for a name that is no table.
SQLResult<std::vector<zoq_sql::ast::ColumnDef>> table_columns_for(Engine& engine, std::string_view table);
// A view's stored plan in its diagnostic form; the empty text when the view has gone.
SQLResult<std::string> view_definition_text(Engine& engine, const std::string& view);
// The engine's table, index and sequence listings; a failed read is an internal error.
SQLResult<std::vector<std::string>> listed_tables(Engine& engine);
SQLResult<std::vector<CatalogIndexRow>> listed_indexes(Engine& engine);
SQLResult<std::vector<std::string>> listed_sequences(Engine& engine);
// A stored table under its (schema, relation) name, with its column definitions in declared order.
struct TableColumns {
  std::string name;
  std::pair<std::string, std::string> split;
  std::vector<zoq_sql::ast::ColumnDef> columns;
};
// Every stored table in the engine's listing order; with a narrowing only the tables whose
// schema and name it admits as `table_schema` and `table_name`.
SQLResult<std::vector<TableColumns>> listed_table_columns(Engine& engine, const CatalogNarrowing& narrowing = {});
// A view under its (schema, relation) name, with its definition as view_definition_text gives it.
struct ViewDefinition {
  std::pair<std::string, std::string> split;
  std::string definition;
};
// Every view in the engine's listing order.
SQLResult<std::vector<ViewDefinition>> listed_view_definitions(Engine& engine);
// pg_catalog, information_schema and every schema the engine lists, sorted, each once.
SQLResult<std::vector<std::string>> all_schema_names(Engine& engine);

// ---- builders ----

// information_schema
SQLResult<CatalogRows> build_info_tables(Engine& engine);
SQLResult<CatalogRows> build_info_views(Engine& engine);
SQLResult<CatalogRows> build_info_schemata(Engine& engine);
SQLResult<CatalogRows> build_info_sequences(Engine& engine);
SQLResult<CatalogRows> build_info_columns(Engine& engine, const CatalogNarrowing& narrowing = {});
SQLResult<CatalogRows> build_info_table_constraints(Engine& engine);
SQLResult<CatalogRows> build_info_key_column_usage(Engine& engine);

// pg_catalog relations and schemas
SQLResult<CatalogRows> build_pg_class(Engine& engine);
SQLResult<CatalogRows> build_pg_namespace(Engine& engine);
SQLResult<CatalogRows> build_pg_tables(Engine& engine);
SQLResult<CatalogRows> build_pg_views(Engine& engine);
SQLResult<CatalogRows> build_pg_sequences(Engine& engine);
CatalogRow pg_class_row(std::string_view schema, std::string_view name, std::string_view relkind,
                        std::int64_t relnatts, bool relhasindex, double reltuples);

// pg_catalog server, role and type tables
CatalogRows build_pg_database();
SQLResult<CatalogRows> build_pg_settings(Engine& engine);
CatalogRows build_pg_user();
CatalogRows build_pg_roles();
CatalogRows build_pg_type();

// columns
SQLResult<CatalogRows> build_pg_attribute(Engine& engine);
SQLResult<CatalogRows> build_pg_attrdef(Engine& engine);
CatalogRow pg_attribute_row(std::int64_t relation_oid, std::int64_t attnum, const zoq_sql::ast::ColumnDef& column);
std::string info_udt_name(const zoq_sql::ast::ColumnType& type);

// constraints and indexes
SQLResult<CatalogRows> build_pg_constraint(Engine& engine);
SQLResult<CatalogRows> build_pg_index(Engine& engine);
SQLResult<CatalogRows> build_pg_indexes(Engine& engine);

// routines: the built-in SQL functions, then the user routines
SQLResult<CatalogRows> build_pg_proc(Engine& engine);
SQLResult<CatalogRows> build_info_routines(Engine& engine);
// The type OID of a declared routine parameter type.
std::int64_t routine_type_oid(std::string_view type_name);

}  // namespace zoq_engine::sql::catalog
