// The engine's single value type: every cell, literal, parameter, document field, posting
// payload field and graph property is a Value. It carries the one total order that sorting,
// grouping, DISTINCT, joins and B-tree keys rely on, equality defined by that order, deep
// copies and the debug text quoted in error messages.
//
// Values built by SQL can nest very deeply (a list of a list of ... 100,000 levels); copying,
// comparing, printing and destroying them therefore never recurse along the nesting.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "zoq-core/debug_text.h"
#include "zoq-core/types/decimal.h"
#include "zoq-core/types/temporal.h"

namespace zoq_core::types::value {

using decimal::DecimalValue;
using temporal::TemporalValue;

// The variants in their declared order; the order is also that of their discriminants.
enum class ValueKind : std::uint8_t { Null, Bool, Int, Float, Str, Bytes, Temporal, Decimal, List, Map };

class Value {
 public:
  using Bytes = std::vector<std::uint8_t>;
  using List = std::vector<Value>;
  // Keys iterate in ascending byte order (std::string compares its bytes as unsigned).
  using Map = std::map<std::string, Value, std::less<>>;

  Value() noexcept = default;
  Value(const Value& other);
  Value(Value&& other) noexcept = default;
  Value& operator=(const Value& other);
  Value& operator=(Value&& other) noexcept = default;
  ~Value();

  static Value null() { return Value(); }
  static Value boolean(bool v) { return Value(Payload(std::in_place_index<1>, v)); }
  static Value integer(std::int64_t v) { return Value(Payload(std::in_place_index<2>, v)); }
  static Value floating(double v) { return Value(Payload(std::in_place_index<3>, v)); }
  static Value str(std::string v) { return Value(Payload(std::in_place_index<4>, std::move(v))); }
  static Value bytes(Bytes v) { return Value(Payload(std::in_place_index<5>, std::move(v))); }
  static Value temporal(TemporalValue v) { return Value(Payload(std::in_place_index<6>, v)); }
  static Value decimal(DecimalValue v) { return Value(Payload(std::in_place_index<7>, v)); }
  static Value list(List v) { return Value(Payload(std::in_place_index<8>, std::move(v))); }
  static Value map(Map v) { return Value(Payload(std::in_place_index<9>, std::move(v))); }

  ValueKind kind() const noexcept { return static_cast<ValueKind>(v_.index()); }
  bool is_null() const noexcept { return v_.index() == 0; }
  // The variant's name: "Null", "Bool", ..., "Map".
  std::string_view kind_name() const noexcept;

  // Payload accessors; the value must be of that kind.
  bool as_bool() const { return std::get<1>(v_); }
  std::int64_t as_int() const { return std::get<2>(v_); }
  double as_float() const { return std::get<3>(v_); }
  const std::string& as_str() const { return std::get<4>(v_); }
  std::string& as_str() { return std::get<4>(v_); }
  const Bytes& as_bytes() const { return std::get<5>(v_); }
  Bytes& as_bytes() { return std::get<5>(v_); }
  const TemporalValue& as_temporal() const { return std::get<6>(v_); }
  const DecimalValue& as_decimal() const { return std::get<7>(v_); }
  const List& as_list() const { return std::get<8>(v_); }
  List& as_list() { return std::get<8>(v_); }
  const Map& as_map() const { return std::get<9>(v_); }
  Map& as_map() { return std::get<9>(v_); }

  // The payload when the value is of kind K, else null.
  template <ValueKind K>
  const auto* get_if() const noexcept {
    return std::get_if<static_cast<std::size_t>(K)>(&v_);
  }
  template <ValueKind K>
  auto* get_if() noexcept {
    return std::get_if<static_cast<std::size_t>(K)>(&v_);
  }

  // The total order (see value_order.cc for the rules between kinds).
  static std::strong_ordering cmp(const Value& a, const Value& b);
  std::strong_ordering cmp(const Value& other) const { return cmp(*this, other); }
  // Always present; the same answer as cmp.
  std::optional<std::strong_ordering> partial_cmp(const Value& other) const { return cmp(*this, other); }
  // Equal exactly when cmp says so: Int 1, Float 1.0, Bool true and Decimal 1.00 are equal.
  bool eq(const Value& other) const { return cmp(*this, other) == std::strong_ordering::equal; }

  friend bool operator==(const Value& a, const Value& b) { return a.eq(b); }
  friend std::strong_ordering operator<=>(const Value& a, const Value& b) { return cmp(a, b); }

  // A deep copy (the copy constructor does the same).
  Value clone() const { return Value(*this); }

 private:
  using Payload = std::variant<std::monostate, bool, std::int64_t, double, std::string, Bytes,
                               TemporalValue, DecimalValue, List, Map>;
  explicit Value(Payload p) noexcept : v_(std::move(p)) {}

  // Deep copy without recursion: containers are rebuilt from an explicit work list.
  void copy_from(const Value& src);
  // Moves every nested non-empty container out to a work list so that no destructor
  // recurses along the nesting.
  void dismantle() noexcept;

  Payload v_;
};

using ValueList = Value::List;
using ValueMap = Value::Map;

// Strict-weak-order comparator for ordered collections keyed by values.
struct ValueLess {
  bool operator()(const Value& a, const Value& b) const { return Value::cmp(a, b) < 0; }
};

// Where the float f lies relative to the decimal d: greater, less or equal. The float is taken
// at its shortest round-trip decimal reading (0.1 equals the decimal 0.1), except integral
// floats of magnitude 2^53 and above, which are taken at their exact value so that
// Float, Int and Decimal stay one consistent order; NaN and +infinity lie above every decimal.
std::strong_ordering compare_float_decimal(const DecimalValue& d, double f);

// Every element deep-copied, in order.
ValueList copy_values(std::span<const Value> values);

// n - 1 deep copies followed by the given value itself; n = 0 gives an empty list.
ValueList n_copies(Value v, std::size_t n);

// Debug text: 'Int(-3)', 'Float(1.0)', 'Str("ab")', 'Bytes([0, 255])', 'List([Int(1), Null])',
// 'Map({"a": Int(1)})', 'Decimal(DecimalValue { inner: 1.50 })', 'Temporal(Date { days: 5 })'.
void debug_fmt(debug_text::Formatter& f, const Value& v);

// The debug text of a value, in the one-line layout.
std::string to_debug_string(const Value& v);

}  // namespace zoq_core::types::value
