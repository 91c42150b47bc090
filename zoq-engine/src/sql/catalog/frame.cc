// Recognising a catalog relation named in FROM and computing its rows. The pg_catalog names
// answer with or without their schema, the information_schema names only with it; any other
// qualification (public.pg_class, information_schema.pg_class) is an ordinary relation name.
#include <array>

#include "zoq-engine/sql/catalog/system_catalog.h"

namespace zoq_engine::sql::catalog {

namespace {

using Builder = SQLResult<CatalogRows> (*)(Engine&);
using NarrowedBuilder = SQLResult<CatalogRows> (*)(Engine&, const CatalogNarrowing&);

struct Entry {
  std::string_view name;
  Builder build;
  // Set for the relations that can leave out rows their query's filter rejects.
  NarrowedBuilder narrowed = nullptr;
};

SQLResult<CatalogRows> info_columns(Engine& engine) { return build_info_columns(engine); }

SQLResult<CatalogRows> no_rows(Engine&) { return CatalogRows{}; }

template <CatalogRows (*F)()>
SQLResult<CatalogRows> constant(Engine&) {
  return F();
}

constexpr std::array kPgCatalog{
    Entry{"pg_class", build_pg_class},
    Entry{"pg_namespace", build_pg_namespace},
    Entry{"pg_tables", build_pg_tables},
    Entry{"pg_views", build_pg_views},
    Entry{"pg_sequences", build_pg_sequences},
    Entry{"pg_database", constant<build_pg_database>},
    Entry{"pg_settings", build_pg_settings},
    Entry{"pg_user", constant<build_pg_user>},
    Entry{"pg_roles", constant<build_pg_roles>},
    Entry{"pg_type", constant<build_pg_type>},
    Entry{"pg_constraint", build_pg_constraint},
    Entry{"pg_index", build_pg_index},
    Entry{"pg_indexes", build_pg_indexes},
    Entry{"pg_proc", build_pg_proc},
    Entry{"pg_attribute", build_pg_attribute},
    Entry{"pg_attrdef", build_pg_attrdef},
    Entry{"pg_matviews", no_rows},
    Entry{"pg_description", no_rows},
};

constexpr std::array kInformationSchema{
    Entry{"tables", build_info_tables},
    Entry{"views", build_info_views},
    Entry{"schemata", build_info_schemata},
    Entry{"sequences", build_info_sequences},
    Entry{"columns", info_columns, build_info_columns},
    Entry{"table_constraints", build_info_table_constraints},
    Entry{"key_column_usage", build_info_key_column_usage},
    Entry{"routines", build_info_routines},
};

constexpr std::string_view kInformationSchemaPrefix = "information_schema.";
constexpr std::string_view kPgCatalogPrefix = "pg_catalog.";

template <std::size_t N>
const Entry* find(const std::array<Entry, N>& entries, std::string_view name) {
  for (const auto& e : entries) {
    if (e.name == name) return &e;
  }
  return nullptr;
}

const Entry* lookup(std::string_view name) {
  if (name.empty()) return nullptr;
  std::string folded(name);
  for (auto& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  std::string_view rest = folded;
  if (rest.starts_with(kInformationSchemaPrefix)) {
    return find(kInformationSchema, rest.substr(kInformationSchemaPrefix.size()));
  }
  if (rest.starts_with(kPgCatalogPrefix)) rest.remove_prefix(kPgCatalogPrefix.size());
  return find(kPgCatalog, rest);
}

}  // namespace

bool is_catalog_relation(std::string_view name) { return lookup(name) != nullptr; }

std::optional<SQLResult<CatalogRows>> build_info_schema_rows(Engine& engine, std::string_view name,
                                                             const CatalogNarrowing& narrowing) {
  const Entry* entry = lookup(name);
  if (!entry) return std::nullopt;
  if (entry->narrowed && !narrowing.empty()) {
    auto rows = entry->narrowed(engine, narrowing);
    // An empty answer would also drop the relation's columns: build it whole instead.
    if (!rows || !rows->empty()) return rows;
  }
  return entry->build(engine);
}

}  // namespace zoq_engine::sql::catalog
