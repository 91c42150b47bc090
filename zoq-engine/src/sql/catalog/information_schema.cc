// information_schema.tables, views, schemata and sequences. The application's schema
// evolution asks information_schema.tables for a bare table name before every CREATE TABLE,
// so `table_name` is always the relation part without its schema.
#include <algorithm>

#include "zoq-core/debug_text.h"
#include "zoq-engine/sql/catalog/system_catalog.h"
#include "zoq-engine/sql/plan_handles.h"

namespace zoq_engine::sql::catalog {

namespace {

const Value& text_or_empty(const CatalogRow& r, const std::string& key) {
  static const Value kEmpty = Value::str("");
  auto it = r.find(key);
  return it == r.end() ? kEmpty : it->second;
}

std::string_view text_of(const Value& v) {
  if (const auto* s = v.get_if<zoq_core::types::value::ValueKind::Str>()) return *s;
  return {};
}

CatalogRow info_table_row(const std::string& schema, const std::string& name, std::string_view type,
                          std::string_view insertable) {
  return row({
      {"table_catalog", Value::str(std::string(kCatalogName))},
      {"table_schema", Value::str(schema)},
      {"table_name", Value::str(name)},
      {"table_type", Value::str(std::string(type))},
      {"self_referencing_column_name", Value::null()},
      {"reference_generation", Value::null()},
      {"user_defined_type_catalog", Value::null()},
      {"user_defined_type_schema", Value::null()},
      {"user_defined_type_name", Value::null()},
      {"is_insertable_into", Value::str(std::string(insertable))},
      {"is_typed", Value::str("NO")},
      {"commit_action", Value::null()},
  });
}

}  // namespace

// The stored plan's diagnostic form; empty when the view has gone.
SQLResult<std::string> view_definition_text(Engine& engine, const std::string& view) {
  auto plan = engine.view(view);
  if (!plan) return std::unexpected(std::move(plan.error()));
  if (!*plan) return std::string();
  const auto* query = query_plan_of(plan->value().get());
  if (!query) return std::string();
  return zoq_core::debug_text::to_debug_string(*query);
}

SQLResult<CatalogRows> build_info_tables(Engine& engine) {
  auto tables = listed_tables(engine);
  if (!tables) return std::unexpected(std::move(tables.error()));
  CatalogRows rows;
  for (const auto& t : *tables) {
    auto split = split_schema_name(t);
    if (!split) return std::unexpected(std::move(split.error()));
    rows.push_back(info_table_row(split->first, split->second, "BASE TABLE", "YES"));
  }
  auto views = engine.list_views();
  if (!views) return std::unexpected(std::move(views.error()));
  for (const auto& v : *views) {
    auto split = split_schema_name(v);
    if (!split) return std::unexpected(std::move(split.error()));
    rows.push_back(info_table_row(split->first, split->second, "VIEW", "NO"));
  }
  auto foreign = engine.list_foreign_tables();
  if (!foreign) return std::unexpected(SQLError::internal(std::move(foreign.error())));
  for (const auto& f : *foreign) {
    auto split = split_schema_name(f);
    if (!split) return std::unexpected(std::move(split.error()));
    rows.push_back(info_table_row(split->first, split->second, "FOREIGN", "YES"));
  }
  static const std::string kSchema = "table_schema";
  static const std::string kName = "table_name";
  std::stable_sort(rows.begin(), rows.end(), [](const CatalogRow& a, const CatalogRow& b) {
    const auto as = text_of(text_or_empty(a, kSchema));
    const auto bs = text_of(text_or_empty(b, kSchema));
    if (as != bs) return as < bs;
    return text_of(text_or_empty(a, kName)) < text_of(text_or_empty(b, kName));
  });
  return rows;
}

SQLResult<CatalogRows> build_info_views(Engine& engine) {
  auto views = listed_view_definitions(engine);
  if (!views) return std::unexpected(std::move(views.error()));
  CatalogRows rows;
  for (auto& v : *views) {
    rows.push_back(row({
        {"table_catalog", Value::str(std::string(kCatalogName))},
        {"table_schema", Value::str(v.split.first)},
        {"table_name", Value::str(v.split.second)},
        {"view_definition", Value::str(std::move(v.definition))},
        {"check_option", Value::str("NONE")},
        {"is_updatable", Value::str("NO")},
        {"is_insertable_into", Value::str("NO")},
        {"is_trigger_updatable", Value::str("NO")},
        {"is_trigger_deletable", Value::str("NO")},
        {"is_trigger_insertable_into", Value::str("NO")},
    }));
  }
  return rows;
}

SQLResult<CatalogRows> build_info_schemata(Engine& engine) {
  auto names = all_schema_names(engine);
  if (!names) return std::unexpected(std::move(names.error()));
  CatalogRows rows;
  for (const auto& n : *names) {
    rows.push_back(row({
        {"catalog_name", Value::str(std::string(kCatalogName))},
        {"schema_name", Value::str(n)},
        {"schema_owner", Value::str(std::string(kCatalogName))},
        {"default_character_set_catalog", Value::str(std::string(kCatalogName))},
        {"default_character_set_schema", Value::str("pg_catalog")},
        {"default_character_set_name", Value::str("UTF8")},
        {"sql_path", Value::null()},
    }));
  }
  return rows;
}

SQLResult<CatalogRows> build_info_sequences(Engine& engine) {
  auto sequences = listed_sequences(engine);
  if (!sequences) return std::unexpected(std::move(sequences.error()));
  CatalogRows rows;
  for (const auto& s : *sequences) {
    auto split = split_schema_name(s);
    if (!split) return std::unexpected(std::move(split.error()));
    rows.push_back(row({
        {"sequence_catalog", Value::str(std::string(kCatalogName))},
        {"sequence_schema", Value::str(split->first)},
        {"sequence_name", Value::str(split->second)},
        {"data_type", Value::str("bigint")},
        {"numeric_precision", Value::integer(64)},
        {"numeric_precision_radix", Value::integer(2)},
        {"numeric_scale", Value::integer(0)},
        {"start_value", Value::null()},
        {"minimum_value", Value::null()},
        {"maximum_value", Value::null()},
        {"increment", Value::null()},
        {"cycle_option", Value::str("NO")},
    }));
  }
  return rows;
}

}  // namespace zoq_engine::sql::catalog
