// JSON writer appending straight into a caller's growable buffer, compact (no whitespace at all,
// the stored form) or pretty (two-space indentation). Separators are placed automatically, so
// a caller only says what comes next. Writing never fails.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zoq_core::json {

// A string as a JSON string literal: `"` and `\` escaped, \b \t \n \f \r short forms, other
// controls as \u00xx (lower-case hex), every other byte (U+007F and non-ASCII included) as is.
void append_string(std::string& out, std::string_view s);

// A float in the stored layout: shortest round-trip digits; plain notation with ".0" when
// integral for decimal exponents -5..15 (1.0, 0.00001, 1000000000000000.0), otherwise one digit
// before the point and a signed exponent (1e+16, 1.5e-7). NaN and infinities become null.
void append_f64(std::string& out, double v);

// The same digits with an unsigned-positive exponent (1e16); the wording of error messages.
void append_f64_message(std::string& out, double v);

class Writer {
 public:
  enum class Style { Compact, Pretty };

  explicit Writer(std::string& out, Style style = Style::Compact) : out_(out), pretty_(style == Style::Pretty) {}

  void null() { prefix(); out_ += "null"; done(); }
  void boolean(bool v) { prefix(); out_ += v ? "true" : "false"; done(); }
  void u64(std::uint64_t v);
  void i64(std::int64_t v);
  void f64(double v) { prefix(); append_f64(out_, v); done(); }
  void string(std::string_view v) { prefix(); append_string(out_, v); done(); }
  // Inserts already-formed JSON text as one value.
  void raw(std::string_view json) { prefix(); out_ += json; done(); }

  void begin_array() { open('['); }
  void end_array() { close(']'); }
  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  // The key of the next object member; the member's value follows with one of the calls above.
  void key(std::string_view k);

  std::string& buffer() { return out_; }
  bool pretty() const { return pretty_; }

 private:
  void prefix() {
    if (after_key_) {
      after_key_ = false;
      return;
    }
    if (need_comma_) out_ += ',';
    if (pretty_ && depth_ > 0) newline();
  }
  void done() { need_comma_ = true; }
  void open(char c) {
    prefix();
    out_ += c;
    ++depth_;
    need_comma_ = false;
  }
  void close(char c) {
    --depth_;
    // need_comma_ is false only when nothing was written since the opening bracket.
    if (pretty_ && need_comma_) newline();
    out_ += c;
    need_comma_ = true;
  }
  void newline() {
    out_ += '\n';
    out_.append(static_cast<std::size_t>(depth_) * 2, ' ');
  }

  std::string& out_;
  bool pretty_;
  bool need_comma_ = false;
  bool after_key_ = false;
  int depth_ = 0;
};

}  // namespace zoq_core::json
