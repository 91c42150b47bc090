#include "zoq-storage/relation_identity.h"

#include <algorithm>

#include <fmt/format.h>

namespace zoq_storage::catalog {

namespace {

bool bare_start(unsigned char c) { return (c >= 'a' && c <= 'z') || c == '_'; }
bool bare_rest(unsigned char c) { return bare_start(c) || (c >= '0' && c <= '9') || c == '$'; }

std::string invalid(std::string_view text) {
  return fmt::format("invalid persisted relation name `{}`", text);
}

}  // namespace

std::string_view relation_kind_name(RelationKind kind) {
  switch (kind) {
    case RelationKind::Table: return "table";
    case RelationKind::View: return "view";
    case RelationKind::Sequence: return "sequence";
    case RelationKind::ForeignTable: return "foreign_table";
  }
  return "table";
}

std::string render_relation_component(std::string_view component) {
  const bool bare = !component.empty() && bare_start(static_cast<unsigned char>(component[0])) &&
                    std::all_of(component.begin() + 1, component.end(),
                                [](char c) { return bare_rest(static_cast<unsigned char>(c)); });
  if (bare) return std::string(component);
  std::string out = "\"";
  for (char c : component) {
    out += c;
    if (c == '"') out += '"';
  }
  out += '"';
  return out;
}

std::string RelationIdentity::qualified_name() const {
  return render_relation_component(schema) + "." + render_relation_component(name);
}

// Only the ASCII bytes '"' and '.' carry meaning, and they never occur inside a multi-byte
// UTF-8 sequence, so reading byte by byte reads whole characters.
zoq_core::error::Result<ParsedReference, std::string> RelationIdentity::parse_reference(std::string_view text) {
  if (text.empty()) return std::unexpected(std::string("persisted relation name is empty"));
  std::vector<std::string> parts;
  std::size_t i = 0;
  const std::size_t n = text.size();
  for (;;) {
    std::string part;
    if (text[i] == '"') {
      ++i;
      for (;;) {
        if (i >= n) return std::unexpected(fmt::format("unterminated quoted relation name `{}`", text));
        if (text[i] == '"') {
          if (i + 1 < n && text[i + 1] == '"') {
            part += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        part += text[i++];
      }
      if (part.empty()) return std::unexpected(invalid(text));
      if (i < n && text[i] != '.') return std::unexpected(invalid(text));
    } else {
      while (i < n && text[i] != '.') {
        if (text[i] == '"') return std::unexpected(invalid(text));
        part += text[i++];
      }
      if (part.empty()) return std::unexpected(invalid(text));
    }
    if (parts.size() == 2) return std::unexpected(invalid(text));
    parts.push_back(std::move(part));
    if (i == n) break;
    ++i;  // the separating dot
    if (i == n) return std::unexpected(invalid(text));
  }
  if (parts.size() == 1) return ParsedReference{std::nullopt, std::move(parts[0])};
  return ParsedReference{std::move(parts[0]), std::move(parts[1])};
}

zoq_core::error::Result<RelationIdentity, std::string> RelationIdentity::from_legacy_name(std::string_view text) {
  auto parsed = parse_reference(text);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  return RelationIdentity{parsed->schema.value_or("public"), std::move(parsed->name)};
}

std::vector<std::string> RelationIdentity::canonical_and_legacy_public_names() const {
  std::vector<std::string> names{qualified_name()};
  if (schema != "public") return names;
  auto add = [&](std::string s) {
    if (std::find(names.begin(), names.end(), s) == names.end()) names.push_back(std::move(s));
  };
  add(render_relation_component(name));
  auto parsed = parse_reference(name);
  if (parsed && parsed->schema.value_or("public") == "public" && parsed->name == name) add(name);
  return names;
}

}  // namespace zoq_storage::catalog
