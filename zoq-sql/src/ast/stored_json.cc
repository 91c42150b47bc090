// Writing the three self-nesting types, and the stored-document writing that refuses trees the
// reader could not read back.
#include <climits>
#include <string_view>

#include "zoq-sql/ast/syntax_tree.h"

namespace zoq_sql::ast::detail {

namespace {

struct WriteBudget {
  int depth = 0;
  int limit = INT_MAX;
  bool exceeded = false;
};

thread_local WriteBudget budget;

// The most arrays and objects open at once in a JSON text (strings skipped).
int max_nesting(std::string_view text) {
  int depth = 0;
  int deepest = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"': in_string = true; break;
      case '[':
      case '{':
        if (++depth > deepest) deepest = depth;
        break;
      case ']':
      case '}': --depth; break;
      default: break;
    }
  }
  return deepest;
}

}  // namespace

WriteDepth::WriteDepth() : ok_(++budget.depth <= budget.limit) {
  if (!ok_) budget.exceeded = true;
}
WriteDepth::~WriteDepth() { --budget.depth; }

StoredWriting::StoredWriting() : saved_limit_(budget.limit), saved_exceeded_(budget.exceeded) {
  // Every node opens at least one array or object, so a chain of more nodes than the reader
  // may open can stop descending at once: the writing fails anyway.
  budget.limit = budget.depth + kReaderNestingLimit + 1;
  budget.exceeded = false;
}

StoredWriting::~StoredWriting() {
  budget.limit = saved_limit_;
  budget.exceeded = saved_exceeded_;
}

zoq_core::json::JsonStatus StoredWriting::check(std::string_view written) const {
  if (budget.exceeded || max_nesting(written) > kReaderNestingLimit) {
    return std::unexpected(zoq_core::json::syntax_error(zoq_core::json::SyntaxCode::RecursionLimitExceeded));
  }
  return {};
}

}  // namespace zoq_sql::ast::detail

namespace zoq_core::json {

void Codec<zoq_sql::ast::expressions::Expr>::write(Writer& w, const zoq_sql::ast::expressions::Expr& v) {
  zoq_sql::ast::detail::WriteDepth depth;
  if (!depth.descend()) return w.null();
  detail::write_described(w, v, kDesc);
}

void Codec<zoq_sql::ast::SelectStmt>::write(Writer& w, const zoq_sql::ast::SelectStmt& v) {
  zoq_sql::ast::detail::WriteDepth depth;
  if (!depth.descend()) return w.null();
  detail::write_described(w, v, kDesc);
}

void Codec<zoq_sql::ast::FromClause>::write(Writer& w, const zoq_sql::ast::FromClause& v) {
  zoq_sql::ast::detail::WriteDepth depth;
  if (!depth.descend()) return w.null();
  detail::write_described(w, v, kDesc);
}

}  // namespace zoq_core::json
