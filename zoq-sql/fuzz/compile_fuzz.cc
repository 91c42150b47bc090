// Fuzz target over the SQL compiler: any bytes as SQL text, and as the body of a PL/pgSQL
// block. A parse either fails with a Parse error or gives a tree that can be walked,
// rendered and released; compiling the same text fails with a Parse error exactly when the
// parse did, and what it compiles reads back from its stored JSON unchanged. A PL/pgSQL body
// is lowered into the function model, which compiles its embedded statements and expressions.
// Nothing may crash, leak or read out of bounds.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "compiler/deep_stack.h"
#include "compiler/node_debug.h"
#include "compiler/parse_tree.h"
#include "zoq-sql/ast/statement.h"
#include "zoq-sql/compiler/dispatch.h"
#include "zoq-sql/plpgsql/parsing.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

void fuzz_compile(std::string_view text, bool parsed) {
  auto compiled = zoq_sql::compiler::dispatch::compile(text);
  if (!compiled) {
    check((compiled.error().kind() == zoq_sql::error::SQLErrorKind::Parse) == !parsed);
    return;
  }
  check(parsed);
  for (const auto& stmt : *compiled) {
    auto stored = zoq_sql::ast::to_stored_json(stmt);
    // A tree nested past what the reader accepts is refused by the stored writer instead.
    if (!stored) continue;
    auto back = zoq_core::json::from_json<zoq_sql::ast::Statement>(*stored);
    check(back.has_value());
    check(zoq_core::json::to_json(*back) == *stored);
  }
}

// True when the text parsed.
bool walk_parse_tree(std::string_view text) {
  auto tree = zoq_sql::compiler::parse::parse_sql(text);
  if (!tree) {
    check(tree.error().kind() == zoq_sql::error::SQLErrorKind::Parse);
    return false;
  }
  for (std::size_t i = 0; i < tree->size(); ++i) {
    const PgQuery__RawStmt* raw = tree->statements()[i];
    check(raw != nullptr);
    const std::string debug = zoq_sql::compiler::parse::node_debug(raw->stmt);
    check(!debug.empty());
    tree->release_statement(i);
    check(tree->statements()[i]->stmt == nullptr);
  }
  return true;
}

void fuzz_sql(std::string_view text) {
  bool parsed = false;
  // The parse tree is walked recursively: a deeply nested text gets a stack in proportion to
  // its length, as the compiler gives itself.
  const std::size_t stack = std::max<std::size_t>(std::size_t{16} << 20, text.size() * 2048);
  check(zoq_sql::compiler::dispatch::run_with_stack(stack, [&] {
    parsed = walk_parse_tree(text);
  }));
  fuzz_compile(text, parsed);
}

void fuzz_plpgsql(std::string_view body) {
  std::string text = "CREATE FUNCTION f(a int4) RETURNS int4 AS $__fuzz$";
  text += body;
  text += "$__fuzz$ LANGUAGE plpgsql;";
  auto json = zoq_sql::compiler::parse::parse_plpgsql_json(text);
  if (!json) {
    check(json.error().kind() == zoq_sql::error::SQLErrorKind::Parse);
    return;
  }
  check(!json->empty());
  // Lowering walks the body's JSON and compiles what it embeds; it gets the same stack as a
  // statement text of this length.
  const std::size_t stack = std::max<std::size_t>(std::size_t{16} << 20, body.size() * 2048);
  check(zoq_sql::compiler::dispatch::run_with_stack(stack, [&] {
    auto lowered = zoq_sql::plpgsql::parsing::parse_do_block(body);
    if (!lowered) check(!lowered.error().to_string().empty());
  }));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the entry point so that one corpus serves both.
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1) {
    fuzz_plpgsql(text);
  } else {
    fuzz_sql(text);
  }
  return 0;
}
