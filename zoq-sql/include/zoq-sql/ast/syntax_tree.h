// The query-expression syntax tree as a whole: include this header to copy, print, write and
// read any of its types. Every type is read with zoq_core::json::from_json<T>(text) (or
// from_content) and written with zoq_core::json::to_json(value); documents the engine stores
// are written with to_stored_json, which refuses a tree that the reader could not read back.
#pragma once

#include <string>

#include "zoq-core/json/describe.h"
#include "zoq-sql/ast/box.h"
#include "zoq-sql/ast/expressions/expr.h"
#include "zoq-sql/ast/expressions/projection.h"
#include "zoq-sql/ast/expressions/window.h"
#include "zoq-sql/ast/forward.h"
#include "zoq-sql/ast/from_clause.h"
#include "zoq-sql/ast/select_stmt.h"

namespace zoq_sql::ast {

// The most arrays and objects the reader keeps open at once.
inline constexpr int kReaderNestingLimit = 127;

namespace detail {

// Counts how deep the writer has descended through the three self-nesting types. Outside a
// stored-document writing there is no bound.
class WriteDepth {
 public:
  WriteDepth();
  ~WriteDepth();
  WriteDepth(const WriteDepth&) = delete;
  WriteDepth& operator=(const WriteDepth&) = delete;
  // False once the bound is passed: the caller writes null instead of descending further, and
  // the stored writing fails.
  bool descend() const { return ok_; }

 private:
  bool ok_;
};

// Scope of one stored-document writing.
class StoredWriting {
 public:
  StoredWriting();
  ~StoredWriting();
  StoredWriting(const StoredWriting&) = delete;
  StoredWriting& operator=(const StoredWriting&) = delete;
  zoq_core::json::JsonStatus check(std::string_view written) const;

 private:
  int saved_limit_;
  bool saved_exceeded_;
};

}  // namespace detail

// The compact JSON of `value` for a document the engine keeps and reads back: fails with the
// reader's "recursion limit exceeded" when the text would open more than 127 arrays and objects
// at once, since such a document could never be read again.
template <class T>
zoq_core::json::JsonResult<std::string> to_stored_json(const T& value) {
  detail::StoredWriting scope;
  std::string out = zoq_core::json::to_json(value);
  if (auto st = scope.check(out); !st) return std::unexpected(std::move(st.error()));
  return out;
}

}  // namespace zoq_sql::ast

namespace zoq_core::json {

template <>
struct Codec<zoq_sql::ast::expressions::Expr> {
  static constexpr auto kDesc = json_describe(Type<zoq_sql::ast::expressions::Expr>{});
  template <class Src>
  static JsonStatus read(Src& src, zoq_sql::ast::expressions::Expr& out) {
    return detail::read_described(src, out, kDesc);
  }
  static void write(Writer& w, const zoq_sql::ast::expressions::Expr& v);
};

template <>
struct Codec<zoq_sql::ast::SelectStmt> {
  static constexpr auto kDesc = json_describe(Type<zoq_sql::ast::SelectStmt>{});
  template <class Src>
  static JsonStatus read(Src& src, zoq_sql::ast::SelectStmt& out) {
    return detail::read_described(src, out, kDesc);
  }
  static void write(Writer& w, const zoq_sql::ast::SelectStmt& v);
};

template <>
struct Codec<zoq_sql::ast::FromClause> {
  static constexpr auto kDesc = json_describe(Type<zoq_sql::ast::FromClause>{});
  template <class Src>
  static JsonStatus read(Src& src, zoq_sql::ast::FromClause& out) {
    return detail::read_described(src, out, kDesc);
  }
  static void write(Writer& w, const zoq_sql::ast::FromClause& v);
};

}  // namespace zoq_core::json
