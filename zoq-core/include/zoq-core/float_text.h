// Floats as messages print them: the fewest digits that read back to the same value, always
// positional (1, 0.25, 0.0000001, -0, 1000000), with inf, -inf and NaN spelled out, so that a
// message names the offending value exactly.
#pragma once

#include <string>

namespace zoq_core::float_text {

std::string plain_decimal(double value);

}  // namespace zoq_core::float_text
