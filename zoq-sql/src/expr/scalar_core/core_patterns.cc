// LIKE, ILIKE and the regular-expression functions of the core family.
#include <re2/re2.h>

#include <string>

#include "expr/scalar_core/core_internal.h"
#include "expr/scalar_helpers/patterns.h"
#include "expr/scalar_helpers/regex.h"
#include "zoq-sql/expr/conversion.h"

namespace zoq_sql::expr::scalar_core {

namespace conv = zoq_sql::expr::conversion;
namespace helpers = zoq_sql::expr::scalar_helpers;

namespace {

SQLResult<Value> regexp_match(std::span<const Value> args) {
  if (args.size() < 2 || args.size() > 3) return std::unexpected(SQLError::type_mismatch("regexp_match takes 2 or 3 args"));
  const std::string text = conv::value_to_string(args[0]);
  const std::string pattern = conv::value_to_string(args[1]);
  const std::string flags = args.size() == 3 ? conv::value_to_string(args[2]) : std::string();
  auto re = helpers::compile_pg_regex(pattern, flags);
  if (!re) return std::unexpected(std::move(re.error()));
  auto match = helpers::first_match(**re, text);
  if (!match) return Value::null();
  if (match->empty() || !(*match)[0]) return std::unexpected(SQLError::internal("regex capture set omitted its mandatory full match"));
  Value::List groups;
  const std::size_t first = match->size() > 1 ? 1 : 0;
  for (std::size_t i = first; i < match->size(); ++i) {
    const auto& g = (*match)[i];
    groups.push_back(g ? Value::str(std::string(*g)) : Value::null());
  }
  return Value::list(std::move(groups));
}

SQLResult<Value> regexp_replace(std::span<const Value> args) {
  if (args.size() < 3) return std::unexpected(SQLError::type_mismatch("regexp_replace takes 3 or 4 args"));
  const std::string text = conv::value_to_string(args[0]);
  const std::string pattern = conv::value_to_string(args[1]);
  const std::string replacement = conv::value_to_string(args[2]);
  const std::string flags = args.size() > 3 ? conv::value_to_string(args[3]) : std::string();
  auto re = helpers::compile_pg_regex(pattern, flags);
  if (!re) return std::unexpected(std::move(re.error()));
  auto replaced =
      helpers::replace_matches(**re, text, replacement, flags.find('g') != std::string::npos, conv::kMaxResultBytes);
  if (!replaced) return std::unexpected(conv::allocation_error("regexp_replace"));
  return Value::str(std::move(*replaced));
}

}  // namespace

SQLResult<Value> eval_pattern(std::string_view name, std::span<const Value> args) {
  if (name == "like" || name == "ilike") {
    const bool insensitive = name == "ilike";
    if (args.size() != 2) return std::unexpected(SQLError::type_mismatch(insensitive ? "ILIKE takes 2 args" : "LIKE takes 2 args"));
    // SQL NULL logic: a NULL text or pattern matches neither way, so `col LIKE p` and
    // `col NOT LIKE p` both drop a NULL column.
    if (args[0].is_null() || args[1].is_null()) return Value::null();
    return Value::boolean(
        helpers::like_match(conv::value_to_string(args[0]), conv::value_to_string(args[1]), insensitive));
  }
  if (name == "regexp_replace") return regexp_replace(args);
  return regexp_match(args);
}

}  // namespace zoq_sql::expr::scalar_core
