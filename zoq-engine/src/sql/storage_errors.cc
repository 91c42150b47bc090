#include "zoq-engine/sql/storage_errors.h"

#include <fmt/format.h>

namespace zoq_engine::sql {

namespace {
SQLError storage_backend_failure(std::string_view label, const StorageBackendError& error) {
  return SQLError::internal(fmt::format("{} failed in storage backend: {}", label, error.display()));
}
}  // namespace

SQLError dml::dml_storage_error(std::string_view label, StorageBackendError error) {
  return storage_backend_failure(label, error);
}

SQLError ddl::drop::ddl_storage_error(std::string_view label, StorageBackendError error) {
  return storage_backend_failure(label, error);
}

}  // namespace zoq_engine::sql
