// The catalog's numbered schema steps and the fixed DDL texts the code steps and shape
// repairs create.
#pragma once

#include <cstdint>
#include <span>

namespace zoq_storage::sqlite::catalog {

struct CatalogStep {
  std::uint32_t version;
  const char* script;  // empty for the steps carried out by code (17 and 20)
};

std::span<const CatalogStep> catalog_steps();

extern const char* const kFtsStorageCreateSql;
extern const char* const kFieldStatsCreateSql;
extern const char* const kColumnStatsCreateSql;
extern const char* const kRelationNamespaceCreateSql;

}  // namespace zoq_storage::sqlite::catalog
