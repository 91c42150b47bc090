// The text functions of the math family: padding, repetition, translation, overlay,
// split_part and format. Results whose size the caller chooses (lpad, rpad, repeat) are
// measured before anything is allocated and refused past the engine's result limit.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "expr/scalar_helpers/quoting.h"
#include "expr/scalar_math/math_internal.h"
#include "zoq-core/utf8.h"
#include "expr/scalar_helpers/value_helpers.h"
#include "zoq-sql/expr/conversion.h"
#include "zoq-sql/expr/families.h"

namespace zoq_sql::expr::scalar_math {

namespace conv = zoq_sql::expr::conversion;
namespace helpers = zoq_sql::expr::scalar_helpers;
using helpers::char_count;
using helpers::char_offsets;

namespace {

std::string_view char_prefix(std::string_view text, const std::vector<std::size_t>& offsets, std::size_t n) {
  return text.substr(0, offsets[std::min(n, offsets.size() - 1)]);
}

SQLResult<Value> pad(std::string_view name, std::span<const Value> args) {
  if (args.size() < 2 || args.size() > 3) return std::unexpected(SQLError::type_mismatch("[lr]pad takes 2-3 args"));
  const std::string text = conv::value_to_string(args[0]);
  auto n = conv::to_i64(args[1]);
  if (!n) return std::unexpected(std::move(n.error()));
  auto target = conv::nonnegative_usize(std::max<std::int64_t>(*n, 0), "lpad/rpad length");
  if (!target) return std::unexpected(std::move(target.error()));
  const std::string fill = args.size() == 3 ? conv::value_to_string(args[2]) : std::string(" ");

  const auto offsets = char_offsets(text);
  const std::size_t length = offsets.size() - 1;
  if (*target <= length) return Value::str(std::string(char_prefix(text, offsets, *target)));
  if (fill.empty()) return Value::str(text);

  // The exact byte size of the padding: whole cycles of the fill, then a prefix of it.
  const auto fill_offsets = char_offsets(fill);
  const std::size_t fill_chars = fill_offsets.size() - 1;
  const std::size_t pad_chars = *target - length;
  const std::size_t cycles = pad_chars / fill_chars;
  const std::size_t rest = pad_chars % fill_chars;
  auto cycle_bytes = conv::checked_result_size(cycles, fill.size(), "lpad/rpad");
  if (!cycle_bytes) return std::unexpected(std::move(cycle_bytes.error()));
  const std::size_t pad_bytes = *cycle_bytes + fill_offsets[rest];
  if (pad_bytes > conv::kMaxResultBytes - std::min(text.size(), conv::kMaxResultBytes)) {
    return std::unexpected(conv::allocation_error("lpad/rpad"));
  }

  std::string out;
  out.reserve(text.size() + pad_bytes);
  if (name == "rpad") out += text;
  for (std::size_t i = 0; i < cycles; ++i) out += fill;
  out.append(fill, 0, fill_offsets[rest]);
  if (name == "lpad") out += text;
  return Value::str(std::move(out));
}

SQLResult<Value> repeat(std::span<const Value> args) {
  if (args.size() != 2) return std::unexpected(wrong_arg_count("repeat", "2"));
  const std::string text = conv::value_to_string(args[0]);
  auto n = conv::to_i64(args[1]);
  if (!n) return std::unexpected(std::move(n.error()));
  auto count = conv::nonnegative_usize(std::max<std::int64_t>(*n, 0), "repeat count");
  if (!count) return std::unexpected(std::move(count.error()));
  if (*count == 0 || text.empty()) return Value::str("");
  auto size = conv::checked_result_size(*count, text.size(), "repeat");
  if (!size) return std::unexpected(std::move(size.error()));
  std::string out;
  out.reserve(*size);
  for (std::size_t i = 0; i < *count; ++i) out += text;
  return Value::str(std::move(out));
}

SQLResult<Value> translate(std::span<const Value> args) {
  if (args.size() != 3) return std::unexpected(wrong_arg_count("translate", "3"));
  const std::string text = conv::value_to_string(args[0]);
  const std::string from_text = conv::value_to_string(args[1]);
  const std::string to_text = conv::value_to_string(args[2]);
  std::vector<char32_t> from;
  std::vector<char32_t> to;
  std::size_t pos = 0;
  char32_t c = 0;
  while (zoq_core::utf8::next(from_text, pos, c)) from.push_back(c);
  pos = 0;
  while (zoq_core::utf8::next(to_text, pos, c)) to.push_back(c);
  std::string out;
  out.reserve(text.size());
  pos = 0;
  while (true) {
    const std::size_t at = pos;
    if (!zoq_core::utf8::next(text, pos, c)) break;
    const auto hit = std::find(from.begin(), from.end(), c);
    if (hit == from.end()) {
      out.append(text, at, pos - at);
      continue;
    }
    const auto index = static_cast<std::size_t>(hit - from.begin());
    if (index < to.size()) zoq_core::utf8::append(out, to[index]);
  }
  return Value::str(std::move(out));
}

SQLResult<Value> overlay(std::span<const Value> args) {
  if (args.size() < 3 || args.size() > 4) return std::unexpected(SQLError::type_mismatch("overlay takes 3 or 4 args"));
  const std::string text = conv::value_to_string(args[0]);
  const std::string insert = conv::value_to_string(args[1]);
  auto start = conv::to_i64(args[2]);
  if (!start) return std::unexpected(std::move(start.error()));
  auto start_pos = conv::nonnegative_usize(std::max<std::int64_t>(*start, 1), "overlay start position");
  if (!start_pos) return std::unexpected(std::move(start_pos.error()));
  std::size_t len = 0;
  if (args.size() == 4) {
    auto n = conv::to_i64(args[3]);
    if (!n) return std::unexpected(std::move(n.error()));
    auto clamped = conv::nonnegative_usize(std::max<std::int64_t>(*n, 0), "overlay length");
    if (!clamped) return std::unexpected(std::move(clamped.error()));
    len = *clamped;
  } else {
    len = char_offsets(insert).size() - 1;
  }
  const auto offsets = char_offsets(text);
  const std::size_t length = offsets.size() - 1;
  const std::size_t k = *start_pos - 1;
  const std::size_t e = k > SIZE_MAX - len ? SIZE_MAX : k + len;
  std::string out(text, 0, offsets[std::min(k, length)]);
  out += insert;
  out.append(text, offsets[std::min(e, length)]);
  return Value::str(std::move(out));
}

SQLResult<Value> split_part(std::span<const Value> args) {
  if (args.size() != 3) return std::unexpected(wrong_arg_count("split_part", "3"));
  if (std::any_of(args.begin(), args.end(), [](const Value& v) { return v.is_null(); })) return Value::null();
  const std::string text = conv::value_to_string(args[0]);
  const std::string delimiter = conv::value_to_string(args[1]);
  auto n = conv::to_i64(args[2]);
  if (!n) return std::unexpected(std::move(n.error()));
  if (*n == 0) return std::unexpected(SQLError::routine("22023", "field position must not be zero"));
  std::vector<std::string_view> fields;
  const std::string_view view = text;
  if (delimiter.empty()) {
    fields.push_back(view);
  } else {
    std::size_t pos = 0;
    while (true) {
      const std::size_t hit = view.find(delimiter, pos);
      if (hit == std::string_view::npos) {
        fields.push_back(view.substr(pos));
        break;
      }
      fields.push_back(view.substr(pos, hit - pos));
      pos = hit + delimiter.size();
    }
  }
  const auto count = static_cast<std::int64_t>(fields.size());
  const std::int64_t index = *n > 0 ? *n - 1 : count + *n;
  if (index < 0 || index >= count) return Value::str("");
  return Value::str(std::string(fields[static_cast<std::size_t>(index)]));
}

// One scan of the format: %s inserts text, %I a quoted identifier, %L a quoted literal (NULL
// unquoted), %d an integer, %% a percent sign. %I and %L quote so that the argument can never
// change what a statement built from the result does.
SQLResult<Value> format(std::span<const Value> args) {
  if (args.empty()) return std::unexpected(SQLError::type_mismatch("format needs a format string"));
  const std::string fmt = conv::value_to_string(args[0]);
  std::string out;
  out.reserve(fmt.size());
  std::size_t cursor = 1;
  const Value null_value;
  auto next_arg = [&]() -> const Value& { return cursor < args.size() ? args[cursor++] : (++cursor, null_value); };
  std::size_t pos = 0;
  char32_t c = 0;
  while (true) {
    const std::size_t at = pos;
    if (!zoq_core::utf8::next(fmt, pos, c)) break;
    if (c != U'%') {
      out.append(fmt, at, pos - at);
      continue;
    }
    const std::size_t spec_at = pos;
    char32_t spec = 0;
    if (!zoq_core::utf8::next(fmt, pos, spec)) {
      out += '%';
      break;
    }
    switch (spec) {
      case U's':
        out += conv::value_to_string(next_arg());
        break;
      case U'I': {
        const Value& v = next_arg();
        if (v.is_null()) {
          return std::unexpected(SQLError::routine("22004", "null values cannot be formatted as an SQL identifier"));
        }
        out += helpers::quote_ident(conv::value_to_string(v));
        break;
      }
      case U'L': {
        const Value& v = next_arg();
        out += v.is_null() ? std::string("NULL") : helpers::quote_literal(conv::value_to_string(v));
        break;
      }
      case U'd':
        out += std::to_string(conv::coerce_i64(next_arg()).value_or(0));
        break;
      default:
        out.append(fmt, spec_at, pos - spec_at);
    }
  }
  return Value::str(std::move(out));
}

}  // namespace

SQLResult<Value> eval_text_formatting(std::string_view name, std::span<const Value> args) {
  if (name == "lpad" || name == "rpad") return pad(name, args);
  if (name == "repeat") return repeat(args);
  if (name == "translate") return translate(args);
  if (name == "overlay") return overlay(args);
  if (name == "split_part") return split_part(args);
  return format(args);
}

}  // namespace zoq_sql::expr::scalar_math
