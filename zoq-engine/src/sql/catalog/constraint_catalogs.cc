// pg_constraint, information_schema.table_constraints and key_column_usage. Constraints are
// read from the column definitions only, under generated names (table_column_pkey, _key,
// _fkey, _check), so a table-level constraint shows only as far as its columns record it.
#include <fmt/format.h>

#include "zoq-engine/sql/catalog/system_catalog.h"

namespace zoq_engine::sql::catalog {

namespace {

struct ConstraintRow {
  std::string schema;
  std::string table;
  std::string column;
  std::string name;
  std::string_view type;
  std::int64_t position;
};

SQLResult<std::vector<ConstraintRow>> column_constraint_rows(Engine& engine) {
  auto tables = listed_table_columns(engine);
  if (!tables) return std::unexpected(std::move(tables.error()));
  std::vector<ConstraintRow> out;
  for (const auto& t : *tables) {
    const auto& [schema, relation] = t.split;
    std::int64_t position = 0;
    for (const auto& c : t.columns) {
      ++position;
      auto add = [&](std::string_view type, std::string_view suffix) {
        out.push_back({schema, relation, c.name, fmt::format("{}_{}_{}", relation, c.name, suffix), type, position});
      };
      if (c.primary_key) add("PRIMARY KEY", "pkey");
      if (c.unique) add("UNIQUE", "key");
      if (c.references) add("FOREIGN KEY", "fkey");
      if (c.check) add("CHECK", "check");
    }
  }
  return out;
}

std::string_view contype(std::string_view type) {
  if (type == "PRIMARY KEY") return "p";
  if (type == "UNIQUE") return "u";
  if (type == "FOREIGN KEY") return "f";
  return "c";
}

Value text(std::string_view s) { return Value::str(std::string(s)); }

}  // namespace

SQLResult<CatalogRows> build_pg_constraint(Engine& engine) {
  auto constraints = column_constraint_rows(engine);
  if (!constraints) return std::unexpected(std::move(constraints.error()));
  CatalogRows rows;
  for (const auto& c : *constraints) {
    rows.push_back(row({
        {"oid", Value::integer(catalog_oid("constraint", fmt::format("{}.{}", c.schema, c.name)))},
        {"conname", text(c.name)},
        {"connamespace", Value::integer(namespace_oid(c.schema))},
        {"contype", text(contype(c.type))},
        {"condeferrable", Value::boolean(false)},
        {"condeferred", Value::boolean(false)},
        {"convalidated", Value::boolean(true)},
        {"conrelid", Value::integer(relation_oid("r", c.schema, c.table))},
        {"contypid", Value::integer(0)},
        {"conindid", Value::integer(0)},
        {"conparentid", Value::integer(0)},
        {"confrelid", Value::integer(0)},
        {"confupdtype", text("a")},
        {"confdeltype", text("a")},
        {"confmatchtype", text("s")},
        {"conislocal", Value::boolean(true)},
        {"coninhcount", Value::integer(0)},
        {"connoinherit", Value::boolean(true)},
        {"conkey", Value::list({Value::integer(c.position)})},
        {"confkey", Value::null()},
        {"conpfeqop", Value::null()},
        {"conppeqop", Value::null()},
        {"conffeqop", Value::null()},
        {"conexclop", Value::null()},
        {"conbin", Value::null()},
    }));
  }
  return rows;
}

SQLResult<CatalogRows> build_info_table_constraints(Engine& engine) {
  auto constraints = column_constraint_rows(engine);
  if (!constraints) return std::unexpected(std::move(constraints.error()));
  CatalogRows rows;
  for (const auto& c : *constraints) {
    rows.push_back(row({
        {"constraint_catalog", text(kCatalogName)},
        {"constraint_schema", text(c.schema)},
        {"constraint_name", text(c.name)},
        {"table_schema", text(c.schema)},
        {"table_name", text(c.table)},
        {"constraint_type", text(c.type)},
        {"is_deferrable", text("NO")},
        {"initially_deferred", text("NO")},
        {"enforced", text("YES")},
        {"nulls_distinct", text("YES")},
    }));
  }
  return rows;
}

SQLResult<CatalogRows> build_info_key_column_usage(Engine& engine) {
  auto constraints = column_constraint_rows(engine);
  if (!constraints) return std::unexpected(std::move(constraints.error()));
  CatalogRows rows;
  for (const auto& c : *constraints) {
    if (c.type == "CHECK") continue;
    rows.push_back(row({
        {"constraint_catalog", text(kCatalogName)},
        {"constraint_schema", text(c.schema)},
        {"constraint_name", text(c.name)},
        {"table_catalog", text(kCatalogName)},
        {"table_schema", text(c.schema)},
        {"table_name", text(c.table)},
        {"column_name", text(c.column)},
        {"ordinal_position", Value::integer(c.position)},
        {"position_in_unique_constraint", Value::null()},
    }));
  }
  return rows;
}

}  // namespace zoq_engine::sql::catalog
