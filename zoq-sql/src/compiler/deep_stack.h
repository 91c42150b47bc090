// Runs a piece of work on a thread of its own with a stack of a chosen size. The parser's
// output, its decoding, its release and the compilers all recurse once per nesting level of
// the SQL text, so a long text may need more stack than the calling thread has.
#pragma once

#include <cstddef>
#include <functional>

namespace zoq_sql::compiler::dispatch {

// False when no thread with that stack could be started; `work` then has not run.
bool run_with_stack(std::size_t stack_bytes, const std::function<void()>& work);

}  // namespace zoq_sql::compiler::dispatch
