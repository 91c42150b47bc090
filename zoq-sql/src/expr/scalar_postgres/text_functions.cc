// Scalar and text functions of the PostgreSQL compatibility family: factorial, bit_length,
// to_hex, string_to_array / string_to_table, the quoting functions, regexp_count, regexp_like,
// similar_to, num_nulls / num_nonnulls and the session-name functions.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

#include <fmt/format.h>
#include <re2/re2.h>

#include "expr/scalar_postgres/function_groups.h"
#include "expr/scalar_helpers/patterns.h"
#include "expr/scalar_helpers/quoting.h"
#include "expr/scalar_helpers/regex.h"
#include "zoq-sql/expr/binary.h"
#include "zoq-sql/expr/conversion.h"
#include "zoq-sql/expr/families.h"

namespace zoq_sql::expr::scalar_postgres {

namespace {

using zoq_core::types::decimal::DecimalValue;
using zoq_core::types::value::ValueKind;
using conversion::to_i64;
using conversion::value_to_string;
using scalar_helpers::compile_pg_regex;
using scalar_helpers::quote_ident;
using scalar_helpers::quote_literal;
using scalar_helpers::regex_count_matches;
using scalar_helpers::regex_matches;

// The name every session-name function answers: the engine is one database file, so there is
// one catalog and one user.
constexpr std::string_view kDatabaseName = "zoq";

std::string int128_digits(__int128 n) {
  // Only positive products reach here.
  std::string digits;
  do {
    digits.push_back(static_cast<char>('0' + static_cast<int>(n % 10)));
    n /= 10;
  } while (n > 0);
  std::reverse(digits.begin(), digits.end());
  return digits;
}

SQLResult<Value> factorial(std::span<const Value> args) {
  if (args.size() != 1) return std::unexpected(wrong_arg_count("factorial", "1"));
  if (args[0].is_null()) return Value::null();
  auto n = to_i64(args[0]);
  if (!n) return std::unexpected(std::move(n.error()));
  if (*n < 0) return std::unexpected(SQLError::routine("2201F", "factorial of a negative number is undefined"));
  // The product leaves 128 bits at 34!, so the loop is short whatever n is.
  __int128 product = 1;
  for (std::int64_t k = 2; k <= *n; ++k) {
    if (__builtin_mul_overflow(product, static_cast<__int128>(k), &product)) {
      return std::unexpected(binary::out_of_range("numeric"));
    }
  }
  if (product <= std::numeric_limits<std::int64_t>::max()) return Value::integer(static_cast<std::int64_t>(product));
  auto decimal = DecimalValue::parse(int128_digits(product));
  if (!decimal) return std::unexpected(binary::out_of_range("numeric"));
  return Value::decimal(*decimal);
}

SQLResult<Value> bit_length(std::span<const Value> args) {
  if (args.empty()) return std::unexpected(wrong_arg_count("bit_length", "1"));
  const Value& v = args[0];
  if (v.is_null()) return Value::null();
  std::size_t bytes = v.kind() == ValueKind::Bytes ? v.as_bytes().size() : value_to_string(v).size();
  return Value::integer(static_cast<std::int64_t>(bytes) * 8);
}

SQLResult<Value> to_hex(std::span<const Value> args) {
  if (args.empty()) return std::unexpected(wrong_arg_count("to_hex", "1"));
  if (args[0].is_null()) return Value::null();
  auto n = to_i64(args[0]);
  if (!n) return std::unexpected(std::move(n.error()));
  // An integer that fits 32 bits is shown as the 32-bit two's complement, as for an int4.
  if (*n >= std::numeric_limits<std::int32_t>::min() && *n <= std::numeric_limits<std::int32_t>::max()) {
    return Value::str(fmt::format("{:x}", static_cast<std::uint32_t>(static_cast<std::int32_t>(*n))));
  }
  return Value::str(fmt::format("{:x}", static_cast<std::uint64_t>(*n)));
}

Value piece_value(std::string piece, const std::optional<std::string>& null_text) {
  if (null_text && piece == *null_text) return Value::null();
  return Value::str(std::move(piece));
}

// The byte length of the UTF-8 character that starts at text[i] (at least 1, within the text).
std::size_t char_length_at(std::string_view text, std::size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  std::size_t len = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  return std::min(len, text.size() - i);
}

SQLResult<Value> string_to_array(std::span<const Value> args) {
  if (args.size() != 2 && args.size() != 3) return std::unexpected(wrong_arg_count("string_to_array", "2-3"));
  if (args[0].is_null()) return Value::null();
  const std::string text = value_to_string(args[0]);
  std::optional<std::string> null_text;
  if (args.size() == 3 && !args[2].is_null()) null_text = value_to_string(args[2]);
  Value::List out;
  if (args[1].is_null()) {
    for (std::size_t i = 0; i < text.size();) {
      const std::size_t len = char_length_at(text, i);
      out.push_back(piece_value(text.substr(i, len), null_text));
      i += len;
    }
    return Value::list(std::move(out));
  }
  const std::string delimiter = value_to_string(args[1]);
  if (text.empty()) return Value::list({});
  if (delimiter.empty()) return Value::list({piece_value(text, null_text)});
  for (std::size_t start = 0;;) {
    const std::size_t at = text.find(delimiter, start);
    if (at == std::string::npos) {
      out.push_back(piece_value(text.substr(start), null_text));
      break;
    }
    out.push_back(piece_value(text.substr(start, at - start), null_text));
    start = at + delimiter.size();
  }
  return Value::list(std::move(out));
}

// quote_ident and quote_literal: a Null argument gives Null.
template <class Quote>
SQLResult<Value> quote_required(std::span<const Value> args, Quote&& quote) {
  auto arg = arg_at(args, 0);
  if (!arg) return std::unexpected(std::move(arg.error()));
  if ((*arg)->is_null()) return Value::null();
  return Value::str(quote(value_to_string(**arg)));
}

SQLResult<Value> quote_nullable(std::span<const Value> args) {
  if (args.empty() || args[0].is_null()) return Value::str("NULL");
  return Value::str(quote_literal(value_to_string(args[0])));
}

bool any_null(std::span<const Value> args) {
  return std::ranges::any_of(args, [](const Value& v) { return v.is_null(); });
}

SQLResult<Value> regexp_count(std::span<const Value> args) {
  if (args.size() < 2 || args.size() > 4) return std::unexpected(wrong_arg_count("regexp_count", "2-4"));
  if (any_null(args)) return Value::null();
  const std::string text = value_to_string(args[0]);
  const std::string pattern = value_to_string(args[1]);
  std::int64_t start = 1;
  if (args.size() >= 3) {
    auto s = to_i64(args[2]);
    if (!s) return std::unexpected(std::move(s.error()));
    start = std::max<std::int64_t>(*s, 1);
  }
  const std::string flags = args.size() == 4 ? value_to_string(args[3]) : std::string();
  auto re = compile_pg_regex(pattern, flags, scalar_helpers::Captures::Ignored);
  if (!re) return std::unexpected(std::move(re.error()));
  std::size_t offset = 0;
  for (std::int64_t skipped = 1; skipped < start && offset < text.size(); ++skipped) {
    offset += char_length_at(text, offset);
  }
  // The search starts at that character with the text before it as context, so ^ does not
  // match at the start position unless a line begins there.
  return Value::integer(regex_count_matches(**re, text, offset));
}

SQLResult<Value> regexp_like(std::span<const Value> args) {
  if (args.size() != 2 && args.size() != 3) return std::unexpected(wrong_arg_count("regexp_like", "2-3"));
  if (any_null(args)) return Value::null();
  const std::string flags = args.size() == 3 ? value_to_string(args[2]) : std::string();
  auto re = compile_pg_regex(value_to_string(args[1]), flags, scalar_helpers::Captures::Ignored);
  if (!re) return std::unexpected(std::move(re.error()));
  return Value::boolean(regex_matches(**re, value_to_string(args[0])));
}

SQLResult<Value> similar_to(std::span<const Value> args) {
  if (args.size() < 2) return std::unexpected(wrong_arg_count("similar_to", "2"));
  if (any_null(args)) return Value::null();
  // "%" and "_" stand for any character, a newline too, as "." does in PostgreSQL's regexps.
  auto re = scalar_helpers::compile_regex_or_reason(scalar_helpers::similar_to_regex(value_to_string(args[1])), true);
  if (!re) return std::unexpected(SQLError::type_mismatch("SIMILAR TO pattern: " + re.error()));
  return Value::boolean(regex_matches(**re, value_to_string(args[0])));
}

std::int64_t count_nulls(std::span<const Value> args) {
  return static_cast<std::int64_t>(std::ranges::count_if(args, [](const Value& v) { return v.is_null(); }));
}

}  // namespace

CallOutcome eval_text_functions(std::string_view name, std::span<const Value> args) {
  if (name == "factorial") return lift(factorial(args));
  if (name == "bit_length") return lift(bit_length(args));
  if (name == "to_hex") return lift(to_hex(args));
  if (name == "string_to_array" || name == "string_to_table") return lift(string_to_array(args));
  if (name == "quote_ident") return lift(quote_required(args, quote_ident));
  if (name == "quote_literal") return lift(quote_required(args, quote_literal));
  if (name == "quote_nullable") return lift(quote_nullable(args));
  if (name == "regexp_count") return lift(regexp_count(args));
  if (name == "regexp_like") return lift(regexp_like(args));
  if (name == "similar_to") return lift(similar_to(args));
  if (name == "num_nulls") return handled(Value::integer(count_nulls(args)));
  if (name == "num_nonnulls") return handled(Value::integer(static_cast<std::int64_t>(args.size()) - count_nulls(args)));
  if (name == "current_database" || name == "current_catalog" || name == "current_user" || name == "session_user") {
    return handled(Value::str(std::string(kDatabaseName)));
  }
  return not_handled();
}

}  // namespace zoq_sql::expr::scalar_postgres
