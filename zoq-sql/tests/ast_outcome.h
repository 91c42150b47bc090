// Helpers of the syntax-tree tests: what reading a text gives, as the compact JSON written back
// or as the reading error's message.
#pragma once

#include <string>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "zoq-core/debug_text.h"
#include "zoq-core/json/json.h"
#include "zoq-sql/ast/syntax_tree.h"

namespace zoq_sql::ast::testing {

// The JSON written back after a successful read, or the error with its position.
template <class T>
std::string outcome(std::string_view text) {
  auto v = zoq_core::json::from_json<T>(text);
  if (!v) return v.error().display();
  return zoq_core::json::to_json(*v);
}

// The same without the error's position, for tables whose point is the message itself.
template <class T>
std::string message(std::string_view text) {
  auto v = zoq_core::json::from_json<T>(text);
  if (!v) return v.error().message;
  return zoq_core::json::to_json(*v);
}

template <class T>
T read(std::string_view text) {
  auto v = zoq_core::json::from_json<T>(text);
  if (!v) throw std::runtime_error(v.error().display() + " reading " + std::string(text));
  return std::move(*v);
}

template <class T>
std::string debug(const T& v) {
  return zoq_core::debug_text::to_debug_string(v);
}

template <class T>
std::string debug_pretty(const T& v) {
  return zoq_core::debug_text::to_debug_string_pretty(v);
}

struct Case {
  std::string_view text;
  std::string_view expected;
};

// For tables whose texts are built by concatenation.
struct BuiltCase {
  std::string text;
  std::string expected;
};

// A block with every list empty and every optional field absent.
inline constexpr std::string_view kEmptyBlock =
    R"({"projections":[],"from":null,"where":null,"group_by":[],"grouping_sets":[],"having":null,)"
    R"("order_by":[],"limit":null,"offset":null,"with":[],"set_op":null,"distinct":false,"distinct_on":[]})";

}  // namespace zoq_sql::ast::testing
