// The JSON family: building, inspecting, extracting, editing and querying JSON documents that
// travel as text or as list and map values. The json_ and jsonb_ spellings of a name are one
// function, error texts included.
#include <algorithm>
#include <array>
#include <map>

#include "expr/json/json_ops.h"
#include "zoq-core/json/codec.h"
#include "zoq-sql/expr/conversion.h"
#include "zoq-sql/expr/families.h"

namespace zoq_sql::expr::scalar_json {

namespace {

using conversion::value_to_string;
using json::JsonValue;
using zoq_core::types::value::ValueKind;
using Kind = JsonValue::Kind;

constexpr std::array<std::string_view, 32> kNames = {
    "json_build_object",      "jsonb_build_object",      "json_build_array",  "jsonb_build_array",
    "json_typeof",            "jsonb_typeof",            "json_array_length", "jsonb_array_length",
    "json_extract_path",      "jsonb_extract_path",      "json_extract_path_text", "jsonb_extract_path_text",
    "json_contains",          "json_contained_by",       "json_delete_path",  "json_has_key",
    "json_has_any_key",       "json_has_all_keys",       "jsonb_path_exists", "jsonpath_exists",
    "jsonb_path_match",       "jsonpath_match",          "to_json",           "to_jsonb",
    "row_to_json",            "jsonb_set",               "jsonb_insert",      "jsonb_pretty",
    "json_strip_nulls",       "jsonb_strip_nulls",       "json_object_keys",  "jsonb_object_keys"};

SQLError message(std::string text) { return SQLError::type_mismatch(std::move(text)); }

// "jsonb_set" and "json_set" alike: the name without its "b" after "json".
std::string_view base_name(std::string_view name) {
  if (name.starts_with("jsonb_")) return name.substr(6);
  if (name.starts_with("json_")) return name.substr(5);
  return name;
}

SQLResult<Value> build_object(std::span<const Value> args) {
  if (args.size() % 2 != 0) return std::unexpected(message("json_build_object requires an even number of args"));
  std::map<std::string, JsonValue, std::less<>> members;
  for (std::size_t i = 0; i < args.size(); i += 2) {
    members.insert_or_assign(value_to_string(args[i]), json::value_to_json(args[i + 1]));
  }
  JsonValue::Object object;
  object.reserve(members.size());
  for (auto& [key, value] : members) object.push_back(JsonValue::Member{key, std::move(value)});
  return json::json_to_value(JsonValue(std::move(object)));
}

Value build_array(std::span<const Value> args) {
  Value::List items;
  items.reserve(args.size());
  const bool numbers = std::ranges::all_of(
      args, [](const Value& v) { return v.kind() == ValueKind::Int || v.kind() == ValueKind::Float; });
  for (const Value& v : args) items.push_back(numbers ? v : Value::str(value_to_string(v)));
  return Value::list(std::move(items));
}

std::string_view json_kind_name(const JsonValue& doc) {
  switch (doc.kind()) {
    case Kind::Null: return "null";
    case Kind::Bool: return "boolean";
    case Kind::U64:
    case Kind::I64:
    case Kind::F64: return "number";
    case Kind::String: return "string";
    case Kind::Array: return "array";
    case Kind::Object: return "object";
  }
  return "null";
}

SQLResult<Value> type_of(std::span<const Value> args) {
  if (args.size() != 1) return std::unexpected(message("json_typeof takes 1 arg"));
  const Value& v = args[0];
  switch (v.kind()) {
    case ValueKind::Null: return Value::str("null");
    case ValueKind::Bool: return Value::str("boolean");
    case ValueKind::Int:
    case ValueKind::Float:
    case ValueKind::Decimal: return Value::str("number");
    case ValueKind::List: return Value::str("array");
    case ValueKind::Map: return Value::str("object");
    case ValueKind::Str: {
      auto doc = json::parse_json(v.as_str());
      return Value::str(std::string(doc ? json_kind_name(*doc) : "string"));
    }
    default: return std::unexpected(message("json_typeof: unsupported " + zoq_core::types::value::to_debug_string(v)));
  }
}

// A function of one document: count check, then the document read from the argument.
template <class Fn>
SQLResult<Value> one_document(std::span<const Value> args, std::string_view count_text, Fn&& fn) {
  if (args.size() != 1) return std::unexpected(message(std::string(count_text)));
  auto doc = json::document_arg(args[0]);
  if (!doc) return std::unexpected(std::move(doc.error()));
  return fn(*doc);
}

SQLResult<Value> contains(std::span<const Value> args) {
  if (args.size() != 2) return std::unexpected(message("json_contains takes 2 args"));
  auto a = json::document_arg(args[0]);
  if (!a) return std::unexpected(std::move(a.error()));
  auto b = json::document_arg(args[1]);
  if (!b) return std::unexpected(std::move(b.error()));
  return Value::boolean(json::json_contains_value(*a, *b));
}

SQLResult<Value> jsonb_set(std::span<const Value> args) {
  if (args.size() != 3 && args.size() != 4) return std::unexpected(message("jsonb_set takes 3-4 args"));
  auto doc = json::document_arg(args[0]);
  if (!doc) return std::unexpected(std::move(doc.error()));
  auto steps = json::path_arg(args[1]);
  if (!steps) return std::unexpected(std::move(steps.error()));
  const bool create = args.size() == 3 || (!args[3].is_null() && json::flag_arg(args[3]));
  auto set = json::json_set_path(*doc, *steps, json::new_value_arg(args[2]), create);
  if (!set) return std::unexpected(std::move(set.error()));
  return json::json_to_value(*doc);
}

SQLResult<Value> evaluate(std::string_view name, std::span<const Value> args) {
  const std::string_view base = base_name(name);
  if (base == "build_object") return build_object(args);
  if (base == "build_array") return build_array(args);
  if (base == "typeof") return type_of(args);
  if (base == "array_length") {
    return one_document(args, "json_array_length takes 1 arg", [](const JsonValue& doc) -> SQLResult<Value> {
      if (doc.kind() != Kind::Array) return std::unexpected(message("json_array_length: argument is not an array"));
      return Value::integer(static_cast<std::int64_t>(doc.as_array().size()));
    });
  }
  if (base == "extract_path") return json::json_extract_path(args, false);
  if (base == "extract_path_text") return json::json_extract_path(args, true);
  if (name == "json_contains") return contains(args);
  if (name == "json_contained_by") return json::json_contained_by(args);
  if (name == "json_delete_path") return json::json_delete_path(args);
  if (name == "json_has_key") return json::json_has_key(args);
  if (name == "json_has_any_key") return json::json_has_keys(args, false);
  if (name == "json_has_all_keys") return json::json_has_keys(args, true);
  if (name == "jsonb_path_exists" || name == "jsonpath_exists") return json::jsonpath_exists(args);
  if (name == "jsonb_path_match" || name == "jsonpath_match") return json::jsonpath_match(args);
  if (name == "to_json" || name == "to_jsonb" || name == "row_to_json") {
    if (args.size() != 1) return std::unexpected(message("to_json takes 1 arg"));
    return json::json_to_value(json::value_to_json(args[0]));
  }
  if (name == "jsonb_set") return jsonb_set(args);
  if (name == "jsonb_insert") return json::jsonb_insert(args);
  if (name == "jsonb_pretty") {
    return one_document(args, "jsonb_pretty takes 1 arg",
                        [](const JsonValue& doc) -> SQLResult<Value> { return Value::str(zoq_core::json::to_json_pretty(doc)); });
  }
  if (base == "strip_nulls") {
    return one_document(args, "json_strip_nulls takes 1 arg", [](JsonValue& doc) -> SQLResult<Value> {
      json::strip_nulls(doc);
      return json::json_to_value(doc);
    });
  }
  if (base == "object_keys") {
    return one_document(args, "json_object_keys takes 1 arg", [](const JsonValue& doc) -> SQLResult<Value> {
      if (doc.kind() != Kind::Object) return std::unexpected(message("json_object_keys: argument is not an object"));
      Value::List keys;
      keys.reserve(doc.as_object().size());
      for (const auto& m : doc.as_object()) keys.push_back(Value::str(m.key));
      return Value::list(std::move(keys));
    });
  }
  return std::unexpected(SQLError::internal(
      "entered unreachable code: function family membership was checked before dispatch"));
}

}  // namespace

CallOutcome eval_json_functions(std::string_view name, std::span<const Value> args) {
  if (!in_table(kNames, name)) return not_handled();
  auto v = evaluate(name, args);
  if (!v) return std::unexpected(std::move(v.error()));
  return handled(std::move(*v));
}

}  // namespace zoq_sql::expr::scalar_json
