// Debug text of floats: shortest round-trip digits, laid out in decimal or exponent form.
#include <charconv>
#include <cmath>
#include <string>

#include "zoq-core/debug_text.h"

namespace zoq_core::debug_text {
namespace {

template <class F>
void append_float_impl(std::string& out, F v) {
  if (std::isnan(v)) {
    out.append("NaN");
    return;
  }
  if (std::isinf(v)) {
    out.append(v < 0 ? "-inf" : "inf");
    return;
  }
  // The shortest digits that read back as v, as d.ddde±xx; re-laid out below.
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));

  std::size_t i = 0;
  const bool negative = sci[0] == '-';
  if (negative) ++i;
  const std::size_t e_pos = sci.find('e');
  char digits[32];
  std::size_t n = 0;
  for (; i < e_pos; ++i) {
    if (sci[i] != '.') digits[n++] = sci[i];
  }
  int exponent = 0;
  std::from_chars(sci.data() + e_pos + (sci[e_pos + 1] == '+' ? 2 : 1), sci.data() + sci.size(),
                  exponent);

  if (negative) out.push_back('-');
  const F magnitude = std::fabs(v);
  if (magnitude >= F(1e16) || (magnitude < F(1e-4) && magnitude != F(0))) {
    out.push_back(digits[0]);
    if (n > 1) {
      out.push_back('.');
      out.append(digits + 1, n - 1);
    }
    out.push_back('e');
    char ebuf[8];
    const auto er = std::to_chars(ebuf, ebuf + sizeof ebuf, exponent);
    out.append(ebuf, er.ptr);
    return;
  }
  // Plain decimal: the digits are d.ddd × 10^exponent.
  if (exponent < 0) {
    out.append("0.");
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out.append(digits, n);
    return;
  }
  const auto int_len = static_cast<std::size_t>(exponent) + 1;
  if (n <= int_len) {
    out.append(digits, n);
    out.append(int_len - n, '0');
    out.append(".0");
  } else {
    out.append(digits, int_len);
    out.push_back('.');
    out.append(digits + int_len, n - int_len);
  }
}

}  // namespace

void append_float(std::string& out, double v) { append_float_impl(out, v); }
void append_float(std::string& out, float v) { append_float_impl(out, v); }

}  // namespace zoq_core::debug_text
