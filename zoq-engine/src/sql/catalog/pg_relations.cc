// pg_class, pg_namespace, pg_tables, pg_views and pg_sequences: the relations and schemas
// with PostgreSQL's columns. Only names, kinds, OIDs, column and document counts, index
// presence and view plans come from the engine; the other columns are constants.
#include <algorithm>

#include <fmt/format.h>

#include "zoq-engine/sql/catalog/system_catalog.h"

namespace zoq_engine::sql::catalog {

namespace {

bool has_index(const std::vector<CatalogIndexRow>& indexes, const std::string& table) {
  return std::any_of(indexes.begin(), indexes.end(), [&](const CatalogIndexRow& r) { return r.table_name == table; });
}

Value owner_name() { return Value::str(std::string(kCatalogName)); }

}  // namespace

CatalogRow pg_class_row(std::string_view schema, std::string_view name, std::string_view relkind,
                        std::int64_t relnatts, bool relhasindex, double reltuples) {
  return row({
      {"oid", Value::integer(relation_oid(relkind, schema, name))},
      {"relname", Value::str(std::string(name))},
      {"relnamespace", Value::integer(namespace_oid(schema))},
      {"reltype", Value::integer(catalog_oid("rowtype", fmt::format("{}.{}", schema, name)))},
      {"reloftype", Value::integer(0)},
      {"relowner", Value::integer(kOwnerOid)},
      {"relam", Value::integer(0)},
      {"relfilenode", Value::integer(0)},
      {"reltablespace", Value::integer(0)},
      {"relpages", Value::integer(0)},
      {"reltuples", Value::floating(reltuples)},
      {"relallvisible", Value::integer(0)},
      {"reltoastrelid", Value::integer(0)},
      {"relhasindex", Value::boolean(relhasindex)},
      {"relisshared", Value::boolean(false)},
      {"relpersistence", Value::str("p")},
      {"relkind", Value::str(std::string(relkind))},
      {"relnatts", Value::integer(relnatts)},
      {"relchecks", Value::integer(0)},
      {"relhasrules", Value::boolean(relkind == "v")},
      {"relhastriggers", Value::boolean(false)},
      {"relhassubclass", Value::boolean(false)},
      {"relrowsecurity", Value::boolean(false)},
      {"relforcerowsecurity", Value::boolean(false)},
      {"relispopulated", Value::boolean(true)},
      {"relreplident", Value::str("d")},
      {"relispartition", Value::boolean(false)},
      {"relrewrite", Value::integer(0)},
      {"relfrozenxid", Value::integer(0)},
      {"relminmxid", Value::integer(0)},
      {"relacl", Value::null()},
      {"reloptions", Value::null()},
      {"relpartbound", Value::null()},
  });
}

SQLResult<CatalogRows> build_pg_class(Engine& engine) {
  CatalogRows rows;
  auto tables = listed_tables(engine);
  if (!tables) return std::unexpected(std::move(tables.error()));
  // Read once, on the first table.
  std::optional<SQLResult<std::vector<CatalogIndexRow>>> indexes;
  for (const auto& t : *tables) {
    auto split = split_schema_name(t);
    if (!split) return std::unexpected(std::move(split.error()));
    auto columns = table_columns_for(engine, t);
    if (!columns) return std::unexpected(std::move(columns.error()));
    auto count = engine.table_doc_count(t);
    if (!count) return std::unexpected(std::move(count.error()));
    if (!indexes) indexes = listed_indexes(engine);
    if (!*indexes) return std::unexpected(std::move(indexes->error()));
    rows.push_back(pg_class_row(split->first, split->second, "r", static_cast<std::int64_t>(columns->size()),
                                has_index(**indexes, t), static_cast<double>(*count)));
  }
  auto views = engine.list_views();
  if (!views) return std::unexpected(std::move(views.error()));
  for (const auto& v : *views) {
    auto split = split_schema_name(v);
    if (!split) return std::unexpected(std::move(split.error()));
    rows.push_back(pg_class_row(split->first, split->second, "v", 0, false, 0.0));
  }
  auto foreign = engine.list_foreign_tables();
  if (!foreign) return std::unexpected(SQLError::internal(std::move(foreign.error())));
  for (const auto& f : *foreign) {
    auto split = split_schema_name(f);
    if (!split) return std::unexpected(std::move(split.error()));
    auto names = engine.foreign_table_columns(f);
    if (!names) return std::unexpected(SQLError::internal(std::move(names.error())));
    rows.push_back(
        pg_class_row(split->first, split->second, "f", static_cast<std::int64_t>(names->size()), false, 0.0));
  }
  auto sequences = listed_sequences(engine);
  if (!sequences) return std::unexpected(std::move(sequences.error()));
  for (const auto& s : *sequences) {
    auto split = split_schema_name(s);
    if (!split) return std::unexpected(std::move(split.error()));
    rows.push_back(pg_class_row(split->first, split->second, "S", 0, false, 0.0));
  }
  auto all_indexes = listed_indexes(engine);
  if (!all_indexes) return std::unexpected(std::move(all_indexes.error()));
  for (const auto& i : *all_indexes) {
    auto table = split_schema_name(i.table_name);
    if (!table) return std::unexpected(std::move(table.error()));
    auto index = split_index_name(i.name, table->first);
    if (!index) return std::unexpected(std::move(index.error()));
    rows.push_back(pg_class_row(index->first, index->second, "i", 0, false, 0.0));
  }
  return rows;
}

SQLResult<CatalogRows> build_pg_namespace(Engine& engine) {
  auto names = all_schema_names(engine);
  if (!names) return std::unexpected(std::move(names.error()));
  CatalogRows rows;
  for (const auto& n : *names) {
    rows.push_back(row({
        {"oid", Value::integer(namespace_oid(n))},
        {"nspname", Value::str(n)},
        {"nspowner", Value::integer(kOwnerOid)},
        {"nspacl", Value::null()},
    }));
  }
  return rows;
}

SQLResult<CatalogRows> build_pg_tables(Engine& engine) {
  auto tables = listed_tables(engine);
  if (!tables) return std::unexpected(std::move(tables.error()));
  std::sort(tables->begin(), tables->end());
  CatalogRows rows;
  std::optional<SQLResult<std::vector<CatalogIndexRow>>> indexes;
  for (const auto& t : *tables) {
    auto split = split_schema_name(t);
    if (!split) return std::unexpected(std::move(split.error()));
    if (!indexes) indexes = listed_indexes(engine);
    if (!*indexes) return std::unexpected(std::move(indexes->error()));
    rows.push_back(row({
        {"schemaname", Value::str(split->first)},
        {"tablename", Value::str(split->second)},
        {"tableowner", owner_name()},
        {"tablespace", Value::null()},
        {"hasindexes", Value::boolean(has_index(**indexes, t))},
        {"hasrules", Value::boolean(false)},
        {"hastriggers", Value::boolean(false)},
        {"rowsecurity", Value::boolean(false)},
        {"table_catalog", Value::str(std::string(kCatalogName))},
        {"table_schema", Value::str(split->first)},
        {"table_type", Value::str("BASE TABLE")},
    }));
  }
  return rows;
}

SQLResult<CatalogRows> build_pg_views(Engine& engine) {
  auto views = listed_view_definitions(engine);
  if (!views) return std::unexpected(std::move(views.error()));
  CatalogRows rows;
  for (auto& v : *views) {
    rows.push_back(row({
        {"schemaname", Value::str(v.split.first)},
        {"viewname", Value::str(v.split.second)},
        {"viewowner", owner_name()},
        {"definition", Value::str(std::move(v.definition))},
    }));
  }
  return rows;
}

SQLResult<CatalogRows> build_pg_sequences(Engine& engine) {
  auto sequences = listed_sequences(engine);
  if (!sequences) return std::unexpected(std::move(sequences.error()));
  CatalogRows rows;
  for (const auto& s : *sequences) {
    auto split = split_schema_name(s);
    if (!split) return std::unexpected(std::move(split.error()));
    rows.push_back(row({
        {"schemaname", Value::str(split->first)},
        {"sequencename", Value::str(split->second)},
        {"sequenceowner", owner_name()},
        {"data_type", Value::str("bigint")},
        {"start_value", Value::null()},
        {"min_value", Value::null()},
        {"max_value", Value::null()},
        {"increment_by", Value::null()},
        {"cycle", Value::boolean(false)},
        {"cache_size", Value::integer(1)},
        {"last_value", Value::null()},
    }));
  }
  return rows;
}

}  // namespace zoq_engine::sql::catalog
