// The argument errors every family reports in the same words.
#include <fmt/format.h>

#include "zoq-sql/expr/families.h"

namespace zoq_sql::expr {

SQLError wrong_arg_count(std::string_view function, std::string_view accepted) {
  return SQLError::type_mismatch(fmt::format("{} takes {} {}", function, accepted, accepted == "1" ? "arg" : "args"));
}

SQLError missing_arg(std::size_t index) { return SQLError::type_mismatch(fmt::format("missing arg #{}", index)); }

SQLResult<const Value*> arg_at(std::span<const Value> args, std::size_t index) {
  if (index >= args.size()) return std::unexpected(missing_arg(index));
  return &args[index];
}

}  // namespace zoq_sql::expr
