// Sequence options: START, INCREMENT and, for ALTER, RESTART; the value of an option is read
// before its key is judged, so a non-integer value fails first whatever the key.
#include "compiler/stmt_sequences.h"

#include <fmt/format.h>

#include "compiler/names.h"
#include "compiler/stmt_common.h"

namespace zoq_sql::compiler::sequences {

using namespace stmt;  // NOLINT(google-build-using-namespace): the shared readers

SQLResult<std::int64_t> compile_sequence_integer_option(const PgQuery__DefElem& option,
                                                        std::string_view statement) {
  const std::string_view key = text_of(option.defname);
  const PgQuery__Node* arg = option.arg;
  if (!is_empty_node(arg)) {
    std::string_view text;
    switch (arg->node_case) {
      case PG_QUERY__NODE__NODE_INTEGER: return static_cast<std::int64_t>(arg->integer->ival);
      case PG_QUERY__NODE__NODE_FLOAT: text = text_of(arg->float_->fval); break;
      case PG_QUERY__NODE__NODE_STRING: text = text_of(arg->string->sval); break;
      default:
        return mismatch(
            fmt::format("{} option `{}` expects an integer, got {}", statement, key, optional_node_debug(arg)));
    }
    if (auto v = parse_strict_i64(text)) return *v;
    return mismatch(fmt::format("{} option `{}` expects an integer, got `{}`", statement, key, text));
  }
  return mismatch(fmt::format("{} option `{}` expects an integer, got {}", statement, key, optional_node_debug(arg)));
}

SQLResult<ast::CreateSequence> compile_create_sequence(const PgQuery__CreateSeqStmt& node) {
  constexpr std::string_view kStatement = "CREATE SEQUENCE";
  if (node.sequence == nullptr) return internal("CREATE SEQUENCE without name");
  if (auto ok = names::validate_durable_create_relation(*node.sequence, kStatement); !ok) {
    return std::unexpected(std::move(ok.error()));
  }
  if (node.owner_id != 0 || node.for_identity) {
    return unsupported("CREATE SEQUENCE: identity-owned sequences are not supported");
  }
  ast::CreateSequence out;
  out.name = names::range_var_name(*node.sequence);

  std::optional<std::int64_t> start;
  std::int64_t increment = 1;
  for (const PgQuery__Node* item : nodes(node.options, node.n_options)) {
    if (is_empty_node(item) || item->node_case != PG_QUERY__NODE__NODE_DEF_ELEM) {
      return internal("CREATE SEQUENCE contains a malformed option");
    }
    auto value = compile_sequence_integer_option(*item->def_elem, kStatement);
    if (!value) return std::unexpected(std::move(value.error()));
    const std::string key = ascii_lower(text_of(item->def_elem->defname));
    if (key == "increment") {
      increment = *value;
    } else if (key == "start") {
      start = *value;
    } else {
      return unsupported(fmt::format("CREATE SEQUENCE option `{}` is not supported", key));
    }
  }
  out.increment = increment;
  out.start = start.value_or(increment > 0 ? 1 : -1);
  out.if_not_exists = node.if_not_exists;
  return out;
}

SQLResult<ast::AlterSequence> compile_alter_sequence(const PgQuery__AlterSeqStmt& node) {
  constexpr std::string_view kStatement = "ALTER SEQUENCE";
  if (node.for_identity) return unsupported("ALTER SEQUENCE: identity-owned sequences are not supported");
  if (node.sequence == nullptr) return internal("ALTER SEQUENCE without name");
  ast::AlterSequence out;
  out.name = names::range_var_name(*node.sequence);
  out.if_exists = node.missing_ok;

  for (const PgQuery__Node* item : nodes(node.options, node.n_options)) {
    if (is_empty_node(item) || item->node_case != PG_QUERY__NODE__NODE_DEF_ELEM) {
      return internal("ALTER SEQUENCE contains a malformed option");
    }
    const PgQuery__DefElem& option = *item->def_elem;
    const std::string key = ascii_lower(text_of(option.defname));
    if (key == "restart" && is_empty_node(option.arg)) {
      out.restart = ast::SequenceRestart::FromStart{};
      continue;
    }
    auto value = compile_sequence_integer_option(option, kStatement);
    if (!value) return std::unexpected(std::move(value.error()));
    if (key == "start") {
      out.start = *value;
    } else if (key == "restart") {
      out.restart = ast::SequenceRestart::With{*value};
    } else if (key == "increment") {
      out.increment = *value;
    } else {
      return unsupported(fmt::format("ALTER SEQUENCE option `{}` is not supported", key));
    }
  }
  return out;
}

}  // namespace zoq_sql::compiler::sequences
