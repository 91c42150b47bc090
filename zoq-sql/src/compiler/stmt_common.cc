#include "compiler/stmt_common.h"

#include <charconv>
#include <optional>

#include <fmt/format.h>

#include "compiler/node_debug.h"

namespace zoq_sql::compiler::stmt {

namespace {

bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char to_upper(char c) { return is_lower(c) ? static_cast<char>(c - 'a' + 'A') : c; }
char to_lower(char c) { return is_upper(c) ? static_cast<char>(c - 'A' + 'a') : c; }

// ConstrType -> CONSTR_TYPE_
std::string screaming_prefix(std::string_view camel) {
  std::string out;
  for (std::size_t i = 0; i < camel.size(); ++i) {
    const char c = camel[i];
    if (i > 0 && is_upper(c) && (is_lower(camel[i - 1]) || is_digit(camel[i - 1]))) out.push_back('_');
    out.push_back(to_upper(c));
  }
  out.push_back('_');
  return out;
}

// Words split at underscores and at lower-to-upper steps (and before the last capital of a
// run of capitals followed by a lower-case letter); each word capitalised.
std::string upper_camel(std::string_view name) {
  std::string out;
  bool word_start = true;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (c == '_') {
      word_start = true;
      continue;
    }
    if (i > 0 && name[i - 1] != '_' && is_upper(c)) {
      const char prev = name[i - 1];
      const bool next_lower = i + 1 < name.size() && is_lower(name[i + 1]);
      if (is_lower(prev) || is_digit(prev) || (is_upper(prev) && next_lower)) word_start = true;
    }
    out.push_back(word_start ? to_upper(c) : to_lower(c));
    word_start = false;
  }
  return out;
}

}  // namespace

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = to_lower(c);
  return out;
}

std::string enum_variant_name(const ProtobufCEnumDescriptor& descriptor, int value) {
  const ProtobufCEnumValue* v = protobuf_c_enum_descriptor_get_value(&descriptor, value);
  if (v == nullptr) v = protobuf_c_enum_descriptor_get_value(&descriptor, 0);
  if (v == nullptr) return "Undefined";
  std::string_view name = v->name;
  const std::string prefix = screaming_prefix(text_of(descriptor.short_name));
  if (name.size() > prefix.size() && name.starts_with(prefix)) name.remove_prefix(prefix.size());
  return upper_camel(name);
}

std::string optional_node_debug(const PgQuery__Node* node) {
  if (is_empty_node(node)) return "None";
  return fmt::format("Some({})", parse::node_debug(node));
}

SQLResult<ast::ForeignKeyAction> foreign_key_action(std::string_view code) {
  const char c = code.empty() ? '\0' : code[0];
  switch (c) {
    case '\0':
    case 'a': return ast::ForeignKeyAction::NoAction;
    case 'r': return ast::ForeignKeyAction::Restrict;
    case 'c': return ast::ForeignKeyAction::Cascade;
    case 'n': return ast::ForeignKeyAction::SetNull;
    case 'd': return ast::ForeignKeyAction::SetDefault;
    default:
      return unsupported(fmt::format("unsupported FOREIGN KEY action byte {}",
                                     static_cast<unsigned>(static_cast<unsigned char>(c))));
  }
}

std::optional<std::int64_t> parse_strict_i64(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  for (const char c : digits) {
    if (!is_digit(c)) return std::nullopt;
  }
  // from_chars reads "-" but not "+".
  if (text[0] == '+') text.remove_prefix(1);
  std::int64_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

}  // namespace zoq_sql::compiler::stmt
