// Shared helpers of the compiler's golden tests: SQL text in, the JSON of what it compiles to
// (or the error's SQLSTATE and display text) out, so that each case is one line of a table.
#pragma once

#include <string>
#include <string_view>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "zoq-sql/compiler/dispatch.h"

namespace zoq_sql::compiler::golden {

inline std::string error_text(const error::SQLError& e) { return fmt::format("{} {}", e.sqlstate(), e); }

// The JSON of every statement of `sql`, or "SQLSTATE display" of the error.
inline std::string compile_json(std::string_view sql) {
  auto r = dispatch::compile(sql);
  if (!r) return error_text(r.error());
  return zoq_core::json::to_json(*r);
}

// The single SELECT block of `sql`; fails the test when there is none.
inline error::SQLResult<ast::SelectStmt> compile_block(std::string_view sql) {
  auto r = dispatch::compile(sql);
  if (!r) return std::unexpected(std::move(r.error()));
  if (r->size() != 1) return std::unexpected(error::SQLError::internal("not one statement"));
  auto* select = std::get_if<ast::Box<ast::SelectStmt>>(&(*r)[0].node);
  if (select == nullptr) return std::unexpected(error::SQLError::internal("not a SELECT"));
  return **select;
}

// The JSON of the expression `expr`, compiled as the one item of a SELECT list.
inline std::string expr_json(std::string_view expr) {
  auto block = compile_block(fmt::format("SELECT {}", expr));
  if (!block) return error_text(block.error());
  return zoq_core::json::to_json(block->projections.at(0).expr);
}

// One golden case. An expectation ending in "..." matches every text that begins with the part
// before it (for messages that end in a parse node's debug rendering).
struct Case {
  std::string_view sql;
  std::string expected;
};

inline void expect_matches(const std::string& actual, const Case& c) {
  std::string_view want = c.expected;
  if (want.ends_with("...")) {
    want.remove_suffix(3);
    EXPECT_TRUE(std::string_view(actual).starts_with(want)) << c.sql << "\n  got:  " << actual << "\n  want: " << c.expected;
  } else {
    EXPECT_EQ(actual, want) << c.sql;
  }
}

// JSON builders for the calls the compiler generates; they keep the expectations readable.
inline std::string func(std::string_view name, std::string_view args) {
  return fmt::format(R"({{"Func":{{"name":"{}","args":[{}],"distinct":false,"order_by":[],"filter":null}}}})", name, args);
}
inline std::string not_(std::string_view e) { return fmt::format(R"({{"Not":{}}})", e); }
inline std::string col(std::string_view name) { return fmt::format(R"({{"Column":"{}"}})", name); }
inline std::string binary(std::string_view op, std::string_view l, std::string_view r) {
  return fmt::format(R"({{"Binary":{{"op":"{}","lhs":{},"rhs":{}}}}})", op, l, r);
}

// The JSON of a SELECT block with the given projections JSON and nothing else.
inline std::string block(std::string_view projections) {
  return fmt::format(
      R"({{"projections":[{}],"from":null,"where":null,"group_by":[],"grouping_sets":[],"having":null,"order_by":[],"limit":null,"offset":null,"with":[],"set_op":null,"distinct":false,"distinct_on":[]}})",
      projections);
}
inline std::string item(std::string_view expr) { return fmt::format(R"({{"expr":{},"alias":null}})", expr); }

}  // namespace zoq_sql::compiler::golden
