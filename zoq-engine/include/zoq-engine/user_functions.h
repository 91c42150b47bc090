// The rules of the routine registry that need no engine: canonical type names, signatures,
// return shapes, labels and the wrong-kind error.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "zoq-sql/ast/routine_definitions.h"
#include "zoq-sql/error.h"

namespace zoq_engine::engine_user_functions {

// "INTEGER" -> "int4", "character varying(20)" -> "varchar", "pg_catalog.int4[]" -> "int4[]".
std::string canonical_routine_type_name(std::string_view type_name);
std::vector<std::string> routine_signature_types(const zoq_sql::ast::CreateFunction& def);
// True when the output parameters and the return clause of the two definitions match.
bool same_return_shape(const zoq_sql::ast::CreateFunction& existing, const zoq_sql::ast::CreateFunction& replacement);
zoq_sql::error::SQLResult<std::string> routine_local_name(std::string_view name);
std::string routine_signature_label(std::string_view name, const std::vector<std::string>& types);
zoq_sql::error::SQLError wrong_routine_kind_error(std::string_view name, const std::vector<std::string>& types,
                                                  bool is_procedure, std::string_view expected_kind);
// The checks of the body that need no compiler: a known language, no SQL-standard body for
// PL/pgSQL.
zoq_sql::error::SQLResult<void> check_function_language(const zoq_sql::ast::CreateFunction& def);

}  // namespace zoq_engine::engine_user_functions
