// The NULL-selection functions and the everyday text functions of the core family.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "expr/scalar_core/core_internal.h"
#include "expr/scalar_helpers/case_mapping.h"
#include "expr/scalar_helpers/value_helpers.h"
#include "zoq-core/utf8.h"
#include "zoq-sql/expr/binary.h"
#include "zoq-sql/expr/json.h"
#include "zoq-sql/expr/conversion.h"
#include "zoq-sql/expr/families.h"

namespace zoq_sql::expr::scalar_core {

namespace conv = zoq_sql::expr::conversion;
namespace bin = zoq_sql::expr::binary;
namespace helpers = zoq_sql::expr::scalar_helpers;
using helpers::char_count;
using helpers::char_offsets;

namespace {

// The characters [from, to) of a text by character index, clamped to the text.
std::string char_slice(std::string_view text, const std::vector<std::size_t>& offsets, std::size_t from, std::size_t to) {
  const std::size_t n = offsets.size() - 1;
  from = std::min(from, n);
  to = std::min(std::max(to, from), n);
  return std::string(text.substr(offsets[from], offsets[to] - offsets[from]));
}

SQLResult<Value> select_extreme(std::span<const Value> args, std::strong_ordering wanted) {
  const Value* best = nullptr;
  for (const Value& v : args) {
    if (v.is_null()) continue;
    if (best == nullptr) {
      best = &v;
      continue;
    }
    auto order = bin::compare_nullable(v, *best);
    if (!order) return std::unexpected(std::move(order.error()));
    if (*order && **order == wanted) best = &v;
  }
  return best ? *best : Value::null();
}

std::string initcap(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  bool word_start = true;
  std::size_t pos = 0;
  char32_t c = 0;
  while (zoq_core::utf8::next(text, pos, c)) {
    if (conv::is_unicode_whitespace(c)) {
      zoq_core::utf8::append(out, c);
      word_start = true;
    } else if (word_start) {
      helpers::append_upper_char(out, c);
      word_start = false;
    } else {
      helpers::append_lower_char(out, c);
    }
  }
  return out;
}

std::string reverse_chars(const std::string& text) {
  const auto offsets = char_offsets(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = offsets.size() - 1; i > 0; --i) out.append(text, offsets[i - 1], offsets[i] - offsets[i - 1]);
  return out;
}

// Every occurrence replaced; the result's size is known before it is built, since an empty
// search text inserts the replacement at every character and can multiply the text's size.
SQLResult<std::string> replace_all(const std::string& text, const std::string& from, const std::string& to) {
  std::string out;
  if (from.empty()) {
    const auto offsets = char_offsets(text);
    auto inserted = conv::checked_result_size(offsets.size(), to.size(), "replace");
    if (!inserted) return std::unexpected(std::move(inserted.error()));
    if (*inserted > conv::kMaxResultBytes - std::min(text.size(), conv::kMaxResultBytes)) {
      return std::unexpected(conv::allocation_error("replace"));
    }
    out.reserve(*inserted + text.size());
    for (std::size_t i = 0; i + 1 < offsets.size(); ++i) {
      out += to;
      out.append(text, offsets[i], offsets[i + 1] - offsets[i]);
    }
    out += to;
    return out;
  }
  std::size_t hits = 0;
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + from.size())) ++hits;
  if (to.size() > from.size()) {
    auto growth = conv::checked_result_size(hits, to.size() - from.size(), "replace");
    if (!growth) return std::unexpected(std::move(growth.error()));
    if (*growth > conv::kMaxResultBytes - std::min(text.size(), conv::kMaxResultBytes)) {
      return std::unexpected(conv::allocation_error("replace"));
    }
  }
  std::size_t pos = 0;
  while (true) {
    const std::size_t hit = text.find(from, pos);
    if (hit == std::string::npos) break;
    out.append(text, pos, hit - pos);
    out += to;
    pos = hit + from.size();
  }
  out.append(text, pos);
  return out;
}

// substring(s, start [, count]) over 1-based character positions.
SQLResult<Value> substring(std::span<const Value> args) {
  if (args.size() < 2 || args.size() > 3) return std::unexpected(SQLError::type_mismatch("substring takes 2-3 args"));
  if (std::any_of(args.begin(), args.end(), [](const Value& v) { return v.is_null(); })) return Value::null();
  const std::string text = conv::value_to_string(args[0]);
  const auto offsets = char_offsets(text);
  const auto n = static_cast<std::int64_t>(offsets.size() - 1);
  auto start = conv::to_i64(args[1]);
  if (!start) return std::unexpected(std::move(start.error()));
  std::int64_t end = INT64_MAX;
  if (args.size() == 3) {
    auto count = conv::to_i64(args[2]);
    if (!count) return std::unexpected(std::move(count.error()));
    if (*count < 0) return std::unexpected(SQLError::routine("22011", "negative substring length not allowed"));
    if (__builtin_add_overflow(*start, *count, &end)) return std::unexpected(bin::out_of_range("bigint"));
  }
  const std::int64_t from = std::max<std::int64_t>(*start, 1);
  const std::int64_t to = std::min<std::int64_t>(end, n + 1);
  if (end < 1 || from >= to) return Value::str("");
  return Value::str(char_slice(text, offsets, static_cast<std::size_t>(from - 1), static_cast<std::size_t>(to - 1)));
}

SQLResult<Value> left_right(std::string_view name, std::span<const Value> args) {
  const bool left = name == "left";
  if (args.size() != 2) return std::unexpected(wrong_arg_count(name, "2"));
  if (args[0].is_null() || args[1].is_null()) return Value::null();
  const std::string text = conv::value_to_string(args[0]);
  auto count = conv::to_i64(args[1]);
  if (!count) return std::unexpected(std::move(count.error()));
  const auto offsets = char_offsets(text);
  const std::size_t len = offsets.size() - 1;
  const std::int64_t k = *count;
  // Both ends kept or dropped as counts of characters, clamped to the text.
  const std::size_t magnitude = k < 0 ? static_cast<std::size_t>(-(k + 1)) + 1 : static_cast<std::size_t>(k);
  const std::size_t keep = k >= 0 ? std::min(magnitude, len) : len - std::min(magnitude, len);
  if (left) return Value::str(char_slice(text, offsets, 0, keep));
  return Value::str(char_slice(text, offsets, len - keep, len));
}

SQLResult<Value> concat_op(std::span<const Value> args) {
  if (std::any_of(args.begin(), args.end(), [](const Value& v) { return v.is_null(); })) return Value::null();
  auto json = json::json_concat(args);
  if (!json) return std::unexpected(std::move(json.error()));
  if (*json) return std::move(**json);
  return Value::str(conv::value_to_string(args[0]) + conv::value_to_string(args[1]));
}

SQLResult<Value> position(std::span<const Value> args) {
  if (args.size() != 2) return std::unexpected(wrong_arg_count("position", "2"));
  const std::string text = conv::value_to_string(args[0]);
  const std::string sought = conv::value_to_string(args[1]);
  if (sought.empty()) return Value::integer(0);
  const std::size_t hit = text.find(sought);
  if (hit == std::string::npos) return Value::integer(0);
  return Value::integer(static_cast<std::int64_t>(char_count(std::string_view(text).substr(0, hit))) + 1);
}

SQLResult<Value> chr(std::span<const Value> args) {
  auto arg = arg_at(args, 0);
  if (!arg) return std::unexpected(std::move(arg.error()));
  auto code = conv::to_i64(**arg);
  if (!code) return std::unexpected(std::move(code.error()));
  const std::int64_t c = *code;
  if (c < 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    return std::unexpected(SQLError::type_mismatch(fmt::format("chr: invalid code point {}", c)));
  }
  std::string out;
  zoq_core::utf8::append(out, static_cast<char32_t>(c));
  return Value::str(std::move(out));
}

}  // namespace

SQLResult<Value> eval_null_selection(std::string_view name, std::span<const Value> args) {
  if (name == "coalesce") {
    for (const Value& v : args) {
      if (!v.is_null()) return v;
    }
    return Value::null();
  }
  if (name == "nullif") {
    if (args.size() != 2) return std::unexpected(wrong_arg_count("nullif", "2"));
    if (bin::values_equal_nullable(args[0], args[1]) == std::optional<bool>(true)) return Value::null();
    return args[0];
  }
  return select_extreme(args, name == "greatest" ? std::strong_ordering::greater : std::strong_ordering::less);
}

SQLResult<Value> eval_text(std::string_view name, std::span<const Value> args) {
  if (name == "upper") return conv::string1(args, [](const std::string& s) { return helpers::to_upper_full(s); });
  if (name == "lower") return conv::string1(args, [](const std::string& s) { return helpers::to_lower_full(s); });
  if (name == "reverse") return conv::string1(args, reverse_chars);
  if (name == "initcap") return conv::string1(args, initcap);
  if (name == "length" || name == "char_length" || name == "character_length" || name == "octet_length") {
    auto arg = arg_at(args, 0);
    if (!arg) return std::unexpected(std::move(arg.error()));
    if ((*arg)->is_null()) return Value::null();
    const std::string text = conv::value_to_string(**arg);
    const std::size_t n = name == "octet_length" ? text.size() : char_count(text);
    return Value::integer(static_cast<std::int64_t>(n));
  }
  if (name == "trim" || name == "btrim") return helpers::trim_chars(args, true, true);
  if (name == "ltrim") return helpers::trim_chars(args, true, false);
  if (name == "rtrim") return helpers::trim_chars(args, false, true);
  if (name == "concat") {
    std::string out;
    for (const Value& v : args) {
      if (!v.is_null()) out += conv::value_to_string(v);
    }
    return Value::str(std::move(out));
  }
  if (name == "concat_ws") {
    if (args.empty()) return std::unexpected(SQLError::type_mismatch("concat_ws needs separator"));
    if (args[0].is_null()) return Value::null();
    const std::string separator = conv::value_to_string(args[0]);
    std::string out;
    bool first = true;
    for (const Value& v : args.subspan(1)) {
      if (v.is_null()) continue;
      if (!first) out += separator;
      out += conv::value_to_string(v);
      first = false;
    }
    return Value::str(std::move(out));
  }
  if (name == "concat_op") return concat_op(args);
  if (name == "replace") {
    if (args.size() != 3) return std::unexpected(wrong_arg_count("replace", "3"));
    if (std::any_of(args.begin(), args.end(), [](const Value& v) { return v.is_null(); })) return Value::null();
    auto replaced =
        replace_all(conv::value_to_string(args[0]), conv::value_to_string(args[1]), conv::value_to_string(args[2]));
    if (!replaced) return std::unexpected(std::move(replaced.error()));
    return Value::str(std::move(*replaced));
  }
  if (name == "substring" || name == "substr") return substring(args);
  if (name == "left" || name == "right") return left_right(name, args);
  if (name == "starts_with") {
    if (args.size() != 2) return std::unexpected(wrong_arg_count("starts_with", "2"));
    return Value::boolean(conv::value_to_string(args[0]).starts_with(conv::value_to_string(args[1])));
  }
  if (name == "position" || name == "strpos") return position(args);
  if (name == "ascii") {
    auto arg = arg_at(args, 0);
    if (!arg) return std::unexpected(std::move(arg.error()));
    const std::string text = conv::value_to_string(**arg);
    std::size_t pos = 0;
    char32_t c = 0;
    return Value::integer(zoq_core::utf8::next(text, pos, c) ? static_cast<std::int64_t>(c) : 0);
  }
  return chr(args);
}

}  // namespace zoq_sql::expr::scalar_core
