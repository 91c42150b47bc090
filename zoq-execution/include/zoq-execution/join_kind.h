// The join kinds the join operators read: which unmatched rows they pad with NULLs.
#pragma once

namespace zoq_execution::join {

enum class JoinKind { Inner, Left, Right, Full, Cross };

inline bool pads_unmatched_left(JoinKind k) { return k == JoinKind::Left || k == JoinKind::Full; }
inline bool emits_unmatched_right(JoinKind k) { return k == JoinKind::Right || k == JoinKind::Full; }

}  // namespace zoq_execution::join
