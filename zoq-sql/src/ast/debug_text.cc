// Debug text of every syntax-tree type, taken from its declared form.
#include "describe_debug.h"
#include "zoq-sql/ast/syntax_tree.h"

namespace zoq_sql::ast {

namespace expressions {
void debug_fmt(Formatter& f, const Expr& v) { detail::debug_described(f, v); }
void debug_fmt(Formatter& f, BinaryOp v) { detail::debug_described(f, v); }
void debug_fmt(Formatter& f, const Projection& v) { detail::debug_described(f, v); }
void debug_fmt(Formatter& f, const OrderBy& v) { detail::debug_described(f, v); }
void debug_fmt(Formatter& f, NullsOrder v) { detail::debug_described(f, v); }
void debug_fmt(Formatter& f, const WindowSpec& v) { detail::debug_described(f, v); }
void debug_fmt(Formatter& f, const WindowFrame& v) { detail::debug_described(f, v); }
void debug_fmt(Formatter& f, FrameMode v) { detail::debug_described(f, v); }
void debug_fmt(Formatter& f, const FrameBound& v) { detail::debug_described(f, v); }
}  // namespace expressions

void debug_fmt(Formatter& f, const SelectStmt& v) { detail::debug_described(f, v); }
void debug_fmt(Formatter& f, const CTE& v) { detail::debug_described(f, v); }
void debug_fmt(Formatter& f, const SetOp& v) { detail::debug_described(f, v); }
void debug_fmt(Formatter& f, SetOpKind v) { detail::debug_described(f, v); }
void debug_fmt(Formatter& f, const FromClause& v) { detail::debug_described(f, v); }
void debug_fmt(Formatter& f, JoinKind v) { detail::debug_described(f, v); }

}  // namespace zoq_sql::ast
