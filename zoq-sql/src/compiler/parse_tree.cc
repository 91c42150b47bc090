#include "compiler/parse_tree.h"

#include "zoq-core/utf8.h"

#include <pg_query.h>

#include <fmt/format.h>

namespace zoq_sql::compiler::parse {

using error::SQLError;
using error::SQLResult;

namespace {

// libpg_query reads C strings: a NUL inside the text would silently cut the statement short,
// so such text is refused before it reaches the parser.
SQLResult<std::string> c_text(std::string_view text) {
  if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
    return std::unexpected(SQLError::parse(
        fmt::format("Invalid statement format: the text holds a NUL byte at offset {}", nul)));
  }
  return std::string(text);
}

SQLError parser_error(const PgQueryError& e) {
  // The cursor position is deliberately dropped: callers see the parser's message only.
  return SQLError::parse(fmt::format("Invalid statement: {}", e.message ? e.message : ""));
}

}  // namespace

void ParseTree::Free::operator()(PgQuery__ParseResult* r) const noexcept {
  pg_query__parse_result__free_unpacked(r, nullptr);
}

void ParseTree::release_statement(std::size_t index) noexcept {
  if (!result_ || index >= result_->n_stmts) return;
  PgQuery__RawStmt* raw = result_->stmts[index];
  if (raw == nullptr || raw->stmt == nullptr) return;
  protobuf_c_message_free_unpacked(&raw->stmt->base, nullptr);
  raw->stmt = nullptr;
}

SQLResult<ParseTree> parse_sql(std::string_view sql) {
  auto text = c_text(sql);
  if (!text) return std::unexpected(std::move(text.error()));
  // The parser passes any bytes through into names and strings; a tree holding text that is
  // not UTF-8 could be stored (a view, a routine body) but never read back, so such text is
  // refused here as PostgreSQL refuses it for a UTF8 database.
  if (!zoq_core::utf8::valid(sql)) {
    return std::unexpected(SQLError::parse("Invalid statement: invalid byte sequence for encoding \"UTF8\""));
  }

  PgQueryProtobufParseResult parsed = pg_query_parse_protobuf(text->c_str());
  // The protobuf bytes are copied by the unpacking below, so libpg_query's result is freed on
  // every path out of this function.
  struct Release {
    PgQueryProtobufParseResult& r;
    ~Release() { pg_query_free_protobuf_parse_result(r); }
  } release{parsed};

  if (parsed.error) return std::unexpected(parser_error(*parsed.error));
  if (parsed.parse_tree.data == nullptr && parsed.parse_tree.len != 0) {
    return std::unexpected(SQLError::parse("Invalid pointer"));
  }
  PgQuery__ParseResult* unpacked = pg_query__parse_result__unpack(
      nullptr, parsed.parse_tree.len,
      reinterpret_cast<const std::uint8_t*>(parsed.parse_tree.data));
  if (unpacked == nullptr) {
    return std::unexpected(
        SQLError::parse("Error decoding result: the parse tree is not a valid protobuf message"));
  }
  return ParseTree(unpacked);
}

SQLResult<std::string> parse_plpgsql_json(std::string_view create_function_text) {
  auto text = c_text(create_function_text);
  if (!text) return std::unexpected(std::move(text.error()));

  PgQueryPlpgsqlParseResult parsed = pg_query_parse_plpgsql(text->c_str());
  struct Release {
    PgQueryPlpgsqlParseResult& r;
    ~Release() { pg_query_free_plpgsql_parse_result(r); }
  } release{parsed};

  if (parsed.error) return std::unexpected(parser_error(*parsed.error));
  if (parsed.plpgsql_funcs == nullptr) return std::unexpected(SQLError::parse("Invalid pointer"));
  return std::string(parsed.plpgsql_funcs);
}

}  // namespace zoq_sql::compiler::parse
