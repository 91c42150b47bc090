// The join kinds the join operators read: which unmatched rows they pad with NULLs. The kind is
// the syntax tree's own, carried unchanged from the parsed FROM clause through the plan.
#pragma once

#include "zoq-sql/ast/from_clause.h"

namespace zoq_execution::join {

using JoinKind = zoq_sql::ast::JoinKind;

inline bool pads_unmatched_left(JoinKind k) { return k == JoinKind::Left || k == JoinKind::Full; }
inline bool emits_unmatched_right(JoinKind k) { return k == JoinKind::Right || k == JoinKind::Full; }

}  // namespace zoq_execution::join
