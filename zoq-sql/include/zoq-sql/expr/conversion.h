// The conversions through which operators, casts and every function family read their
// arguments (as a float, an integer, a decimal, text or a float vector), with one fixed message
// per kind of bad argument, and the size guards for results whose length the user controls.
// All pure functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zoq-core/types/value.h"
#include "zoq-sql/error.h"

namespace zoq_sql::expr::conversion {

using zoq_core::types::decimal::DecimalValue;
using zoq_core::types::value::Value;
using zoq_sql::error::SQLError;
using zoq_sql::error::SQLResult;

// ---- Reading values ----

// Bool 1/0, Int, Float, Decimal, or text: trimmed, "inf"/"infinity"/"nan" with signs in any
// case, otherwise a decimal number ("invalid input syntax for type double precision: " and the
// quoted untrimmed text, 22P02). Other kinds: "expected number, got {}".
SQLResult<double> to_f64(const Value& v);

// Bool 1/0, Int, Float truncated (must fit: "bigint out of range"), text of an optional sign and
// ASCII digits after trimming ("cannot parse {} as integer"), Decimal truncated ("cannot cast {}
// to integer"). Other kinds: "expected integer, got {}".
SQLResult<std::int64_t> to_i64(const Value& v);

// The lenient integer reading, where a bad value quietly becomes a default: like to_i64 but
// untrimmed text and none instead of any error.
std::optional<std::int64_t> coerce_i64(const Value& v);

// Bool and Int exactly, Float through its shortest decimal text ("cannot cast {} to numeric"),
// text parsed plain or scientific ("cannot parse {} as numeric"), Decimal itself. Other kinds:
// "expected number, got {}".
SQLResult<DecimalValue> to_decimal(const Value& v);

// The text form of every kind: Null empty; floats in positional notation (3, 0.0000001, NaN,
// inf); bytes as \x and lower-case hex; temporals and decimals in their SQL text; lists and
// maps as their compact JSON text.
std::string value_to_string(const Value& v);

// A List of numbers as 32-bit floats (each finite and within the float range).
SQLResult<std::vector<float>> value_to_vector(const Value& v);
// A List of such Lists; rows may differ in length.
SQLResult<std::vector<std::vector<float>>> value_to_tensor(const Value& v);

// ---- Numbers ----

// Truncated toward zero; NaN, infinities and values outside [-2^63, 2^63): "bigint out of range".
SQLResult<std::int64_t> float_to_i64_trunc(double x);
// Rounded half away from zero, then the same range test: "{type_name} out of range".
SQLResult<std::int64_t> float_to_i64_rounded(double x, std::string_view type_name);
// Never negative; a result of 2^63 (only from -2^63 with 0 or itself): "bigint out of range".
SQLResult<std::int64_t> gcd_i64(std::int64_t a, std::int64_t b);

// The shortest digits that read back as the same float, in positional notation: 3, 0.1,
// 1000000000000000000000, 0.0000001, -0; NaN, inf, -inf.
std::string float_to_text(double x);

// An optional "+" or "-" followed by ASCII digits only, within 64 bits; nothing else.
std::optional<std::int64_t> parse_i64_strict(std::string_view text);

// ---- Text ----

// The Unicode White_Space characters.
bool is_unicode_whitespace(char32_t c);
// The text without Unicode white space at either end.
std::string_view trim_whitespace(std::string_view text);

// ---- Counts and sizes ----

// The largest result a function may build (texts, arrays, formatted widths): one gibibyte.
// Asking the allocator for more is refused with allocation_error before anything is allocated.
inline constexpr std::size_t kMaxResultBytes = std::size_t{1} << 30;

// A non-negative count as a native size; negative: "{what} exceeds the platform addressable
// range" (22003). Callers clamp negative counts first, so this guards only the conversion.
SQLResult<std::size_t> nonnegative_usize(std::int64_t n, std::string_view what);

// Routine 53200 "{function} result exceeds available memory".
SQLError allocation_error(std::string_view function);

// The size of a result of `count` items of `item_bytes` each: an allocation_error for the
// function when the product overflows or passes kMaxResultBytes.
SQLResult<std::size_t> checked_result_size(std::size_t count, std::size_t item_bytes, std::string_view function);

// ---- Argument shapes of one-argument functions ----

// Exactly one argument ("{name} takes 1 arg"); Null gives Null; else Float(op(to_f64(arg))).
template <class Op>
SQLResult<Value> float1(std::span<const Value> args, std::string_view name, Op&& op) {
  if (args.size() != 1) return std::unexpected(SQLError::type_mismatch(std::string(name) + " takes 1 arg"));
  if (args[0].is_null()) return Value::null();
  auto x = to_f64(args[0]);
  if (!x) return std::unexpected(std::move(x.error()));
  return Value::floating(std::forward<Op>(op)(*x));
}

// At least one argument ("string fn needs 1 arg"); a Null first argument gives Null; else
// Str(op(value_to_string(first))). Further arguments are ignored.
template <class Op>
SQLResult<Value> string1(std::span<const Value> args, Op&& op) {
  if (args.empty()) return std::unexpected(SQLError::type_mismatch("string fn needs 1 arg"));
  if (args[0].is_null()) return Value::null();
  return Value::str(std::forward<Op>(op)(value_to_string(args[0])));
}

}  // namespace zoq_sql::expr::conversion
