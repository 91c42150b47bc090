// Bound expressions print its debug text from its declared JSON form.
#pragma once

#include "zoq-core/json/describe_debug.h"

namespace zoq_execution::scalar::detail {
using zoq_core::json::debug_described;
using zoq_core::json::debug_from;
}  // namespace zoq_execution::scalar::detail
