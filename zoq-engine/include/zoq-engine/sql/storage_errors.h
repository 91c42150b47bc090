// How data changes and schema statements report a failure of the table storage: one SQL
// error whose message names the operation in progress and carries the storage error's text.
#pragma once

#include <string_view>

#include "zoq-engine/engine.h"

namespace zoq_engine::sql {

namespace dml {
// "{label} failed in storage backend: {storage error}" as an internal error (XX000).
SQLError dml_storage_error(std::string_view label, StorageBackendError error);
}  // namespace dml

namespace ddl::drop {
// The same message for schema statements.
SQLError ddl_storage_error(std::string_view label, StorageBackendError error);
}  // namespace ddl::drop

}  // namespace zoq_engine::sql
