// The one total order of values. Numbers of different kinds compare by their exact value, so
// that Int, Float, Bool and Decimal form a single strict weak order that sorts, B-trees,
// grouping and DISTINCT can rely on.
#include <charconv>
#include <cmath>
#include <limits>

#include "small_stack.h"
#include "zoq-core/types/value.h"

namespace zoq_core::types::value {

namespace {

using std::strong_ordering;
using Uint128 = decimal::Uint128;

int type_rank(ValueKind k) {
  switch (k) {
    case ValueKind::Null: return 0;
    case ValueKind::Bool:
    case ValueKind::Int:
    case ValueKind::Float:
    case ValueKind::Decimal: return 1;
    case ValueKind::Str: return 2;
    case ValueKind::Bytes: return 3;
    case ValueKind::Temporal: return 4;
    case ValueKind::List: return 5;
    case ValueKind::Map: return 6;
  }
  return 0;
}

strong_ordering reverse(strong_ordering o) { return 0 <=> o; }

// Where the float f lies relative to the integer i, without rounding i to a float.
strong_ordering float_vs_int(double f, std::int64_t i) {
  if (std::isnan(f)) return strong_ordering::greater;
  if (f >= 9223372036854775808.0) return strong_ordering::greater;
  if (f < -9223372036854775808.0) return strong_ordering::less;
  const auto t = static_cast<std::int64_t>(f);
  if (t != i) return t <=> i;
  // t is f truncated, itself a float, so converting i (== t) is exact.
  const double fi = static_cast<double>(i);
  if (f > fi) return strong_ordering::greater;
  if (f < fi) return strong_ordering::less;
  return strong_ordering::equal;
}

strong_ordering float_vs_float(double a, double b) {
  const bool an = std::isnan(a);
  const bool bn = std::isnan(b);
  if (an || bn) return an <=> bn;
  if (a < b) return strong_ordering::less;
  if (a > b) return strong_ordering::greater;
  return strong_ordering::equal;
}

std::int64_t as_integer(const Value& v) {
  return v.kind() == ValueKind::Bool ? static_cast<std::int64_t>(v.as_bool()) : v.as_int();
}

DecimalValue as_decimal(const Value& v) {
  switch (v.kind()) {
    case ValueKind::Bool: return DecimalValue::from_i64(v.as_bool() ? 1 : 0);
    case ValueKind::Int: return DecimalValue::from_i64(v.as_int());
    default: return v.as_decimal();
  }
}

// Both values rank as numbers.
strong_ordering compare_numbers(const Value& a, const Value& b) {
  const ValueKind ka = a.kind();
  const ValueKind kb = b.kind();
  const bool a_int = ka == ValueKind::Bool || ka == ValueKind::Int;
  const bool b_int = kb == ValueKind::Bool || kb == ValueKind::Int;
  if (a_int && b_int) return as_integer(a) <=> as_integer(b);
  if (ka == ValueKind::Float && kb == ValueKind::Float) return float_vs_float(a.as_float(), b.as_float());
  if (ka == ValueKind::Float) {
    if (b_int) return float_vs_int(a.as_float(), as_integer(b));
    return compare_float_decimal(b.as_decimal(), a.as_float());
  }
  if (kb == ValueKind::Float) {
    if (a_int) return reverse(float_vs_int(b.as_float(), as_integer(a)));
    return reverse(compare_float_decimal(a.as_decimal(), b.as_float()));
  }
  return as_decimal(a).cmp(as_decimal(b));
}

template <class Bytes>
strong_ordering compare_bytes(const Bytes& a, const Bytes& b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if (x != y) return x <=> y;
  }
  return a.size() <=> b.size();
}

// The order of a pair that does not need a descent: everything but List/List and Map/Map.
strong_ordering compare_flat(const Value& a, const Value& b) {
  const ValueKind ka = a.kind();
  const ValueKind kb = b.kind();
  const int ra = type_rank(ka);
  const int rb = type_rank(kb);
  if (ra != rb) return ra <=> rb;
  switch (ka) {
    case ValueKind::Null: return strong_ordering::equal;
    case ValueKind::Bool:
    case ValueKind::Int:
    case ValueKind::Float:
    case ValueKind::Decimal: return compare_numbers(a, b);
    case ValueKind::Str: return compare_bytes(a.as_str(), b.as_str());
    case ValueKind::Bytes: return compare_bytes(a.as_bytes(), b.as_bytes());
    case ValueKind::Temporal: return a.as_temporal().cmp(b.as_temporal());
    case ValueKind::List:
    case ValueKind::Map: break;
  }
  return strong_ordering::equal;
}

// One pair of lists or maps being walked in step.
struct Frame {
  const Value::List* la = nullptr;
  const Value::List* lb = nullptr;
  std::size_t index = 0;
  Value::Map::const_iterator ia{};
  Value::Map::const_iterator ea{};
  Value::Map::const_iterator ib{};
  Value::Map::const_iterator eb{};
};

Frame frame_for(const Value& a, const Value& b) {
  Frame f;
  if (a.kind() == ValueKind::List) {
    f.la = &a.as_list();
    f.lb = &b.as_list();
  } else {
    f.ia = a.as_map().begin();
    f.ea = a.as_map().end();
    f.ib = b.as_map().begin();
    f.eb = b.as_map().end();
  }
  return f;
}

bool needs_descent(const Value& a, const Value& b) {
  return a.kind() == b.kind() && (a.kind() == ValueKind::List || a.kind() == ValueKind::Map);
}

constexpr double kTwo53 = 9007199254740992.0;
constexpr double kTwo96 = 79228162514264337593543950336.0;

Uint128 pow10_u128(int n) {
  Uint128 p = 1;
  for (int i = 0; i < n; ++i) p *= 10;
  return p;
}

}  // namespace

std::strong_ordering compare_float_decimal(const DecimalValue& d, double f) {
  if (std::isnan(f) || f == std::numeric_limits<double>::infinity()) return strong_ordering::greater;
  if (f == -std::numeric_limits<double>::infinity()) return strong_ordering::less;
  const bool negative = std::signbit(f);
  const double af = std::fabs(f);
  if (af >= kTwo53) {
    // Integral floats this large are compared at their exact value: their shortest digits
    // (-2^63 reads as -9223372036854776000) would disagree with the exact Int comparison and
    // break transitivity between Float, Int and Decimal.
    if (af >= kTwo96) return negative ? strong_ordering::less : strong_ordering::greater;
    const auto exact = DecimalValue::from_parts(negative, 0, static_cast<Uint128>(af));
    return exact->cmp(d);
  }
  // The shortest round-trip digits N and the power of ten k with |f| read as N × 10^k.
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, af, std::chars_format::scientific);
  Uint128 digits = 0;
  int ndigits = 0;
  const char* p = buf;
  for (; p < res.ptr && *p != 'e'; ++p) {
    if (*p == '.') continue;
    digits = digits * 10 + static_cast<unsigned>(*p - '0');
    ++ndigits;
  }
  int exponent = 0;
  if (p < res.ptr) {
    const char* e = p + 1;
    if (e < res.ptr && *e == '+') ++e;  // from_chars takes no plus sign
    std::from_chars(e, res.ptr, exponent);
  }
  const int k = exponent - (ndigits - 1);
  if (digits == 0) return DecimalValue().cmp(d);
  if (k >= 0) return DecimalValue::from_parts(negative, 0, digits * pow10_u128(k))->cmp(d);
  if (k >= -static_cast<int>(DecimalValue::kMaxScale)) {
    return DecimalValue::from_parts(negative, static_cast<std::uint32_t>(-k), digits)->cmp(d);
  }
  // More fraction digits than a decimal holds. The digit string has no trailing zero, so the
  // float's reading lies strictly inside one step of the 28th fraction digit: between t and the
  // next step above it (in magnitude). No decimal equals it; compare against that step exactly.
  // Floats that vanish within 28 digits (t = 0) thus act as infinitesimals beside zero.
  const int drop = -k - static_cast<int>(DecimalValue::kMaxScale);
  const Uint128 t = drop >= 30 ? 0 : digits / pow10_u128(drop);
  const auto bound = DecimalValue::from_parts(negative, DecimalValue::kMaxScale, t);
  const auto dpos = d.cmp(*bound);
  if (!negative) return dpos <= 0 ? strong_ordering::greater : strong_ordering::less;
  return dpos >= 0 ? strong_ordering::less : strong_ordering::greater;
}

std::strong_ordering Value::cmp(const Value& a, const Value& b) {
  if (!needs_descent(a, b)) return compare_flat(a, b);
  detail::SmallStack<Frame, 16> stack;
  stack.push(frame_for(a, b));
  while (!stack.empty()) {
    Frame& f = stack.top();
    const Value* x = nullptr;
    const Value* y = nullptr;
    if (f.la != nullptr) {
      if (f.index >= f.la->size() || f.index >= f.lb->size()) {
        if (auto c = f.la->size() <=> f.lb->size(); c != 0) return c;
        stack.pop();
        continue;
      }
      x = &(*f.la)[f.index];
      y = &(*f.lb)[f.index];
      ++f.index;
    } else {
      const bool a_done = f.ia == f.ea;
      const bool b_done = f.ib == f.eb;
      if (a_done || b_done) {
        if (a_done != b_done) return a_done ? strong_ordering::less : strong_ordering::greater;
        stack.pop();
        continue;
      }
      if (auto c = compare_bytes(f.ia->first, f.ib->first); c != 0) return c;
      x = &f.ia->second;
      y = &f.ib->second;
      ++f.ia;
      ++f.ib;
    }
    if (needs_descent(*x, *y)) {
      stack.push(frame_for(*x, *y));  // f may dangle from here on
    } else if (auto c = compare_flat(*x, *y); c != 0) {
      return c;
    }
  }
  return strong_ordering::equal;
}

}  // namespace zoq_core::types::value
