// Deeply nested statements: compiled when the stack allows, refused with an error (never a
// crash) when it does not.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "compile_golden.h"
#include "compiler/deep_stack.h"
#include "compiler/dispatch.h"
#include "compiler/parse_tree.h"

namespace zoq_sql::compiler::golden {
namespace {

std::string nested_nots(int depth) {
  std::string sql = "SELECT ";
  for (int i = 0; i < depth; ++i) sql += "NOT ";
  return sql + "true";
}

TEST(CompileDepth, LongNestedTextsCompile) {
  auto compiled = dispatch::compile(nested_nots(2000));
  ASSERT_TRUE(compiled) << error_text(compiled.error());
  ASSERT_EQ(compiled->size(), 1u);
}

TEST(CompileDepth, NestingBeyondTheStackIsRefused) {
  auto tree = parse::parse_sql(nested_nots(2000));
  ASSERT_TRUE(tree);
  std::optional<error::SQLResult<ast::Statement>> result;
  // A stack this small leaves room for far fewer than 2000 levels in any build.
  ASSERT_TRUE(dispatch::run_with_stack(std::size_t{384} << 10,
                                       [&] { result.emplace(dispatch::compile_stmt(*tree->statements()[0]->stmt)); }));
  ASSERT_TRUE(result.has_value());
  ASSERT_FALSE(result->has_value());
  EXPECT_EQ(error_text(result->error()),
            "0A000 unsupported SQL feature: stack depth limit exceeded: the statement nests too deeply");
}

}  // namespace
}  // namespace zoq_sql::compiler::golden
