// Lowering of the statement nodes of the PL/pgSQL parser's JSON into PLpgSQLStmt: control flow
// (blocks and handlers, assignment, IF, CASE, loops, EXIT/CONTINUE, RETURN) and the statements
// that move data between the routine and SQL, with their INTO targets. Every shape that is not
// expected is refused; nothing is guessed.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "plpgsql/json_validation.h"
#include "zoq-sql/error.h"
#include "zoq-sql/plpgsql/plpgsql_function.h"

namespace zoq_sql::plpgsql::lowering_statement {

using json_validation::Json;
using Datums = std::span<const PLpgSQLDatum>;

error::SQLResult<PLpgSQLStmt> lower_stmt(const Json& node, Datums datums);

// `node` must be an array of statement nodes.
error::SQLResult<PLpgSQLStmtList> lower_stmt_list(const Json& node, Datums datums);

// The statements under `key` of `object`; an absent key gives none.
error::SQLResult<PLpgSQLStmtList> lower_optional_stmt_list(const Json& object, std::string_view key, Datums datums);

// The inner object of a PLpgSQL_stmt_block node.
error::SQLResult<PLpgSQLBlock> lower_block(const Json& block, Datums datums);

// The variable a FOR loop names inline: the one declared on `lineno` when given, else the last
// variable of that name.
std::optional<DatumNo> find_var_datum(Datums datums, std::string_view name, std::optional<std::int64_t> lineno);

error::SQLResult<IntoTarget> lower_into_target(const Json& node, Datums datums);

}  // namespace zoq_sql::plpgsql::lowering_statement
