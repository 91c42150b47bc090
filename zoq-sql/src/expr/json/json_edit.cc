// Path arguments, walking, setting, inserting and deleting by path, the JSON forms of the
// || and - operators, removing nulls, key tests and containment.
#include <algorithm>

#include <fmt/format.h>

#include "expr/json/json_ops.h"
#include "zoq-sql/expr/conversion.h"

namespace zoq_sql::expr::json {

namespace {

using conversion::value_to_string;
using zoq_core::types::value::ValueKind;
using zoq_sql::error::SQLError;
using Kind = JsonValue::Kind;

// The reader refuses documents nested this deep; edits must not build what it cannot read.
constexpr std::size_t kMaxNesting = 127;

SQLError count_error(std::string_view text) { return SQLError::type_mismatch(std::string(text)); }

JsonValue* find_member(JsonValue::Object& members, std::string_view key) {
  auto it = std::lower_bound(members.begin(), members.end(), key,
                             [](const JsonValue::Member& m, std::string_view k) { return m.key < k; });
  return it != members.end() && it->key == key ? &it->value : nullptr;
}

// Adds a member in key order (the key must be absent); the new member's value.
JsonValue& add_member(JsonValue::Object& members, std::string_view key, JsonValue value) {
  auto it = std::lower_bound(members.begin(), members.end(), key,
                             [](const JsonValue::Member& m, std::string_view k) { return m.key < k; });
  return members.insert(it, JsonValue::Member{std::string(key), std::move(value)})->value;
}

bool erase_member(JsonValue::Object& members, std::string_view key) {
  auto it = std::lower_bound(members.begin(), members.end(), key,
                             [](const JsonValue::Member& m, std::string_view k) { return m.key < k; });
  if (it == members.end() || it->key != key) return false;
  members.erase(it);
  return true;
}

// One step further into an object member or an array element, or null.
JsonValue* step_into(JsonValue& v, std::string_view step) {
  if (v.kind() == Kind::Object) return find_member(v.as_object(), step);
  if (v.kind() == Kind::Array) {
    if (auto i = json_array_index(v.as_array().size(), step)) return &v.as_array()[*i];
  }
  return nullptr;
}

// The container addressed by every step but the last, or null when one does not lead on.
JsonValue* parent_of_last(JsonValue& target, std::span<const std::string> steps) {
  JsonValue* cur = &target;
  for (std::size_t i = 0; i + 1 < steps.size() && cur; ++i) cur = step_into(*cur, steps[i]);
  return cur;
}

bool is_string_equal(const JsonValue& v, std::string_view key) {
  return v.kind() == Kind::String && v.as_string() == key;
}

bool has_key(const JsonValue& doc, std::string_view key) {
  if (doc.kind() == Kind::Object) {
    return std::ranges::any_of(doc.as_object(), [&](const JsonValue::Member& m) { return m.key == key; });
  }
  if (doc.kind() == Kind::Array) {
    return std::ranges::any_of(doc.as_array(), [&](const JsonValue& e) { return is_string_equal(e, key); });
  }
  return false;
}

void delete_key(JsonValue& doc, std::string_view key) {
  if (doc.kind() == Kind::Object) {
    erase_member(doc.as_object(), key);
  } else if (doc.kind() == Kind::Array) {
    std::erase_if(doc.as_array(), [&](const JsonValue& e) { return is_string_equal(e, key); });
  }
}

// A step of only an optional "+" and digits: the index an array may be extended to.
std::optional<std::size_t> extension_index(std::string_view step) {
  if (step.starts_with('+')) step.remove_prefix(1);
  if (step.empty() || !std::ranges::all_of(step, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  auto n = conversion::parse_i64_strict(step);
  if (!n) return std::nullopt;
  return static_cast<std::size_t>(*n);
}

SQLResult<bool> set_at(JsonValue& cur, std::span<const std::string> steps, JsonValue& value, bool create,
                       std::size_t level) {
  if (steps.empty()) {
    cur = std::move(value);
    return true;
  }
  const std::string& step = steps.front();
  const auto rest = steps.subspan(1);
  switch (cur.kind()) {
    case Kind::Array: {
      auto& items = cur.as_array();
      if (auto i = json_array_index(items.size(), step)) return set_at(items[*i], rest, value, create, level + 1);
      if (!create || !rest.empty()) return false;
      auto at = extension_index(step);
      if (!at) return false;
      // Each new element costs memory; an index far past the end is refused, not allocated.
      auto size = conversion::checked_result_size(*at + 1, sizeof(JsonValue), "jsonb_set");
      if (!size || *at == SIZE_MAX) return std::unexpected(conversion::allocation_error("jsonb_set"));
      items.resize(*at + 1);
      items[*at] = std::move(value);
      return true;
    }
    case Kind::Object: {
      auto& members = cur.as_object();
      if (JsonValue* member = find_member(members, step)) return set_at(*member, rest, value, create, level + 1);
      if (!create) return false;
      return set_at(add_member(members, step, JsonValue()), rest, value, create, level + 1);
    }
    default: {
      if (!create) return false;
      if (level >= kMaxNesting) {
        return std::unexpected(SQLError::type_mismatch("jsonb_set: path nests the document too deeply"));
      }
      JsonValue fresh{JsonValue::Object{}};
      auto done = set_at(fresh, steps, value, create, level);
      if (!done || !*done) return done;
      cur = std::move(fresh);
      return true;
    }
  }
}

}  // namespace

SQLResult<JsonValue> document_arg(const Value& v) { return parse_json(value_to_string(v)); }

SQLResult<std::vector<std::string>> path_arg(const Value& v) {
  std::vector<std::string> steps;
  if (v.kind() == ValueKind::List) {
    for (const Value& e : v.as_list()) steps.push_back(value_to_string(e));
    return steps;
  }
  if (v.kind() != ValueKind::Str) {
    return std::unexpected(
        SQLError::type_mismatch("JSON path must be an array, got " + zoq_core::types::value::to_debug_string(v)));
  }
  std::string_view text = v.as_str();
  while (!text.empty() && (text.front() == '{' || text.front() == '}')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == '{' || text.back() == '}')) text.remove_suffix(1);
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t comma = std::min(text.find(',', start), text.size());
    const std::string_view piece = text.substr(start, comma - start);
    if (!piece.empty()) steps.emplace_back(conversion::trim_whitespace(piece));
    start = comma + 1;
  }
  return steps;
}

std::optional<std::size_t> json_array_index(std::size_t length, std::string_view step) {
  auto n = conversion::parse_i64_strict(step);
  if (!n) return std::nullopt;
  const auto len = static_cast<std::int64_t>(length);
  const std::int64_t i = *n < 0 ? *n + len : *n;
  if (i < 0 || i >= len) return std::nullopt;
  return static_cast<std::size_t>(i);
}

SQLResult<Value> json_extract_path(std::span<const Value> args, bool text_mode) {
  if (args.size() < 2) return std::unexpected(count_error("json_extract_path takes 2+ args"));
  auto doc = document_arg(args[0]);
  if (!doc) return std::unexpected(std::move(doc.error()));
  JsonValue* cur = &*doc;
  for (const Value& step : args.subspan(1)) {
    cur = step_into(*cur, value_to_string(step));
    if (!cur) return Value::null();
  }
  if (cur->is_null()) return Value::null();
  if (text_mode) {
    if (cur->kind() == Kind::String) return Value::str(cur->as_string());
    return Value::str(json_to_text(*cur));
  }
  return json_to_value(*cur);
}

SQLResult<bool> json_set_path(JsonValue& target, std::span<const std::string> steps, JsonValue value, bool create) {
  return set_at(target, steps, value, create, 0);
}

bool json_insert_path(JsonValue& target, std::span<const std::string> steps, JsonValue value, bool insert_after) {
  if (steps.empty()) return false;
  JsonValue* parent = parent_of_last(target, steps);
  if (!parent) return false;
  const std::string& last = steps.back();
  if (parent->kind() == Kind::Array) {
    auto i = conversion::parse_i64_strict(last);
    if (!i) return false;
    auto& items = parent->as_array();
    const auto n = static_cast<std::int64_t>(items.size());
    const std::int64_t after = insert_after ? 1 : 0;
    std::int64_t pos = 0;
    if (*i >= 0) {
      pos = *i < n ? *i + after : n;
    } else {
      pos = n + *i >= 0 ? n + *i + after : 0;
    }
    items.insert(items.begin() + pos, std::move(value));
    return true;
  }
  if (parent->kind() == Kind::Object) {
    if (find_member(parent->as_object(), last)) return false;
    add_member(parent->as_object(), last, std::move(value));
    return true;
  }
  return false;
}

SQLResult<Value> json_delete_path(std::span<const Value> args) {
  if (args.size() != 2) return std::unexpected(count_error("json_delete_path takes 2 args"));
  JsonValue doc = value_to_json(args[0]);
  auto steps = path_arg(args[1]);
  if (!steps) return std::unexpected(std::move(steps.error()));
  if (!steps->empty()) {
    if (JsonValue* parent = parent_of_last(doc, *steps)) {
      const std::string& last = steps->back();
      if (parent->kind() == Kind::Array) {
        if (auto i = json_array_index(parent->as_array().size(), last)) {
          parent->as_array().erase(parent->as_array().begin() + static_cast<std::ptrdiff_t>(*i));
        }
      } else if (parent->kind() == Kind::Object) {
        erase_member(parent->as_object(), last);
      }
    }
  }
  return json_to_value(doc);
}

SQLResult<std::optional<Value>> json_delete(std::span<const Value> args) {
  if (args.size() != 2) return std::unexpected(count_error("json_delete takes 2 args"));
  if (args[0].kind() != ValueKind::List && args[0].kind() != ValueKind::Map) return std::optional<Value>{};
  JsonValue doc = value_to_json(args[0]);
  const Value& what = args[1];
  if (what.kind() == ValueKind::Int) {
    if (doc.kind() == Kind::Array) {
      auto& items = doc.as_array();
      const auto n = static_cast<std::int64_t>(items.size());
      const std::int64_t i = what.as_int() < 0 ? what.as_int() + n : what.as_int();
      if (i >= 0 && i < n) items.erase(items.begin() + i);
    }
  } else if (what.kind() == ValueKind::List) {
    for (const Value& key : what.as_list()) delete_key(doc, value_to_string(key));
  } else {
    delete_key(doc, value_to_string(what));
  }
  return std::optional<Value>{json_to_value(doc)};
}

SQLResult<std::optional<Value>> json_concat(std::span<const Value> args) {
  if (args.size() != 2) return std::unexpected(count_error("json_concat takes 2 args"));
  const auto is_doc = [](const Value& v) { return v.kind() == ValueKind::List || v.kind() == ValueKind::Map; };
  if (!is_doc(args[0]) && !is_doc(args[1])) return std::optional<Value>{};
  JsonValue a = value_to_json(args[0]);
  JsonValue b = value_to_json(args[1]);
  JsonValue out;
  if (a.kind() == Kind::Array) {
    out = std::move(a);
    if (b.kind() == Kind::Array) {
      for (auto& e : b.as_array()) out.as_array().push_back(std::move(e));
    } else {
      out.as_array().push_back(std::move(b));
    }
  } else if (b.kind() == Kind::Array) {
    JsonValue::Array items;
    items.reserve(b.as_array().size() + 1);
    items.push_back(std::move(a));
    for (auto& e : b.as_array()) items.push_back(std::move(e));
    out = JsonValue(std::move(items));
  } else if (a.kind() == Kind::Object && b.kind() == Kind::Object) {
    out = std::move(a);
    for (auto& m : b.as_object()) {
      if (JsonValue* existing = find_member(out.as_object(), m.key)) {
        *existing = std::move(m.value);
      } else {
        add_member(out.as_object(), m.key, std::move(m.value));
      }
    }
  } else {
    JsonValue::Array pair;
    pair.push_back(std::move(a));
    pair.push_back(std::move(b));
    out = JsonValue(std::move(pair));
  }
  return std::optional<Value>{json_to_value(out)};
}

void strip_nulls(JsonValue& doc) {
  if (doc.kind() == Kind::Object) {
    std::erase_if(doc.as_object(), [](const JsonValue::Member& m) { return m.value.is_null(); });
    for (auto& m : doc.as_object()) strip_nulls(m.value);
  } else if (doc.kind() == Kind::Array) {
    for (auto& e : doc.as_array()) strip_nulls(e);
  }
}

SQLResult<Value> json_has_key(std::span<const Value> args) {
  if (args.size() != 2) return std::unexpected(count_error("json_has_key takes 2 args"));
  auto doc = document_arg(args[0]);
  if (!doc) return std::unexpected(std::move(doc.error()));
  return Value::boolean(has_key(*doc, value_to_string(args[1])));
}

SQLResult<Value> json_has_keys(std::span<const Value> args, bool all) {
  if (args.size() != 2) return std::unexpected(count_error("json_has_keys takes 2 args"));
  auto doc = document_arg(args[0]);
  if (!doc) return std::unexpected(std::move(doc.error()));
  if (args[1].kind() != ValueKind::List) {
    return std::unexpected(SQLError::type_mismatch("json key list must be array, got " +
                                                   zoq_core::types::value::to_debug_string(args[1])));
  }
  const auto& keys = args[1].as_list();
  if (keys.empty()) return Value::boolean(all);
  if (doc->kind() != Kind::Object && doc->kind() != Kind::Array) return Value::boolean(false);
  const auto found = [&](const Value& key) { return has_key(*doc, value_to_string(key)); };
  return Value::boolean(all ? std::ranges::all_of(keys, found) : std::ranges::any_of(keys, found));
}

bool json_contains_value(const JsonValue& a, const JsonValue& b) {
  if (a.kind() == Kind::Array && b.kind() == Kind::Array) {
    return std::ranges::all_of(b.as_array(), [&](const JsonValue& be) {
      return std::ranges::any_of(a.as_array(), [&](const JsonValue& ae) { return json_contains_value(ae, be); });
    });
  }
  if (a.kind() == Kind::Array) {
    return std::ranges::any_of(a.as_array(), [&](const JsonValue& ae) { return json_contains_value(ae, b); });
  }
  if (a.kind() == Kind::Object && b.kind() == Kind::Object) {
    return std::ranges::all_of(b.as_object(), [&](const JsonValue::Member& m) {
      const JsonValue* mine = a.find(m.key);
      return mine && json_contains_value(*mine, m.value);
    });
  }
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Kind::Null: return true;
    case Kind::Bool: return a.as_bool() == b.as_bool();
    case Kind::String: return a.as_string() == b.as_string();
    case Kind::U64: return a.as_u64() == b.as_u64();
    case Kind::I64: return a.as_i64() == b.as_i64();
    case Kind::F64: return a.as_f64() == b.as_f64();
    default: return false;
  }
}

SQLResult<Value> json_contained_by(std::span<const Value> args) {
  if (args.size() != 2) return std::unexpected(count_error("json_contained_by takes 2 args"));
  auto a = document_arg(args[0]);
  if (!a) return std::unexpected(std::move(a.error()));
  auto b = document_arg(args[1]);
  if (!b) return std::unexpected(std::move(b.error()));
  return Value::boolean(json_contains_value(*b, *a));
}

JsonValue new_value_arg(const Value& v) {
  std::string text = value_to_string(v);
  if (auto doc = parse_json(text)) return std::move(*doc);
  return JsonValue(std::move(text));
}

bool flag_arg(const Value& v) {
  if (v.kind() == ValueKind::Bool) return v.as_bool();
  const std::string text = value_to_string(v);
  if (text.size() != 4) return false;
  std::string lower = text;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  }
  return lower == "true";
}

SQLResult<Value> jsonb_insert(std::span<const Value> args) {
  if (args.size() != 3 && args.size() != 4) return std::unexpected(count_error("jsonb_insert takes 3-4 args"));
  auto doc = document_arg(args[0]);
  if (!doc) return std::unexpected(std::move(doc.error()));
  auto steps = path_arg(args[1]);
  if (!steps) return std::unexpected(std::move(steps.error()));
  const bool after = args.size() == 4 && flag_arg(args[3]);
  json_insert_path(*doc, *steps, new_value_arg(args[2]), after);
  return json_to_value(*doc);
}

}  // namespace zoq_sql::expr::json
