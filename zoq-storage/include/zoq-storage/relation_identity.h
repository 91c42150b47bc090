// The key of every relation (schema and name, kept byte for byte), its one qualified text
// form, the reading of stored or user-given references back into identities, and the four
// relation kinds with their stored names.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zoq-core/error.h"

namespace zoq_storage::catalog {

enum class RelationKind : std::uint8_t { Table, View, Sequence, ForeignTable };

// "table", "view", "sequence", "foreign_table": the text of the catalog's kind columns.
std::string_view relation_kind_name(RelationKind kind);

// A component as it appears inside a qualified name: bare when it is a plain lower-case
// identifier, else double-quoted with inner double quotes doubled.
std::string render_relation_component(std::string_view component);

struct ParsedReference {
  std::optional<std::string> schema;
  std::string name;
};

struct RelationIdentity {
  std::string schema;
  std::string name;

  // Byte-wise by schema, then by name.
  auto operator<=>(const RelationIdentity&) const = default;

  // The rendered schema, a dot, the rendered name: the storage name of the relation.
  std::string qualified_name() const;
  // One or two dot-separated parts, each optionally double-quoted; the error is a message.
  static zoq_core::error::Result<ParsedReference, std::string> parse_reference(std::string_view text);
  // parse_reference, with schema "public" when the text names none.
  static zoq_core::error::Result<RelationIdentity, std::string> from_legacy_name(std::string_view text);
  // The qualified name, then for schema public the unqualified spellings under which older
  // versions stored the relation's rows.
  std::vector<std::string> canonical_and_legacy_public_names() const;
};

}  // namespace zoq_storage::catalog
