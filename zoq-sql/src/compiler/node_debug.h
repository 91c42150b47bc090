// Debug text of libpg_query parse-tree nodes, for the error messages that show the node they
// refused ("expected String node, got RangeVar { ... }"). It is read from the message
// descriptors, so every node kind renders without a hand-written printer per kind.
#pragma once

#include <string>
#include <string_view>

#include "pg_query.pb-c.h"
#include "zoq-core/debug_text.h"

namespace zoq_sql::compiler::parse {

// The kind of a node as PostgreSQL names it ("RangeVar", "A_Const"); empty for a node
// without a kind.
std::string_view node_kind_name(const PgQuery__Node& node);

// `Kind { field: value, ... }` in the shared one-line debug layout. A `Node` wrapper renders
// as the node it holds; a null node as `null`; a node without a kind as `Node`.
std::string node_debug(const PgQuery__Node* node);
std::string message_debug(const ProtobufCMessage* message);

void append_message_debug(zoq_core::debug_text::Formatter& f, const ProtobufCMessage* message);

}  // namespace zoq_sql::compiler::parse
