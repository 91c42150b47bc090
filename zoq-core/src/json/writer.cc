#include "zoq-core/json/writer.h"

#include <charconv>
#include <cmath>

namespace zoq_core::json {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// 0: copy as is; otherwise the character after the backslash ('u' for the \u00xx form).
constexpr auto kEscape = [] {
  struct Table {
    char v[256];
  } t{};
  for (int c = 0; c < 0x20; ++c) t.v[c] = 'u';
  t.v['\b'] = 'b';
  t.v['\t'] = 't';
  t.v['\n'] = 'n';
  t.v['\f'] = 'f';
  t.v['\r'] = 'r';
  t.v['"'] = '"';
  t.v['\\'] = '\\';
  return t;
}();

void append_float(std::string& out, double v, bool plus_exponent) {
  char buf[40];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view text(buf, static_cast<std::size_t>(res.ptr - buf));
  // text: [-]d[.ddd]e(+|-)xx
  bool negative = false;
  if (text.front() == '-') {
    negative = true;
    text.remove_prefix(1);
  }
  const auto epos = text.find('e');
  char digits[24];
  std::size_t n = 0;
  for (std::size_t i = 0; i < epos; ++i)
    if (text[i] != '.') digits[n++] = text[i];
  int exp = 0;
  std::string_view exp_text = text.substr(epos + 1);
  const bool exp_negative = exp_text.front() == '-';
  if (exp_text.front() == '+' || exp_text.front() == '-') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exp);
  if (exp_negative) exp = -exp;

  if (negative) out += '-';
  if (exp >= -5 && exp <= 15) {
    if (exp >= 0) {
      const auto int_digits = static_cast<std::size_t>(exp) + 1;
      if (n <= int_digits) {
        out.append(digits, n);
        out.append(int_digits - n, '0');
        out += ".0";
      } else {
        out.append(digits, int_digits);
        out += '.';
        out.append(digits + int_digits, n - int_digits);
      }
    } else {
      out += "0.";
      out.append(static_cast<std::size_t>(-exp - 1), '0');
      out.append(digits, n);
    }
    return;
  }
  out += digits[0];
  if (n > 1) {
    out += '.';
    out.append(digits + 1, n - 1);
  }
  out += 'e';
  if (exp < 0) {
    out += '-';
  } else if (plus_exponent) {
    out += '+';
  }
  char ebuf[8];
  auto eres = std::to_chars(ebuf, ebuf + sizeof ebuf, exp < 0 ? -exp : exp);
  out.append(ebuf, eres.ptr);
}

}  // namespace

void append_string(std::string& out, std::string_view s) {
  out += '"';
  const char* p = s.data();
  const char* end = p + s.size();
  const char* run = p;
  for (; p != end; ++p) {
    const char e = kEscape.v[static_cast<unsigned char>(*p)];
    if (e == 0) continue;
    out.append(run, p);
    out += '\\';
    out += e;
    if (e == 'u') {
      const auto c = static_cast<unsigned char>(*p);
      out += "00";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
    run = p + 1;
  }
  out.append(run, end);
  out += '"';
}

void append_f64(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  append_float(out, v, true);
}

void append_f64_message(std::string& out, double v) {
  if (std::isnan(v)) {
    out += "NaN";
  } else if (std::isinf(v)) {
    out += v < 0 ? "-inf" : "inf";
  } else {
    append_float(out, v, false);
  }
}

void Writer::u64(std::uint64_t v) {
  prefix();
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, res.ptr);
  done();
}

void Writer::i64(std::int64_t v) {
  prefix();
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, res.ptr);
  done();
}

void Writer::key(std::string_view k) {
  prefix();
  append_string(out_, k);
  out_ += pretty_ ? ": " : ":";
  after_key_ = true;
  need_comma_ = false;
}

}  // namespace zoq_core::json
