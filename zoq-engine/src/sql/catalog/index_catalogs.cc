// pg_index and pg_indexes: one row per index the index catalog holds, in ascending byte order
// of the index name. An index's OID is derived from the schema and name split_index_name
// gives it, so pg_index and pg_class agree.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "zoq-engine/sql/catalog/system_catalog.h"

namespace zoq_engine::sql::catalog {

namespace {

// The names of one index row: its columns, its table's (schema, name), its own (schema, name).
struct IndexNames {
  std::vector<std::string> columns;
  std::pair<std::string, std::string> table;
  std::pair<std::string, std::string> index;
};

SQLResult<IndexNames> names_of(const CatalogIndexRow& r) {
  auto columns = index_columns(r.columns);
  if (!columns) return std::unexpected(std::move(columns.error()));
  auto table = split_schema_name(r.table_name);
  if (!table) return std::unexpected(std::move(table.error()));
  auto index = split_index_name(r.name, table->first);
  if (!index) return std::unexpected(std::move(index.error()));
  return IndexNames{std::move(*columns), std::move(*table), std::move(*index)};
}

}  // namespace

SQLResult<CatalogRows> build_pg_index(Engine& engine) {
  auto indexes = listed_indexes(engine);
  if (!indexes) return std::unexpected(std::move(indexes.error()));
  CatalogRows rows;
  for (const auto& i : *indexes) {
    auto names = names_of(i);
    if (!names) return std::unexpected(std::move(names.error()));
    auto table_columns = engine.try_table_columns(i.table_name);
    if (!table_columns) {
      return std::unexpected(SQLError::internal(fmt::format("read table schema: {}", table_columns.error().display())));
    }
    zoq_core::types::value::ValueList key;
    for (const auto& c : names->columns) {
      for (std::size_t p = 0; p < table_columns->size(); ++p) {
        if ((*table_columns)[p] == c) {
          key.push_back(Value::integer(static_cast<std::int64_t>(p + 1)));
          break;
        }
      }
    }
    const auto natts = static_cast<std::int64_t>(names->columns.size());
    rows.push_back(row({
        {"indexrelid", Value::integer(relation_oid("i", names->index.first, names->index.second))},
        {"indrelid", Value::integer(relation_oid("r", names->table.first, names->table.second))},
        {"indnatts", Value::integer(natts)},
        {"indnkeyatts", Value::integer(natts)},
        {"indisunique", Value::boolean(false)},
        {"indnullsnotdistinct", Value::boolean(false)},
        {"indisprimary", Value::boolean(false)},
        {"indisexclusion", Value::boolean(false)},
        {"indimmediate", Value::boolean(true)},
        {"indisclustered", Value::boolean(false)},
        {"indisvalid", Value::boolean(true)},
        {"indcheckxmin", Value::boolean(false)},
        {"indisready", Value::boolean(true)},
        {"indislive", Value::boolean(true)},
        {"indisreplident", Value::boolean(false)},
        {"indkey", Value::list(std::move(key))},
        {"indcollation", Value::null()},
        {"indclass", Value::null()},
        {"indoption", Value::null()},
        {"indexprs", Value::null()},
        {"indpred", Value::null()},
    }));
  }
  return rows;
}

SQLResult<CatalogRows> build_pg_indexes(Engine& engine) {
  auto indexes = listed_indexes(engine);
  if (!indexes) return std::unexpected(std::move(indexes.error()));
  CatalogRows rows;
  for (const auto& i : *indexes) {
    auto names = names_of(i);
    if (!names) return std::unexpected(std::move(names.error()));
    const std::string_view method = i.index_type.empty() ? std::string_view("btree") : std::string_view(i.index_type);
    rows.push_back(row({
        {"schemaname", Value::str(names->table.first)},
        {"tablename", Value::str(names->table.second)},
        {"indexname", Value::str(names->index.second)},
        {"tablespace", Value::null()},
        {"indexdef", Value::str(fmt::format("CREATE INDEX {} ON {} USING {} ({})", names->index.second,
                                            names->table.second, method, fmt::join(names->columns, ", ")))},
    }));
  }
  return rows;
}

}  // namespace zoq_engine::sql::catalog
