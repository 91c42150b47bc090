// The SQL/JSON path subset: a root "$", member steps, array element steps and the array
// wildcard, with one comparison against a literal as the predicate. Paths are read step by
// step in one loop, so no path text, however long, deepens the stack.
#include <array>

#include <fmt/format.h>

#include "expr/json/json_ops.h"
#include "zoq-core/debug_text.h"
#include "zoq-sql/expr/conversion.h"

namespace zoq_sql::expr::json {

namespace {

using conversion::trim_whitespace;
using conversion::value_to_string;
using zoq_sql::error::SQLError;
using Kind = JsonValue::Kind;

SQLError path_error(std::string_view prefix, std::string_view text) {
  std::string message(prefix);
  zoq_core::debug_text::append_quoted(message, text);
  return SQLError::type_mismatch(std::move(message));
}

bool is_key_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

double as_double(const JsonValue& v) {
  switch (v.kind()) {
    case Kind::U64: return static_cast<double>(v.as_u64());
    case Kind::I64: return static_cast<double>(v.as_i64());
    default: return v.as_f64();
  }
}

bool is_number(const JsonValue& v) { return v.kind() == Kind::U64 || v.kind() == Kind::I64 || v.kind() == Kind::F64; }

// Whether any candidate satisfies the comparison with the literal.
bool any_matches(const std::vector<JsonValue>& candidates, const JsonValue& literal, std::string_view op) {
  for (const auto& c : candidates) {
    if (compare_jsonpath_values(c, literal, op)) return true;
  }
  return false;
}

// The filter test of jsonpath_exists for one selected item.
SQLResult<bool> filter_passes(const JsonValue& doc, const JsonValue& item, std::string_view filter) {
  auto comparison = split_jsonpath_comparison(filter);
  if (!comparison) {
    if (filter == "@") return true;
    auto selected = jsonpath_select(doc, filter);
    if (!selected) return std::unexpected(std::move(selected.error()));
    return !selected->empty();
  }
  std::vector<JsonValue> candidates;
  if (comparison->left == "@") {
    candidates.push_back(item);
  } else {
    auto selected = comparison->left.starts_with('@')
                        ? jsonpath_select(item, "$" + comparison->left.substr(1))
                        : jsonpath_select(doc, comparison->left);
    if (!selected) return std::unexpected(std::move(selected.error()));
    candidates = std::move(*selected);
  }
  auto literal = parse_jsonpath_literal(comparison->right);
  if (!literal) return std::unexpected(std::move(literal.error()));
  return any_matches(candidates, *literal, comparison->op);
}

}  // namespace

std::string normalize_jsonpath(std::string_view text) {
  std::string_view t = trim_whitespace(text);
  if (t.starts_with("strict ")) {
    t.remove_prefix(7);
  } else if (t.starts_with("lax ")) {
    t.remove_prefix(4);
  }
  return std::string(trim_whitespace(t));
}

SQLResult<std::vector<JsonValue>> jsonpath_select(const JsonValue& doc, std::string_view path) {
  const std::string_view p = trim_whitespace(path);
  if (p.empty() || p.front() != '$') return std::unexpected(path_error("jsonpath selector must start with $, got ", path));
  std::vector<const JsonValue*> selection{&doc};
  std::vector<const JsonValue*> next;
  std::size_t i = 1;
  while (i < p.size()) {
    next.clear();
    if (p[i] == '.') {
      std::string_view key;
      if (i + 1 < p.size() && p[i + 1] == '"') {
        const std::size_t close = p.find('"', i + 2);
        if (close == std::string_view::npos) return std::unexpected(SQLError::type_mismatch("unterminated quoted jsonpath key"));
        key = p.substr(i + 2, close - i - 2);
        i = close + 1;
      } else {
        std::size_t end = i + 1;
        while (end < p.size() && is_key_char(p[end])) ++end;
        if (end == i + 1) return std::unexpected(path_error("expected jsonpath key in ", p.substr(i + 1)));
        key = p.substr(i + 1, end - i - 1);
        i = end;
      }
      for (const JsonValue* v : selection) {
        if (v->kind() != Kind::Object) continue;
        if (const JsonValue* member = v->find(key)) next.push_back(member);
      }
    } else if (p[i] == '[') {
      const std::size_t close = p.find(']', i + 1);
      if (close == std::string_view::npos) {
        return std::unexpected(path_error("unterminated jsonpath array index in ", path));
      }
      const std::string_view index = p.substr(i + 1, close - i - 1);
      for (const JsonValue* v : selection) {
        if (v->kind() != Kind::Array) continue;
        if (index == "*") {
          for (const auto& e : v->as_array()) next.push_back(&e);
        } else if (auto at = json_array_index(v->as_array().size(), index)) {
          next.push_back(&v->as_array()[*at]);
        }
      }
      i = close + 1;
    } else {
      return std::unexpected(path_error("unsupported jsonpath selector tail ", p.substr(i)));
    }
    selection.swap(next);
  }
  std::vector<JsonValue> out;
  out.reserve(selection.size());
  for (const JsonValue* v : selection) out.push_back(*v);
  return out;
}

std::optional<JsonPathComparison> split_jsonpath_comparison(std::string_view text) {
  static constexpr std::array<std::string_view, 6> kOps = {"==", "!=", ">=", "<=", ">", "<"};
  for (std::string_view op : kOps) {
    const std::size_t at = text.find(op);
    if (at == std::string_view::npos) continue;
    return JsonPathComparison{std::string(trim_whitespace(text.substr(0, at))), std::string(op),
                              std::string(trim_whitespace(text.substr(at + op.size())))};
  }
  return std::nullopt;
}

SQLResult<JsonValue> parse_jsonpath_literal(std::string_view text) {
  const std::string_view t = trim_whitespace(text);
  if (auto doc = parse_json(t)) return std::move(*doc);
  if (t.size() >= 2 && t.front() == '"' && t.back() == '"') return JsonValue(t.substr(1, t.size() - 2));
  return std::unexpected(path_error("unsupported jsonpath literal ", t));
}

bool compare_ordering(std::strong_ordering ord, std::string_view op) {
  if (op == "==") return ord == 0;
  if (op == "!=") return ord != 0;
  if (op == ">=") return ord >= 0;
  if (op == "<=") return ord <= 0;
  if (op == ">") return ord > 0;
  if (op == "<") return ord < 0;
  return false;
}

bool compare_jsonpath_values(const JsonValue& v, const JsonValue& l, std::string_view op) {
  if (v.is_null() && l.is_null()) return op == "==" || op == ">=" || op == "<=";
  if (v.kind() == Kind::Bool && l.kind() == Kind::Bool) return compare_ordering(v.as_bool() <=> l.as_bool(), op);
  if (is_number(v) && is_number(l)) {
    const double a = as_double(v);
    const double b = as_double(l);
    if (op == "==") return a == b;
    if (op == "!=") return a != b;
    if (op == ">=") return a >= b;
    if (op == "<=") return a <= b;
    if (op == ">") return a > b;
    if (op == "<") return a < b;
    return false;
  }
  if (v.kind() == Kind::String && l.kind() == Kind::String) {
    return compare_ordering(std::string_view(v.as_string()) <=> std::string_view(l.as_string()), op);
  }
  return op == "!=";
}

SQLResult<Value> jsonpath_match(std::span<const Value> args) {
  if (args.size() < 2) return std::unexpected(SQLError::type_mismatch("jsonpath_match takes at least 2 args"));
  auto doc = parse_json(value_to_string(args[0]));
  if (!doc) return std::unexpected(std::move(doc.error()));
  const std::string path = normalize_jsonpath(value_to_string(args[1]));
  if (auto comparison = split_jsonpath_comparison(path)) {
    std::vector<JsonValue> candidates;
    if (comparison->left == "@") {
      candidates.push_back(*doc);
    } else {
      auto selected = jsonpath_select(*doc, comparison->left);
      if (!selected) return std::unexpected(std::move(selected.error()));
      candidates = std::move(*selected);
    }
    auto literal = parse_jsonpath_literal(comparison->right);
    if (!literal) return std::unexpected(std::move(literal.error()));
    return Value::boolean(any_matches(candidates, *literal, comparison->op));
  }
  auto selected = jsonpath_select(*doc, path);
  if (!selected) return std::unexpected(std::move(selected.error()));
  return Value::boolean(!selected->empty() && selected->front().kind() == Kind::Bool && selected->front().as_bool());
}

SQLResult<Value> jsonpath_exists(std::span<const Value> args) {
  if (args.size() < 2) return std::unexpected(SQLError::type_mismatch("jsonpath_exists takes at least 2 args"));
  auto doc = document_arg(args[0]);
  if (!doc) return std::unexpected(std::move(doc.error()));
  const std::string path = normalize_jsonpath(value_to_string(args[1]));
  std::string_view selector = path;
  std::optional<std::string_view> filter;
  if (const std::size_t q = path.find('?'); q != std::string::npos) {
    selector = trim_whitespace(std::string_view(path).substr(0, q));
    std::string_view f = trim_whitespace(std::string_view(path).substr(q + 1));
    if (f.size() >= 2 && f.front() == '(' && f.back() == ')') f = trim_whitespace(f.substr(1, f.size() - 2));
    filter = f;
  }
  auto selected = jsonpath_select(*doc, selector);
  if (!selected) return std::unexpected(std::move(selected.error()));
  if (!filter) return Value::boolean(!selected->empty());
  for (const JsonValue& item : *selected) {
    auto passes = filter_passes(*doc, item, *filter);
    if (!passes) return std::unexpected(std::move(passes.error()));
    if (*passes) return Value::boolean(true);
  }
  return Value::boolean(false);
}

}  // namespace zoq_sql::expr::json
