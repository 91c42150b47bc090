// The array family: unnest, array_cat, array_append, array_prepend, array_remove,
// array_position, cardinality, array_length, array_upper and array_lower over List values.
// Arrays are 1-based with a lower bound of 1 in every dimension; a multidimensional array is a
// list of equally shaped lists, so every function that builds an array re-checks its shape.
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "zoq-sql/expr/binary.h"
#include "zoq-sql/expr/casting.h"
#include "zoq-sql/expr/conversion.h"
#include "zoq-sql/expr/families.h"

namespace zoq_sql::expr::scalar_array {

namespace {

using zoq_core::types::value::to_debug_string;
using zoq_core::types::value::ValueKind;

SQLError not_an_array(std::string_view function, const Value& v) {
  return SQLError::type_mismatch(fmt::format("{}: not an array {}", function, to_debug_string(v)));
}

// A count of the library's sizes as an SQL integer; sizes past the signed range are refused
// rather than wrapped.
SQLResult<std::int64_t> size_as_i64(std::size_t n, std::string_view label) {
  if (n > static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max())) {
    return std::unexpected(binary::out_of_range(label));
  }
  return static_cast<std::int64_t>(n);
}

// The built list when its shape is sound, else the shape error.
SQLResult<Value> shape_checked(Value::List items) {
  if (auto shape = casting::array_dimensions(items); !shape) return std::unexpected(std::move(shape.error()));
  return Value::list(std::move(items));
}

SQLResult<Value> unnest(std::span<const Value> args) {
  if (args.size() != 1) return std::unexpected(wrong_arg_count("unnest", "1"));
  if (args[0].is_null()) return Value::list({});
  if (args[0].kind() != ValueKind::List) return std::unexpected(not_an_array("unnest", args[0]));
  return args[0];
}

SQLResult<Value> array_cat(std::span<const Value> args) {
  if (args.size() != 2) return std::unexpected(wrong_arg_count("array_cat", "2"));
  // A Null side contributes nothing, as with || on arrays: the other array is the result.
  if (args[0].is_null() && args[1].is_null()) return Value::null();
  if (args[0].is_null() && args[1].kind() == ValueKind::List) return args[1];
  if (args[1].is_null() && args[0].kind() == ValueKind::List) return args[0];
  if (args[0].kind() != ValueKind::List || args[1].kind() != ValueKind::List) {
    return std::unexpected(SQLError::type_mismatch("array_cat: both args must be arrays"));
  }
  const auto& a = args[0].as_list();
  const auto& b = args[1].as_list();
  Value::List out;
  out.reserve(a.size() + b.size());
  out.insert(out.end(), a.begin(), a.end());
  out.insert(out.end(), b.begin(), b.end());
  return shape_checked(std::move(out));
}

// array_append (element last) and array_prepend (element first); `array` and `element` are
// already picked from the call's positions.
SQLResult<Value> add_element(std::string_view function, const Value& array, const Value& element, bool at_end) {
  if (array.is_null()) return Value::list({element});
  if (array.kind() != ValueKind::List) return std::unexpected(not_an_array(function, array));
  const auto& items = array.as_list();
  Value::List out;
  out.reserve(items.size() + 1);
  if (!at_end) out.push_back(element);
  out.insert(out.end(), items.begin(), items.end());
  if (at_end) out.push_back(element);
  return shape_checked(std::move(out));
}

SQLResult<Value> array_remove(std::span<const Value> args) {
  if (args.size() != 2) return std::unexpected(wrong_arg_count("array_remove", "2"));
  if (args[0].is_null()) return Value::null();
  if (args[0].kind() != ValueKind::List) return std::unexpected(not_an_array("array_remove", args[0]));
  Value::List out;
  for (const Value& item : args[0].as_list()) {
    if (!item.eq(args[1])) out.push_back(item);
  }
  return Value::list(std::move(out));
}

SQLResult<Value> array_position(std::span<const Value> args) {
  if (args.size() != 2) return std::unexpected(wrong_arg_count("array_position", "2"));
  if (args[0].is_null()) return Value::null();
  if (args[0].kind() != ValueKind::List) return std::unexpected(not_an_array("array_position", args[0]));
  const auto& items = args[0].as_list();
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].eq(args[1])) {
      auto pos = size_as_i64(i + 1, "array position");
      if (!pos) return std::unexpected(std::move(pos.error()));
      return Value::integer(*pos);
    }
  }
  return Value::null();
}

SQLResult<Value> cardinality(std::span<const Value> args) {
  if (args.size() != 1) return std::unexpected(wrong_arg_count("cardinality", "1"));
  if (args[0].is_null()) return Value::null();
  if (args[0].kind() != ValueKind::List) return std::unexpected(not_an_array("cardinality", args[0]));
  auto shape = casting::array_dimensions(args[0].as_list());
  if (!shape) return std::unexpected(std::move(shape.error()));
  std::int64_t product = 1;
  for (std::size_t dim : *shape) {
    auto n = size_as_i64(dim, "array cardinality");
    if (!n) return std::unexpected(std::move(n.error()));
    if (__builtin_mul_overflow(product, *n, &product)) {
      return std::unexpected(binary::out_of_range("array cardinality"));
    }
  }
  return Value::integer(product);
}

// array_length and array_upper (one function) and array_lower.
SQLResult<Value> dimension_bound(std::string_view function, std::span<const Value> args, bool lower) {
  if (args.size() != 2) return std::unexpected(wrong_arg_count(function, "2"));
  const Value& array = args[0];
  if (array.is_null()) return Value::null();
  if (array.kind() != ValueKind::List) return std::unexpected(not_an_array(function, array));
  if (args[1].is_null()) return Value::null();
  if (array.as_list().empty()) return Value::null();
  auto dim = conversion::to_i64(args[1]);
  if (!dim) return std::unexpected(std::move(dim.error()));
  if (*dim < 1) return Value::null();
  auto shape = casting::array_dimensions(array.as_list());
  if (!shape) return std::unexpected(std::move(shape.error()));
  if (static_cast<std::uint64_t>(*dim) > shape->size()) return Value::null();
  std::size_t size = (*shape)[static_cast<std::size_t>(*dim - 1)];
  if (lower) return size == 0 ? Value::null() : Value::integer(1);
  auto n = size_as_i64(size, "array length");
  if (!n) return std::unexpected(std::move(n.error()));
  return Value::integer(*n);
}

CallOutcome lift(SQLResult<Value> r) {
  if (!r) return std::unexpected(std::move(r.error()));
  return handled(std::move(*r));
}

}  // namespace

CallOutcome eval_array_functions(std::string_view name, std::span<const Value> args) {
  if (name == "unnest") return lift(unnest(args));
  if (name == "array_cat") return lift(array_cat(args));
  if (name == "array_append") {
    if (args.size() != 2) return std::unexpected(wrong_arg_count("array_append", "2"));
    return lift(add_element("array_append", args[0], args[1], true));
  }
  if (name == "array_prepend") {
    if (args.size() != 2) return std::unexpected(wrong_arg_count("array_prepend", "2"));
    return lift(add_element("array_prepend", args[1], args[0], false));
  }
  if (name == "array_remove") return lift(array_remove(args));
  if (name == "array_position") return lift(array_position(args));
  if (name == "cardinality") return lift(cardinality(args));
  if (name == "array_length" || name == "array_upper") return lift(dimension_bound(name, args, false));
  if (name == "array_lower") return lift(dimension_bound(name, args, true));
  return not_handled();
}

}  // namespace zoq_sql::expr::scalar_array
