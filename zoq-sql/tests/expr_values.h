// Short value builders and outcome printers for the function-library tests.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "zoq-core/types/value.h"
#include "zoq-sql/error.h"

namespace zoq_sql::expr::testing {

using zoq_core::types::decimal::DecimalValue;
using zoq_core::types::temporal::TemporalValue;
using zoq_core::types::value::Value;

inline Value N() { return Value::null(); }
inline Value B(bool b) { return Value::boolean(b); }
inline Value I(std::int64_t i) { return Value::integer(i); }
inline Value F(double f) { return Value::floating(f); }
inline Value S(std::string_view s) { return Value::str(std::string(s)); }
inline Value D(std::string_view text) { return Value::decimal(*DecimalValue::parse(text)); }
inline Value L(std::initializer_list<Value> items) { return Value::list(Value::List(items)); }
inline Value Date(std::int32_t days) { return Value::temporal(TemporalValue::date(days)); }

// "Ok(<debug>)" or "Err(<display> [<sqlstate>])": one string that shows both a value (kind
// included) and an error (text and code) in a failed expectation.
template <class R>
std::string outcome(const R& r) {
  if (r) return "Ok(" + zoq_core::types::value::to_debug_string(*r) + ")";
  return "Err(" + r.error().to_string() + " [" + std::string(r.error().sqlstate()) + "])";
}

inline std::string ok(const Value& v) { return "Ok(" + zoq_core::types::value::to_debug_string(v) + ")"; }
inline std::string err(std::string_view display, std::string_view sqlstate) {
  return "Err(" + std::string(display) + " [" + std::string(sqlstate) + "])";
}

}  // namespace zoq_sql::expr::testing
