// LiteralValue: the constant a `Literal` expression carries, the engine's scalar value. It is
// held behind a box of its own so that the expression tree does not depend on the value
// model's headers; it copies deeply, prints the value's debug text and reads and writes the
// value's JSON form, whose arrays and objects count against the reader's nesting limit.
#pragma once

#include <memory>

#include "zoq-sql/ast/forward.h"

namespace zoq_sql::ast::expressions {

class LiteralValue {
 public:
  // The null value.
  LiteralValue();
  LiteralValue(const LiteralValue& other);
  LiteralValue(LiteralValue&& other) noexcept;
  LiteralValue& operator=(const LiteralValue& other);
  LiteralValue& operator=(LiteralValue&& other) noexcept;
  ~LiteralValue();

  struct Payload;
  // The held value; a moved-from literal holds none and behaves as null.
  const Payload* payload() const { return p_.get(); }
  Payload* payload() { return p_.get(); }

 private:
  std::unique_ptr<Payload> p_;
};

zoq_core::json::JsonStatus read_literal(zoq_core::json::Reader& src, LiteralValue& out);
zoq_core::json::JsonStatus read_literal(zoq_core::json::ContentReader& src, LiteralValue& out);
void write_literal(zoq_core::json::Writer& w, const LiteralValue& v);

}  // namespace zoq_sql::ast::expressions

namespace zoq_core::json {

template <>
struct Codec<zoq_sql::ast::expressions::LiteralValue> {
  template <class Src>
  static JsonStatus read(Src& src, zoq_sql::ast::expressions::LiteralValue& out) {
    return zoq_sql::ast::expressions::read_literal(src, out);
  }
  static void write(Writer& w, const zoq_sql::ast::expressions::LiteralValue& v) {
    zoq_sql::ast::expressions::write_literal(w, v);
  }
};

}  // namespace zoq_core::json
