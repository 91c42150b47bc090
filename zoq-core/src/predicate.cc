#include "zoq-core/predicate.h"

#include <algorithm>
#include <optional>

namespace zoq_core::predicate {

namespace {

using types::temporal::TemporalValue;
using types::value::ValueKind;
using Equals = Predicate::Equals;
using NotEquals = Predicate::NotEquals;
using GreaterThan = Predicate::GreaterThan;
using GreaterThanOrEqual = Predicate::GreaterThanOrEqual;
using LessThan = Predicate::LessThan;
using LessThanOrEqual = Predicate::LessThanOrEqual;
using InSet = Predicate::InSet;
using Between = Predicate::Between;
using IsNull = Predicate::IsNull;
using IsNotNull = Predicate::IsNotNull;

// The text read as a value of the temporal's kind.
std::optional<TemporalValue> read_as(const Value& text, const TemporalValue& kind_of) {
  return TemporalValue::parse_same_kind(kind_of, text.as_str());
}

bool equal_to_constant(const Value& v, const Value& c) {
  if (v.kind() == ValueKind::Str && c.kind() == ValueKind::Temporal) {
    auto t = read_as(v, c.as_temporal());
    return t && t->cmp(c.as_temporal()) == 0;
  }
  if (v.kind() == ValueKind::Temporal && c.kind() == ValueKind::Str) {
    auto t = read_as(c, v.as_temporal());
    return t && v.as_temporal().cmp(*t) == 0;
  }
  return Value::cmp(v, c) == 0;
}

bool is_null_value(const Value* v) { return v == nullptr || v->is_null(); }

}  // namespace

std::strong_ordering compare_values(const Value& a, const Value& b) {
  if (a.kind() == ValueKind::Str && b.kind() == ValueKind::Temporal) {
    if (auto t = read_as(a, b.as_temporal())) return t->cmp(b.as_temporal());
  } else if (a.kind() == ValueKind::Temporal && b.kind() == ValueKind::Str) {
    if (auto t = read_as(b, a.as_temporal())) return a.as_temporal().cmp(*t);
  }
  return Value::cmp(a, b);
}

bool Predicate::evaluate(const Value* v) const {
  if (std::holds_alternative<IsNull>(node)) return is_null_value(v);
  if (std::holds_alternative<IsNotNull>(node)) return !is_null_value(v);
  if (is_null_value(v)) return false;
  return std::visit(
      [v](const auto& p) -> bool {
        using P = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<P, Equals>) {
          return equal_to_constant(*v, p.value);
        } else if constexpr (std::is_same_v<P, NotEquals>) {
          return !equal_to_constant(*v, p.value);
        } else if constexpr (std::is_same_v<P, GreaterThan>) {
          return compare_values(*v, p.value) > 0;
        } else if constexpr (std::is_same_v<P, GreaterThanOrEqual>) {
          return compare_values(*v, p.value) >= 0;
        } else if constexpr (std::is_same_v<P, LessThan>) {
          return compare_values(*v, p.value) < 0;
        } else if constexpr (std::is_same_v<P, LessThanOrEqual>) {
          return compare_values(*v, p.value) <= 0;
        } else if constexpr (std::is_same_v<P, InSet>) {
          for (const auto& member : p.values) {
            if (equal_to_constant(*v, member)) return true;
          }
          return false;
        } else if constexpr (std::is_same_v<P, Between>) {
          if (compare_values(*v, p.low) < 0) return false;
          return compare_values(*v, p.high) <= 0;
        } else {
          return false;
        }
      },
      node);
}

bool operator==(const Predicate& a, const Predicate& b) {
  if (a.node.index() != b.node.index()) return false;
  return std::visit(
      [&b](const auto& p) -> bool {
        using P = std::decay_t<decltype(p)>;
        const auto& q = std::get<P>(b.node);
        if constexpr (std::is_same_v<P, InSet>) {
          return std::equal(p.values.begin(), p.values.end(), q.values.begin(), q.values.end());
        } else if constexpr (std::is_same_v<P, Between>) {
          return p.low == q.low && p.high == q.high;
        } else if constexpr (std::is_same_v<P, IsNull> || std::is_same_v<P, IsNotNull>) {
          return true;
        } else {
          return p.value == q.value;
        }
      },
      a.node);
}

void debug_fmt(debug_text::Formatter& f, const Predicate& p) {
  static constexpr std::string_view kNames[] = {"Equals",   "NotEquals",       "GreaterThan", "GreaterThanOrEqual",
                                                "LessThan", "LessThanOrEqual", "InSet",       "Between",
                                                "IsNull",   "IsNotNull"};
  const std::string_view name = kNames[p.node.index()];
  std::visit(
      [&f, name](const auto& x) {
        using P = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<P, InSet>) {
          f.tuple(name)
              .field(debug_text::from_fn([&x](debug_text::Formatter& g) {
                g.write("{");
                bool first = true;
                for (const auto& v : x.values) {
                  if (!first) g.write(", ");
                  first = false;
                  g.value(v);
                }
                g.write("}");
              }))
              .finish();
        } else if constexpr (std::is_same_v<P, Between>) {
          f.record(name).field("low", x.low).field("high", x.high).finish();
        } else if constexpr (std::is_same_v<P, IsNull> || std::is_same_v<P, IsNotNull>) {
          f.unit(name);
        } else {
          f.tuple(name).field(x.value).finish();
        }
      },
      p.node);
}

}  // namespace zoq_core::predicate
