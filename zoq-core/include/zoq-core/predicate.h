// A test of one value against constants (equality, order, set membership, a range, NULL
// tests): the filter that indexes and graph operators are handed. Text meets temporal values
// on the temporal side: compared with a date, time, timestamp or interval, text is first read
// as a value of that kind.
#pragma once

#include <compare>
#include <set>
#include <variant>

#include "zoq-core/debug_text.h"
#include "zoq-core/types/value.h"

namespace zoq_core::predicate {

using types::value::Value;
using ValueSet = std::set<Value, types::value::ValueLess>;

struct Predicate {
  struct Equals {
    Value value;
  };
  struct NotEquals {
    Value value;
  };
  struct GreaterThan {
    Value value;
  };
  struct GreaterThanOrEqual {
    Value value;
  };
  struct LessThan {
    Value value;
  };
  struct LessThanOrEqual {
    Value value;
  };
  struct InSet {
    ValueSet values;
  };
  // Inclusive bounds, taken as given (low after high matches nothing).
  struct Between {
    Value low;
    Value high;
  };
  struct IsNull {};
  struct IsNotNull {};

  using Node = std::variant<Equals, NotEquals, GreaterThan, GreaterThanOrEqual, LessThan, LessThanOrEqual, InSet,
                            Between, IsNull, IsNotNull>;
  Node node;

  // `v` null or a Null value counts as NULL; NULL satisfies only IsNull.
  bool evaluate(const Value* v) const;

  // Same variant and equal payloads (values by their equality, sets member by member).
  friend bool operator==(const Predicate& a, const Predicate& b);
};

// The order of the comparison variants: the value order, except that text against a temporal
// value that reads as the temporal's kind compares as that temporal.
std::strong_ordering compare_values(const Value& a, const Value& b);

// 'Equals(Int(1))', 'InSet({Int(1), Str("x")})', 'Between { low: Int(1), high: Int(3) }', 'IsNull'.
void debug_fmt(debug_text::Formatter& f, const Predicate& p);

}  // namespace zoq_core::predicate
