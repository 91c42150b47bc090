#include "zoq-storage/btree_index_value.h"

namespace zoq_storage::sqlite::btree_index {

using connection::SQLiteError;
using connection::SQLiteResult;

SQLiteResult<std::string> encode_value(const Value& v) {
  try {
    return StoredValue::from_value(v).to_json();
  } catch (const std::bad_alloc& e) {
    return std::unexpected(SQLiteError::serialization(e.what()));
  }
}

SQLiteResult<Value> decode_value(std::string_view text) {
  auto stored = StoredValue::from_json(text);
  if (!stored) return std::unexpected(SQLiteError::serialization(stored.error().display()));
  return std::move(*stored).into_value();
}

}  // namespace zoq_storage::sqlite::btree_index
