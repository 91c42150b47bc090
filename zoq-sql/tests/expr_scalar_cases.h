// One table row of a function-library test: a call by name through the family dispatcher,
// and the expected outcome as "Ok(<debug>)" or "Err(<display> [<sqlstate>])".
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "expr_values.h"
#include "zoq-sql/expr/scalar_dispatch.h"

namespace zoq_sql::expr::testing {

struct CallCase {
  std::string name;
  std::vector<Value> args;
  std::string expected;
};

inline std::string call_outcome(const std::string& name, const std::vector<Value>& args) {
  return outcome(zoq_sql::expr::scalar_dispatch::eval_scalar_function(name, args));
}

inline std::string describe_call(const CallCase& c) {
  std::string out = c.name + "(";
  for (std::size_t i = 0; i < c.args.size(); ++i) {
    if (i) out += ", ";
    out += zoq_core::types::value::to_debug_string(c.args[i]);
  }
  return out + ")";
}

inline void expect_calls(const std::vector<CallCase>& cases) {
  for (const auto& c : cases) EXPECT_EQ(call_outcome(c.name, c.args), c.expected) << describe_call(c);
}

// A call put to one family directly: its outcome, or "NotHandled" when the family passes the
// call on to the next one.
template <class Family>
std::string family_outcome(Family&& family, std::string_view name, const std::vector<Value>& args) {
  auto r = family(name, args);
  if (!r) return outcome(zoq_sql::error::SQLResult<Value>(std::unexpected(r.error())));
  if (!*r) return "NotHandled";
  return ok(**r);
}

template <class Family>
void expect_family_calls(Family&& family, const std::vector<CallCase>& cases) {
  for (const auto& c : cases) EXPECT_EQ(family_outcome(family, c.name, c.args), c.expected) << describe_call(c);
}

inline std::string str_ok(std::string_view s) { return ok(S(s)); }

}  // namespace zoq_sql::expr::testing
