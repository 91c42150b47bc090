// CREATE SEQUENCE and ALTER SEQUENCE: the engine's sequences have a start and an increment
// and nothing else, so every other option is refused.
#pragma once

#include <cstdint>
#include <string_view>

#include "pg_query.pb-c.h"
#include "zoq-sql/ast/sequences_transactions.h"
#include "zoq-sql/error.h"

namespace zoq_sql::compiler::sequences {

error::SQLResult<ast::CreateSequence> compile_create_sequence(const PgQuery__CreateSeqStmt& node);
error::SQLResult<ast::AlterSequence> compile_alter_sequence(const PgQuery__AlterSeqStmt& node);

// The integer value of one option; `statement` ("CREATE SEQUENCE", "ALTER SEQUENCE") names the
// statement in the error text.
error::SQLResult<std::int64_t> compile_sequence_integer_option(const PgQuery__DefElem& option,
                                                               std::string_view statement);

}  // namespace zoq_sql::compiler::sequences
