// What every catalog builder shares: the row constructor, the stable OIDs, and the readings
// of stored relation and index names, column lists and schemas.
#include <algorithm>

#include <fmt/format.h>

#include "zoq-core/hash.h"
#include "zoq-core/json/codec.h"
#include "zoq-engine/sql/catalog/system_catalog.h"

namespace zoq_engine::sql::catalog {

using zoq_storage::catalog::RelationIdentity;

CatalogRow row(std::initializer_list<std::pair<std::string_view, Value>> pairs) {
  CatalogRow out;
  for (const auto& [name, value] : pairs) out.insert_or_assign(std::string(name), value);
  return out;
}

std::int64_t catalog_oid(std::string_view kind, std::string_view key) {
  std::uint64_t h = zoq_core::hash::fnv1a64(kind);
  h = zoq_core::hash::fnv1a64(":", h);
  h = zoq_core::hash::fnv1a64(key, h);
  return static_cast<std::int64_t>(h % 2'000'000'000ULL) + 10'000;
}

std::int64_t namespace_oid(std::string_view schema) {
  if (schema == "pg_catalog") return kPgCatalogNamespaceOid;
  if (schema == "information_schema") return kInformationSchemaNamespaceOid;
  if (schema == "public") return kPublicNamespaceOid;
  return catalog_oid("namespace", schema);
}

std::int64_t relation_oid(std::string_view kind, std::string_view schema, std::string_view name) {
  return catalog_oid(kind, fmt::format("{}.{}", schema, name));
}

SQLResult<std::pair<std::string, std::string>> split_schema_name(std::string_view qualified) {
  auto id = RelationIdentity::from_legacy_name(qualified);
  if (!id) {
    return std::unexpected(SQLError::internal(fmt::format("invalid catalog relation `{}`: {}", qualified, id.error())));
  }
  return std::pair{std::move(id->schema), std::move(id->name)};
}

SQLResult<std::pair<std::string, std::string>> split_index_name(std::string_view index,
                                                                std::string_view default_schema) {
  auto parsed = RelationIdentity::parse_reference(index);
  if (!parsed) {
    return std::unexpected(SQLError::internal(fmt::format("invalid catalog index `{}`: {}", index, parsed.error())));
  }
  return std::pair{parsed->schema.value_or(std::string(default_schema)), std::move(parsed->name)};
}

SQLResult<std::vector<std::string>> index_columns(std::string_view columns_json) {
  auto columns = zoq_core::json::from_json<std::vector<std::string>>(columns_json);
  if (!columns) {
    return std::unexpected(
        SQLError::internal(fmt::format("decode index column catalog: {}", columns.error().display())));
  }
  return std::move(*columns);
}

SQLResult<std::vector<zoq_sql::ast::ColumnDef>> table_columns_for(Engine& engine, std::string_view table) {
  auto described = engine.try_describe_table(table);
  if (!described) {
    return std::unexpected(SQLError::internal(fmt::format("read table schema: {}", described.error().display())));
  }
  if (!*described) return std::vector<zoq_sql::ast::ColumnDef>{};
  return std::move(**described);
}

SQLResult<std::vector<std::string>> all_schema_names(Engine& engine) {
  auto listed = engine.list_schemas();
  if (!listed) {
    return std::unexpected(SQLError::internal(fmt::format("read schema catalog: {}", listed.error().display())));
  }
  std::vector<std::string> names{"pg_catalog", "information_schema"};
  names.insert(names.end(), listed->begin(), listed->end());
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

SQLResult<std::vector<std::string>> listed_tables(Engine& engine) {
  auto tables = engine.table_names();
  if (!tables) {
    return std::unexpected(SQLError::internal(fmt::format("read table catalog: {}", tables.error().display())));
  }
  return std::move(*tables);
}

SQLResult<std::vector<CatalogIndexRow>> listed_indexes(Engine& engine) {
  auto indexes = engine.list_catalog_indexes();
  if (!indexes) {
    return std::unexpected(SQLError::internal(fmt::format("read index catalog: {}", indexes.error().display())));
  }
  return std::move(*indexes);
}

SQLResult<std::vector<std::string>> listed_sequences(Engine& engine) {
  auto sequences = engine.list_sequences();
  if (!sequences) {
    return std::unexpected(SQLError::internal(fmt::format("read sequence catalog: {}", sequences.error().display())));
  }
  return std::move(*sequences);
}

bool CatalogNarrowing::admits(std::string_view column, std::string_view value) const {
  auto it = text_equals.find(column);
  return it == text_equals.end() || it->second == value;
}

SQLResult<std::vector<TableColumns>> listed_table_columns(Engine& engine, const CatalogNarrowing& narrowing) {
  auto tables = listed_tables(engine);
  if (!tables) return std::unexpected(std::move(tables.error()));
  std::vector<TableColumns> out;
  out.reserve(tables->size());
  for (auto& t : *tables) {
    auto split = split_schema_name(t);
    if (!split) return std::unexpected(std::move(split.error()));
    if (!narrowing.admits("table_schema", split->first) || !narrowing.admits("table_name", split->second)) continue;
    auto columns = table_columns_for(engine, t);
    if (!columns) return std::unexpected(std::move(columns.error()));
    out.push_back({std::move(t), std::move(*split), std::move(*columns)});
  }
  return out;
}

SQLResult<std::vector<ViewDefinition>> listed_view_definitions(Engine& engine) {
  auto views = engine.list_views();
  if (!views) return std::unexpected(std::move(views.error()));
  std::vector<ViewDefinition> out;
  out.reserve(views->size());
  for (const auto& v : *views) {
    auto split = split_schema_name(v);
    if (!split) return std::unexpected(std::move(split.error()));
    auto definition = view_definition_text(engine, v);
    if (!definition) return std::unexpected(std::move(definition.error()));
    out.push_back({std::move(*split), std::move(*definition)});
  }
  return out;
}

}  // namespace zoq_engine::sql::catalog
