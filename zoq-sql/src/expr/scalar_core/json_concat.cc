#include <utility>

#include "expr/scalar_core/core_internal.h"
#include "zoq-sql/expr/json.h"

namespace zoq_sql::expr::scalar_core {

using zoq_core::types::value::ValueKind;
using JsonValue = zoq_sql::expr::json::JsonValue;

namespace {

bool is_document(const Value& v) { return v.kind() == ValueKind::List || v.kind() == ValueKind::Map; }

// Both objects keep their keys unique and ascending; so does the merge.
JsonValue merge_objects(JsonValue::Object a, JsonValue::Object b) {
  JsonValue::Object out;
  out.reserve(a.size() + b.size());
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() || j < b.size()) {
    if (j == b.size() || (i < a.size() && a[i].key < b[j].key)) {
      out.push_back(std::move(a[i++]));
    } else if (i == a.size() || b[j].key < a[i].key) {
      out.push_back(std::move(b[j++]));
    } else {
      out.push_back(std::move(b[j++]));
      ++i;
    }
  }
  return JsonValue(std::move(out));
}

}  // namespace

SQLResult<std::optional<Value>> json_concat(std::span<const Value> args) {
  if (args.size() != 2) return std::unexpected(SQLError::type_mismatch("json_concat takes 2 args"));
  if (!is_document(args[0]) && !is_document(args[1])) return std::optional<Value>{};
  JsonValue a = json::value_to_json(args[0]);
  JsonValue b = json::value_to_json(args[1]);
  using Kind = JsonValue::Kind;
  JsonValue merged;
  if (a.kind() == Kind::Object && b.kind() == Kind::Object) {
    merged = merge_objects(std::move(a.as_object()), std::move(b.as_object()));
  } else {
    JsonValue::Array items;
    if (a.kind() == Kind::Array) {
      items = std::move(a.as_array());
    } else {
      items.push_back(std::move(a));
    }
    if (b.kind() == Kind::Array) {
      for (auto& item : b.as_array()) items.push_back(std::move(item));
    } else {
      items.push_back(std::move(b));
    }
    merged = JsonValue(std::move(items));
  }
  return std::optional<Value>{json::json_to_value(merged)};
}

}  // namespace zoq_sql::expr::scalar_core
