// Statements and the records they carry: debug text from the declared forms and the writer that
// counts its descent. Ownership of the nested statements is in tree_ownership.cc.
#include "zoq-sql/ast/statement.h"

#include "describe_debug.h"

namespace zoq_sql::ast {

void debug_fmt(Formatter& f, const OnConflictAction& v) { detail::debug_described(f, v); }
void debug_fmt(Formatter& f, const OnConflict& v) { detail::debug_described(f, v); }
void debug_fmt(Formatter& f, const InsertStmt& v) { detail::debug_described(f, v); }
void debug_fmt(Formatter& f, const UpdateStmt& v) { detail::debug_described(f, v); }
void debug_fmt(Formatter& f, const DeleteStmt& v) { detail::debug_described(f, v); }
void debug_fmt(Formatter& f, const MergeWhen& v) { detail::debug_described(f, v); }
void debug_fmt(Formatter& f, const MergeStmt& v) { detail::debug_described(f, v); }

void debug_fmt(Formatter& f, const AlterTableAction& v) { detail::debug_described(f, v); }
void debug_fmt(Formatter& f, const AlterTableStmt& v) { detail::debug_described(f, v); }
void debug_fmt(Formatter& f, DropKind v) { detail::debug_described(f, v); }
void debug_fmt(Formatter& f, const DropStmt& v) { detail::debug_described(f, v); }

void debug_fmt(Formatter& f, const CreateSequence& v) { detail::debug_described(f, v); }
void debug_fmt(Formatter& f, const SequenceRestart& v) { detail::debug_described(f, v); }
void debug_fmt(Formatter& f, const AlterSequence& v) { detail::debug_described(f, v); }
void debug_fmt(Formatter& f, const TransactionStmt& v) { detail::debug_described(f, v); }
void debug_fmt(Formatter& f, DiscardTarget v) { detail::debug_described(f, v); }

void debug_fmt(Formatter& f, const Statement& v) { detail::debug_described(f, v); }

}  // namespace zoq_sql::ast

namespace zoq_core::json {

void Codec<zoq_sql::ast::Statement>::write(Writer& w, const zoq_sql::ast::Statement& v) {
  zoq_sql::ast::detail::WriteDepth depth;
  if (!depth.descend()) return w.null();
  detail::write_described(w, v, kDesc);
}

}  // namespace zoq_core::json
