// md5, encode and decode: the math family's byte-encoding functions.
#include <string>

#include <fmt/format.h>

#include "expr/encoding/encoding.h"
#include "expr/scalar_math/math_internal.h"
#include "zoq-core/debug_text.h"
#include "zoq-core/utf8.h"
#include "zoq-sql/expr/conversion.h"
#include "zoq-sql/expr/families.h"

namespace zoq_sql::expr::scalar_math {

namespace conv = zoq_sql::expr::conversion;
namespace enc = zoq_sql::expr::encoding;
using zoq_core::types::value::ValueKind;

namespace {

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

SQLError unknown_encoding(std::string_view format) {
  std::string quoted;
  zoq_core::debug_text::append_quoted(quoted, format);
  return SQLError::type_mismatch("unknown encoding " + quoted);
}

std::string escape_encode(std::span<const std::uint8_t> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  char32_t c = 0;
  while (zoq_core::utf8::next(text, pos, c)) {
    switch (c) {
      case U'\t':
        out += "\\t";
        break;
      case U'\r':
        out += "\\r";
        break;
      case U'\n':
        out += "\\n";
        break;
      case U'\'':
      case U'"':
      case U'\\':
        out += '\\';
        out += static_cast<char>(c);
        break;
      default:
        if (c >= 0x20 && c <= 0x7E) {
          out += static_cast<char>(c);
        } else {
          out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
        }
    }
  }
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

SQLResult<Value> hex_decode(std::string_view text) {
  std::string digits;
  digits.reserve(text.size());
  std::size_t pos = 0;
  char32_t c = 0;
  while (true) {
    const std::size_t at = pos;
    if (!zoq_core::utf8::next(text, pos, c)) break;
    if (!conv::is_unicode_whitespace(c)) digits.append(text, at, pos - at);
  }
  if (digits.size() % 2 != 0) return std::unexpected(SQLError::type_mismatch("invalid hexadecimal data: odd number of digits"));
  Value::Bytes out;
  out.reserve(digits.size() / 2);
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    const int hi = hex_value(digits[i]);
    const int lo = hex_value(digits[i + 1]);
    if (hi < 0 || lo < 0) return std::unexpected(SQLError::type_mismatch("invalid hexadecimal digit"));
    out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
  }
  return Value::bytes(std::move(out));
}

SQLResult<Value> encode(std::span<const Value> args) {
  if (args.size() != 2) return std::unexpected(wrong_arg_count("encode", "2"));
  std::string text_bytes;
  std::span<const std::uint8_t> data;
  if (const auto* b = args[0].get_if<ValueKind::Bytes>()) {
    data = *b;
  } else {
    text_bytes = conv::value_to_string(args[0]);
    data = bytes_of(text_bytes);
  }
  const std::string format = conv::value_to_string(args[1]);
  if (format == "base64") return Value::str(enc::base64_encode(data));
  if (format == "hex") return Value::str(enc::hex_encode(data));
  if (format == "escape") return Value::str(escape_encode(data));
  return std::unexpected(unknown_encoding(format));
}

SQLResult<Value> decode(std::span<const Value> args) {
  if (args.size() != 2) return std::unexpected(wrong_arg_count("decode", "2"));
  const std::string text = conv::value_to_string(args[0]);
  const std::string format = conv::value_to_string(args[1]);
  if (format == "hex") return hex_decode(text);
  if (format == "base64") {
    auto bytes = enc::base64_decode(text);
    if (!bytes) return std::unexpected(SQLError::type_mismatch("base64 decode: " + bytes.error().to_string()));
    return Value::bytes(std::move(*bytes));
  }
  if (format == "escape") {
    const auto view = bytes_of(text);
    return Value::bytes(Value::Bytes(view.begin(), view.end()));
  }
  return std::unexpected(unknown_encoding(format));
}

}  // namespace

SQLResult<Value> eval_encoding(std::string_view name, std::span<const Value> args) {
  if (name == "md5") {
    if (args.size() != 1) return std::unexpected(wrong_arg_count("md5", "1"));
    const std::string text = conv::value_to_string(args[0]);
    return Value::str(enc::md5_hex(bytes_of(text)));
  }
  if (name == "encode") return encode(args);
  return decode(args);
}

}  // namespace zoq_sql::expr::scalar_math
