// The compilers recurse once per nesting level of the statement. Like PostgreSQL's own stack
// depth check, each recursive entry asks whether the thread's stack is nearly used up, and the
// statement is refused then instead of overflowing the stack.
#pragma once

#include "zoq-sql/error.h"

namespace zoq_sql::compiler {

// Empty while enough stack remains; otherwise the refusal to return.
error::SQLResult<void> check_stack_depth();

}  // namespace zoq_sql::compiler
