// Declarations of the syntax-tree types, which refer to each other: an expression holds query
// blocks, a query block holds expressions and FROM items, a FROM item holds both. Every header
// of the tree includes this one first, so that each type's debug text and JSON form are known
// before any of them is used.
#pragma once

#include "zoq-core/debug_text.h"
#include "zoq-core/json/codec.h"

namespace zoq_sql::ast {

namespace expressions {
struct Expr;
enum class BinaryOp;
struct Projection;
struct OrderBy;
enum class NullsOrder;
struct WindowSpec;
struct WindowFrame;
enum class FrameMode;
struct FrameBound;
}  // namespace expressions

struct SelectStmt;
struct CTE;
struct SetOp;
enum class SetOpKind;
struct FromClause;
enum class JoinKind;
struct Statement;
struct CreateFunction;

// Debug text of every type, in the one-line and the multi-line layout alike (see
// zoq-core/debug_text.h for how they are printed).
namespace expressions {
using zoq_core::debug_text::Formatter;
void debug_fmt(Formatter& f, const Expr& v);
void debug_fmt(Formatter& f, BinaryOp v);
void debug_fmt(Formatter& f, const Projection& v);
void debug_fmt(Formatter& f, const OrderBy& v);
void debug_fmt(Formatter& f, NullsOrder v);
void debug_fmt(Formatter& f, const WindowSpec& v);
void debug_fmt(Formatter& f, const WindowFrame& v);
void debug_fmt(Formatter& f, FrameMode v);
void debug_fmt(Formatter& f, const FrameBound& v);
}  // namespace expressions

using zoq_core::debug_text::Formatter;
void debug_fmt(Formatter& f, const SelectStmt& v);
void debug_fmt(Formatter& f, const CTE& v);
void debug_fmt(Formatter& f, const SetOp& v);
void debug_fmt(Formatter& f, SetOpKind v);
void debug_fmt(Formatter& f, const FromClause& v);
void debug_fmt(Formatter& f, JoinKind v);

}  // namespace zoq_sql::ast

namespace zoq_core::json {
// The three types through which every chain of nested children passes have a codec of their
// own (defined in syntax_tree.h): it bounds how deep the stored-document writer descends.
template <>
struct Codec<zoq_sql::ast::expressions::Expr>;
template <>
struct Codec<zoq_sql::ast::SelectStmt>;
template <>
struct Codec<zoq_sql::ast::FromClause>;
// Statements nest through EXPLAIN, PREPARE and routine bodies (defined in statement.h).
template <>
struct Codec<zoq_sql::ast::Statement>;
}  // namespace zoq_core::json
