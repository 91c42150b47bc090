// Debug names of libpg_query enumeration values for error texts: ARRAY_SUBLINK reads
// "ArraySublink", AND_EXPR "AndExpr"; a number the binding does not know reads as the
// enumeration's undefined member.
#pragma once

#include <string>

#include "pg_query.pb-c.h"

namespace zoq_sql::compiler::tree {

std::string enum_debug_name(const ProtobufCEnumDescriptor& descriptor, int value);

}  // namespace zoq_sql::compiler::tree
