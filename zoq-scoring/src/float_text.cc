#include "float_text.h"

#include "zoq-core/float_text.h"

#include <charconv>
#include <cmath>
#include <string_view>
#include <system_error>

namespace zoq_scoring::detail {

std::string float_text(double v) { return zoq_core::float_text::plain_decimal(v); }

double stable_sigmoid(double z) {
  if (z >= 0) return 1.0 / (1.0 + std::exp(-z));
  const double ez = std::exp(z);
  return ez / (1.0 + ez);
}

}  // namespace zoq_scoring::detail
