// information_schema.columns, pg_attribute and pg_attrdef: one row per column of every
// table (pg_attribute also per foreign-table column), computed from the column definitions.
// The application looks up a table and column name in information_schema.columns before
// every ALTER TABLE ADD COLUMN.
#include <algorithm>
#include <variant>

#include <fmt/format.h>

#include "zoq-core/debug_text.h"
#include "zoq-engine/sql/catalog/system_catalog.h"

namespace zoq_engine::sql::catalog {

namespace {

using zoq_sql::ast::ColumnDef;
using zoq_sql::ast::ColumnType;

// What a type contributes to the column catalogs.
struct TypeFacts {
  std::string_view data_type;
  std::string_view udt_name;
  std::string_view array_udt_name;
  std::int64_t type_oid;
  std::int64_t array_type_oid;
  std::int64_t len;
  bool by_value;
  std::optional<std::int64_t> precision;
  bool datetime;
};

TypeFacts facts_of(const ColumnType& type) {
  return std::visit(
      [](const auto& t) -> TypeFacts {
        using T = std::decay_t<decltype(t)>;
        using C = ColumnType;
        if constexpr (std::is_same_v<T, C::Integer>) {
          return {"integer", "int4", "_int4", 23, 1007, 4, true, 32, false};
        } else if constexpr (std::is_same_v<T, C::Boolean>) {
          return {"boolean", "bool", "_bool", 16, 1000, 1, true, std::nullopt, false};
        } else if constexpr (std::is_same_v<T, C::Text>) {
          return {"text", "text", "_text", 25, 1009, -1, false, std::nullopt, false};
        } else if constexpr (std::is_same_v<T, C::Real>) {
          return {"real", "float8", "_float8", 701, 1022, 8, true, 53, false};
        } else if constexpr (std::is_same_v<T, C::Numeric>) {
          std::optional<std::int64_t> p;
          if (t.precision) p = static_cast<std::int64_t>(*t.precision);
          return {"numeric", "numeric", "_numeric", 1700, 1231, -1, false, p, false};
        } else if constexpr (std::is_same_v<T, C::Json>) {
          return {"json", "json", "_json", 114, 199, -1, false, std::nullopt, false};
        } else if constexpr (std::is_same_v<T, C::JsonB>) {
          return {"jsonb", "jsonb", "_jsonb", 3802, 3807, -1, false, std::nullopt, false};
        } else if constexpr (std::is_same_v<T, C::Bytea>) {
          return {"bytea", "bytea", "_bytea", 17, 1001, -1, false, std::nullopt, false};
        } else if constexpr (std::is_same_v<T, C::Array>) {
          // The element's entries are looked up separately; an array itself is by reference.
          return {"ARRAY", "", "", 0, 0, -1, false, std::nullopt, false};
        } else if constexpr (std::is_same_v<T, C::Date>) {
          return {"date", "date", "_date", 1082, 1182, 4, false, std::nullopt, false};
        } else if constexpr (std::is_same_v<T, C::Time>) {
          return {"time", "time", "_time", 1083, 1183, 8, false, std::nullopt, true};
        } else if constexpr (std::is_same_v<T, C::TimeTz>) {
          return {"time with time zone", "timetz", "_timetz", 1266, 1270, 8, false, std::nullopt, true};
        } else if constexpr (std::is_same_v<T, C::Timestamp>) {
          return {"timestamp", "timestamp", "_timestamp", 1114, 1115, 8, false, std::nullopt, true};
        } else if constexpr (std::is_same_v<T, C::TimestampTz>) {
          return {"timestamp with time zone", "timestamptz", "_timestamptz", 1184, 1185, 8, false, std::nullopt, true};
        } else if constexpr (std::is_same_v<T, C::Vector>) {
          return {"vector", "vector", "_vector", 380000, 380002, -1, false, std::nullopt, false};
        } else {
          return {"tensor", "tensor", "_tensor", 380001, 380003, -1, false, std::nullopt, false};
        }
      },
      type.node);
}

// The innermost element of an array type and the nesting depth (0 for a non-array).
std::pair<const ColumnType*, std::int64_t> innermost(const ColumnType& type) {
  const ColumnType* t = &type;
  std::int64_t depth = 0;
  while (const auto* a = std::get_if<ColumnType::Array>(&t->node)) {
    t = &*a->element;
    ++depth;
  }
  return {t, depth};
}

Value optional_int(std::optional<std::int64_t> v) { return v ? Value::integer(*v) : Value::null(); }

Value default_form(const ColumnDef& c) {
  if (!c.default_value) return Value::null();
  return Value::str(zoq_core::debug_text::to_debug_string(*c.default_value));
}

CatalogRow info_column_row(const std::string& schema, const std::string& table, std::int64_t position,
                           const ColumnDef& c) {
  const TypeFacts f = facts_of(c.ty);
  Value scale = Value::null();
  if (const auto* n = std::get_if<ColumnType::Numeric>(&c.ty.node); n && n->scale) scale = Value::integer(*n->scale);
  CatalogRow r = row({
      {"table_catalog", Value::str(std::string(kCatalogName))},
      {"table_schema", Value::str(schema)},
      {"table_name", Value::str(table)},
      {"column_name", Value::str(c.name)},
      {"ordinal_position", Value::integer(position)},
      {"column_default", default_form(c)},
      {"is_nullable", Value::str(c.not_null || c.primary_key ? "NO" : "YES")},
      {"data_type", Value::str(std::string(f.data_type))},
      {"character_maximum_length", Value::null()},
      {"character_octet_length", Value::null()},
      {"numeric_precision", optional_int(f.precision)},
      {"numeric_precision_radix", Value::integer(10)},
      {"numeric_scale", std::move(scale)},
      {"datetime_precision", f.datetime ? Value::integer(6) : Value::null()},
      {"interval_type", Value::null()},
      {"interval_precision", Value::null()},
  });
  for (const auto* name : {"character_set_catalog", "character_set_schema", "character_set_name",
                           "collation_catalog", "collation_schema", "collation_name", "domain_catalog",
                           "domain_schema", "domain_name", "scope_catalog", "scope_schema", "scope_name",
                           "maximum_cardinality", "identity_generation", "identity_start", "identity_increment",
                           "identity_maximum", "identity_minimum", "generation_expression"}) {
    r.insert_or_assign(name, Value::null());
  }
  r.insert_or_assign("udt_catalog", Value::str(std::string(kCatalogName)));
  r.insert_or_assign("udt_schema", Value::str("pg_catalog"));
  r.insert_or_assign("udt_name", Value::str(info_udt_name(c.ty)));
  r.insert_or_assign("dtd_identifier", Value::str(std::to_string(position)));
  r.insert_or_assign("is_self_referencing", Value::str(c.references ? "YES" : "NO"));
  r.insert_or_assign("is_identity", Value::str(c.auto_increment ? "YES" : "NO"));
  r.insert_or_assign("identity_cycle", Value::str("NO"));
  r.insert_or_assign("is_generated", Value::str("NEVER"));
  r.insert_or_assign("is_updatable", Value::str("YES"));
  return r;
}

}  // namespace

std::string info_udt_name(const ColumnType& type) {
  const auto* array = std::get_if<ColumnType::Array>(&type.node);
  if (!array) return std::string(facts_of(type).udt_name);
  return std::string(facts_of(*innermost(type).first).array_udt_name);
}

CatalogRow pg_attribute_row(std::int64_t relation, std::int64_t attnum, const ColumnDef& column) {
  const auto [element, dims] = innermost(column.ty);
  const TypeFacts own = facts_of(column.ty);
  const TypeFacts inner = facts_of(*element);
  return row({
      {"attrelid", Value::integer(relation)},
      {"attname", Value::str(column.name)},
      {"atttypid", Value::integer(dims > 0 ? inner.array_type_oid : inner.type_oid)},
      {"attstattarget", Value::integer(-1)},
      {"attlen", Value::integer(own.len)},
      {"attnum", Value::integer(attnum)},
      {"attndims", Value::integer(dims)},
      {"attcacheoff", Value::integer(-1)},
      {"atttypmod", Value::integer(-1)},
      {"attbyval", Value::boolean(own.by_value)},
      {"attalign", Value::str("i")},
      {"attstorage", Value::str("x")},
      {"attcompression", Value::str("")},
      {"attnotnull", Value::boolean(column.not_null || column.primary_key)},
      {"atthasdef", Value::boolean(column.default_value.has_value() || column.auto_increment)},
      {"atthasmissing", Value::boolean(false)},
      {"attidentity", Value::str(column.auto_increment ? "d" : "")},
      {"attgenerated", Value::str("")},
      {"attisdropped", Value::boolean(false)},
      {"attislocal", Value::boolean(true)},
      {"attinhcount", Value::integer(0)},
      {"attcollation", Value::integer(0)},
      {"attacl", Value::null()},
      {"attoptions", Value::null()},
      {"attfdwoptions", Value::null()},
  });
}

SQLResult<CatalogRows> build_info_columns(Engine& engine, const CatalogNarrowing& narrowing) {
  auto tables = listed_table_columns(engine, narrowing);
  if (!tables) return std::unexpected(std::move(tables.error()));
  std::sort(tables->begin(), tables->end(), [](const TableColumns& a, const TableColumns& b) { return a.name < b.name; });
  CatalogRows rows;
  for (const auto& t : *tables) {
    std::int64_t position = 0;
    for (const auto& c : t.columns) {
      ++position;
      if (!narrowing.admits("column_name", c.name)) continue;
      rows.push_back(info_column_row(t.split.first, t.split.second, position, c));
    }
  }
  return rows;
}

SQLResult<CatalogRows> build_pg_attribute(Engine& engine) {
  auto tables = listed_table_columns(engine);
  if (!tables) return std::unexpected(std::move(tables.error()));
  CatalogRows rows;
  for (const auto& t : *tables) {
    const auto oid = relation_oid("r", t.split.first, t.split.second);
    std::int64_t attnum = 0;
    for (const auto& c : t.columns) rows.push_back(pg_attribute_row(oid, ++attnum, c));
  }
  auto foreign = engine.list_foreign_tables();
  if (!foreign) return std::unexpected(SQLError::internal(std::move(foreign.error())));
  for (const auto& f : *foreign) {
    auto split = split_schema_name(f);
    if (!split) return std::unexpected(std::move(split.error()));
    const auto oid = relation_oid("f", split->first, split->second);
    auto names = engine.foreign_table_columns(f);
    if (!names) return std::unexpected(SQLError::internal(std::move(names.error())));
    std::int64_t attnum = 0;
    for (const auto& n : *names) {
      // The foreign wrapper types its columns; the catalog shows them all as text.
      ColumnDef c;
      c.name = n;
      c.ty = ColumnType::Text{};
      rows.push_back(pg_attribute_row(oid, ++attnum, c));
    }
  }
  return rows;
}

SQLResult<CatalogRows> build_pg_attrdef(Engine& engine) {
  auto tables = listed_table_columns(engine);
  if (!tables) return std::unexpected(std::move(tables.error()));
  CatalogRows rows;
  for (const auto& t : *tables) {
    const auto oid = relation_oid("r", t.split.first, t.split.second);
    std::int64_t adnum = 0;
    for (const auto& c : t.columns) {
      ++adnum;
      if (!c.default_value && !c.auto_increment) continue;
      std::string text = c.auto_increment ? fmt::format("nextval('{}_{}_seq')", t.split.second, c.name)
                                          : zoq_core::debug_text::to_debug_string(*c.default_value);
      rows.push_back(row({
          {"oid", Value::integer(catalog_oid("attrdef", fmt::format("{}.{}", t.name, c.name)))},
          {"adrelid", Value::integer(oid)},
          {"adnum", Value::integer(adnum)},
          {"adbin", Value::str(text)},
          {"adsrc", Value::str(text)},
      }));
    }
  }
  return rows;
}

}  // namespace zoq_engine::sql::catalog
