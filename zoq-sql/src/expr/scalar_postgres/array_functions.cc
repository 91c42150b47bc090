// Array functions of the PostgreSQL compatibility family: array_positions, array_replace,
// array_to_string, array_fill, trim_array, array_sample and array_overlap (the && operator).
#include <chrono>
#include <deque>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "expr/scalar_postgres/function_groups.h"
#include "zoq-sql/expr/binary.h"
#include "zoq-sql/expr/conversion.h"
#include "zoq-sql/expr/families.h"

namespace zoq_sql::expr::scalar_postgres {

namespace {

using zoq_core::types::value::to_debug_string;
using zoq_core::types::value::ValueKind;
using conversion::to_i64;
using conversion::value_to_string;

bool is_list(const Value& v) { return v.kind() == ValueKind::List; }

SQLError not_an_array(std::string_view function, const Value& v) {
  return SQLError::type_mismatch(fmt::format("{}: not an array {}", function, to_debug_string(v)));
}

SQLResult<Value> array_positions(std::span<const Value> args) {
  if (args.size() != 2) return std::unexpected(wrong_arg_count("array_positions", "2"));
  if (args[0].is_null()) return Value::null();
  if (!is_list(args[0])) return std::unexpected(not_an_array("array_positions", args[0]));
  const auto& items = args[0].as_list();
  Value::List positions;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].eq(args[1])) positions.push_back(Value::integer(static_cast<std::int64_t>(i) + 1));
  }
  return Value::list(std::move(positions));
}

// Replaces the elements of a multidimensional array at its innermost level, as a replacement in
// an array of arrays replaces the scalars inside them. Walks without recursion.
SQLResult<Value> array_replace(std::span<const Value> args) {
  if (args.size() != 3) return std::unexpected(wrong_arg_count("array_replace", "3"));
  if (args[0].is_null()) return Value::null();
  if (!is_list(args[0])) return std::unexpected(not_an_array("array_replace", args[0]));
  Value result = args[0];
  std::vector<Value::List*> pending{&result.as_list()};
  while (!pending.empty()) {
    Value::List* list = pending.back();
    pending.pop_back();
    for (Value& item : *list) {
      if (is_list(item)) {
        pending.push_back(&item.as_list());
      } else if (item.eq(args[1])) {
        item = args[2];
      }
    }
  }
  return result;
}

// The elements of an array in reading order, nested arrays flattened into their scalars.
std::vector<const Value*> flattened(const Value::List& items) {
  std::vector<const Value*> out;
  std::vector<std::pair<const Value::List*, std::size_t>> stack{{&items, 0}};
  while (!stack.empty()) {
    auto& [list, next] = stack.back();
    if (next == list->size()) {
      stack.pop_back();
      continue;
    }
    const Value& item = (*list)[next++];
    if (is_list(item)) {
      stack.emplace_back(&item.as_list(), 0);
    } else {
      out.push_back(&item);
    }
  }
  return out;
}

SQLResult<Value> array_to_string(std::span<const Value> args) {
  if (args.size() != 2 && args.size() != 3) return std::unexpected(wrong_arg_count("array_to_string", "2-3"));
  if (args[0].is_null() || args[1].is_null()) return Value::null();
  if (!is_list(args[0])) return std::unexpected(not_an_array("array_to_string", args[0]));
  const std::string delimiter = value_to_string(args[1]);
  std::optional<std::string> null_text;
  if (args.size() == 3 && !args[2].is_null()) null_text = value_to_string(args[2]);
  // The contributions are gathered first (texts of non-text elements kept alive in `owned`) so
  // that the whole length is known, and a long delimiter between many elements refused, before
  // the result is built.
  std::deque<std::string> owned;
  std::vector<std::string_view> pieces;
  for (const Value* item : flattened(args[0].as_list())) {
    if (item->kind() == ValueKind::Str) {
      pieces.push_back(item->as_str());
    } else if (!item->is_null()) {
      pieces.push_back(owned.emplace_back(value_to_string(*item)));
    } else if (null_text) {
      pieces.push_back(*null_text);
    }
  }
  std::size_t total = 0;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const std::size_t added = pieces[i].size() + (i == 0 ? 0 : delimiter.size());
    if (added > conversion::kMaxResultBytes - total) {
      return std::unexpected(conversion::allocation_error("array_to_string"));
    }
    total += added;
  }
  std::string out;
  out.reserve(total);
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i != 0) out += delimiter;
    out += pieces[i];
  }
  return Value::str(std::move(out));
}

// The memory one copy of a value takes: its slot plus the text, bytes and nested elements it
// owns. Walks without recursion.
std::size_t value_footprint(const Value& v) {
  std::size_t total = 0;
  std::vector<const Value*> pending{&v};
  while (!pending.empty()) {
    const Value* cur = pending.back();
    pending.pop_back();
    total += sizeof(Value);
    switch (cur->kind()) {
      case ValueKind::Str: total += cur->as_str().size(); break;
      case ValueKind::Bytes: total += cur->as_bytes().size(); break;
      case ValueKind::List:
        for (const Value& item : cur->as_list()) pending.push_back(&item);
        break;
      case ValueKind::Map:
        for (const auto& [key, item] : cur->as_map()) {
          total += key.size();
          pending.push_back(&item);
        }
        break;
      default: break;
    }
  }
  return total;
}

SQLResult<Value> array_fill(std::span<const Value> args) {
  if (args.size() != 2) return std::unexpected(wrong_arg_count("array_fill", "2"));
  if (!is_list(args[1])) return std::unexpected(SQLError::type_mismatch("array_fill: dimensions must be an integer array"));
  const auto& dims = args[1].as_list();
  if (dims.size() != 1) return std::unexpected(SQLError::unsupported("array_fill supports one dimension"));
  auto length = to_i64(dims[0]);
  if (!length) return std::unexpected(std::move(length.error()));
  auto count = conversion::nonnegative_usize(std::max<std::int64_t>(*length, 0), "array_fill length");
  if (!count) return std::unexpected(std::move(count.error()));
  // The whole result is sized before anything is built, so a huge length is refused at once.
  if (auto size = conversion::checked_result_size(*count, value_footprint(args[0]), "array_fill"); !size) {
    return std::unexpected(std::move(size.error()));
  }
  Value::List out;
  try {
    out.reserve(*count);
  } catch (const std::bad_alloc&) {
    return std::unexpected(conversion::allocation_error("array_fill"));
  }
  out.assign(*count, args[0]);
  return Value::list(std::move(out));
}

// trim_array and array_sample: the array and a count between 0 and its length.
struct ArrayAndCount {
  const Value::List* items = nullptr;  // null when the result is Null
  std::size_t n = 0;
};

SQLResult<ArrayAndCount> array_and_count(std::string_view function, std::span<const Value> args,
                                         std::string_view sqlstate, std::string_view range_text) {
  if (args.size() != 2) return std::unexpected(wrong_arg_count(function, "2"));
  if (args[0].is_null()) return ArrayAndCount{};
  if (!is_list(args[0])) return std::unexpected(SQLError::type_mismatch(fmt::format("{}: not an array", function)));
  // A Null count gives Null, as for any strict function.
  if (args[1].is_null()) return ArrayAndCount{};
  auto n = to_i64(args[1]);
  if (!n) return std::unexpected(std::move(n.error()));
  const auto& items = args[0].as_list();
  if (*n < 0 || static_cast<std::uint64_t>(*n) > items.size()) {
    return std::unexpected(SQLError::routine(std::string(sqlstate), fmt::format("{} {}", range_text, items.size())));
  }
  return ArrayAndCount{&items, static_cast<std::size_t>(*n)};
}

SQLResult<Value> trim_array(std::span<const Value> args) {
  auto a = array_and_count("trim_array", args, "2202E", "number of elements to trim must be between 0 and");
  if (!a) return std::unexpected(std::move(a.error()));
  if (!a->items) return Value::null();
  return Value::list(Value::List(a->items->begin(), a->items->end() - static_cast<std::ptrdiff_t>(a->n)));
}

constexpr std::uint64_t kSampleMultiplier = 0x5851f42d4c957f2dULL;
constexpr std::uint64_t kSampleIncrement = 0x14057b7ef767814fULL;
constexpr std::uint64_t kSampleStateBeforeEpoch = 0x6c576fac43fd007cULL;

std::uint64_t sample_seed() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  if (since_epoch.count() < 0) return kSampleStateBeforeEpoch;
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count() % 1'000'000'000;
  const std::uint64_t low = static_cast<std::uint32_t>(nanos) | 1U;
  return low * kSampleMultiplier + kSampleIncrement;
}

SQLResult<Value> array_sample(std::span<const Value> args) {
  auto a = array_and_count("array_sample", args, "22023", "sample size must be between 0 and");
  if (!a) return std::unexpected(std::move(a.error()));
  if (!a->items) return Value::null();
  Value::List pool = *a->items;
  Value::List picked;
  picked.reserve(a->n);
  std::uint64_t state = sample_seed();
  for (std::size_t pick = 0; pick < a->n; ++pick) {
    const std::size_t index = static_cast<std::size_t>((state >> 33) % pool.size());
    picked.push_back(std::move(pool[index]));
    if (index + 1 != pool.size()) pool[index] = std::move(pool.back());
    pool.pop_back();
    if (pick + 1 < a->n) state = state * kSampleMultiplier + kSampleIncrement;
  }
  return Value::list(std::move(picked));
}

SQLResult<Value> array_overlap(std::span<const Value> args) {
  if (args.size() != 2) return std::unexpected(wrong_arg_count("array overlap", "2"));
  if (args[0].is_null() || args[1].is_null()) return Value::null();
  if (!is_list(args[0]) || !is_list(args[1])) {
    return std::unexpected(SQLError::type_mismatch("array overlap: both args must be arrays"));
  }
  for (const Value& x : args[0].as_list()) {
    if (x.is_null()) continue;
    for (const Value& y : args[1].as_list()) {
      if (binary::values_equal_nullable(x, y) == std::optional<bool>(true)) return Value::boolean(true);
    }
  }
  return Value::boolean(false);
}

}  // namespace

CallOutcome eval_pg_array_functions(std::string_view name, std::span<const Value> args) {
  if (name == "array_positions") return lift(array_positions(args));
  if (name == "array_replace") return lift(array_replace(args));
  if (name == "array_to_string") return lift(array_to_string(args));
  if (name == "array_fill") return lift(array_fill(args));
  if (name == "trim_array") return lift(trim_array(args));
  if (name == "array_sample") return lift(array_sample(args));
  if (name == "array_overlap") return lift(array_overlap(args));
  return not_handled();
}

}  // namespace zoq_sql::expr::scalar_postgres
