#include "zoq-core/json/error.h"

#include <fmt/format.h>

#include "zoq-core/json/writer.h"

namespace zoq_core::json {

std::string_view syntax_message(SyntaxCode code) {
  switch (code) {
    case SyntaxCode::EofWhileParsingList: return "EOF while parsing a list";
    case SyntaxCode::EofWhileParsingObject: return "EOF while parsing an object";
    case SyntaxCode::EofWhileParsingString: return "EOF while parsing a string";
    case SyntaxCode::EofWhileParsingValue: return "EOF while parsing a value";
    case SyntaxCode::ExpectedColon: return "expected `:`";
    case SyntaxCode::ExpectedListCommaOrEnd: return "expected `,` or `]`";
    case SyntaxCode::ExpectedObjectCommaOrEnd: return "expected `,` or `}`";
    case SyntaxCode::ExpectedSomeIdent: return "expected ident";
    case SyntaxCode::ExpectedSomeValue: return "expected value";
    case SyntaxCode::InvalidEscape: return "invalid escape";
    case SyntaxCode::InvalidNumber: return "invalid number";
    case SyntaxCode::NumberOutOfRange: return "number out of range";
    case SyntaxCode::InvalidUnicodeCodePoint: return "invalid unicode code point";
    case SyntaxCode::ControlCharacterWhileParsingString:
      return "control character (\\u0000-\\u001F) found while parsing a string";
    case SyntaxCode::KeyMustBeAString: return "key must be a string";
    case SyntaxCode::LoneLeadingSurrogateInHexEscape: return "lone leading surrogate in hex escape";
    case SyntaxCode::TrailingComma: return "trailing comma";
    case SyntaxCode::TrailingCharacters: return "trailing characters";
    case SyntaxCode::UnexpectedEndOfHexEscape: return "unexpected end of hex escape";
    case SyntaxCode::RecursionLimitExceeded: return "recursion limit exceeded";
  }
  return "invalid JSON";
}

std::string JsonError::display() const {
  if (!has_position()) return message;
  return fmt::format("{} at line {} column {}", message, line, column);
}

namespace {

// A string quoted the way the messages show it: backslash escapes for quote, backslash, tab,
// carriage return, line feed and NUL; other control characters as \u{hex}.
void append_debug_string(std::string& out, std::string_view s) {
  out += '"';
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case 0: out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

JsonError data_error(std::string message) { return JsonError(JsonErrorKind::Data, std::move(message)); }

}  // namespace

std::string Unexpected::to_string() const {
  std::string out;
  switch (kind) {
    case Kind::Null: return "null";
    case Kind::Bool: return b ? "boolean `true`" : "boolean `false`";
    case Kind::Unsigned: return fmt::format("integer `{}`", u);
    case Kind::Signed: return fmt::format("integer `{}`", i);
    case Kind::Float:
      out = "floating point `";
      append_f64_message(out, f);
      out += '`';
      return out;
    case Kind::Str:
      out = "string ";
      append_debug_string(out, text);
      return out;
    case Kind::UnitVariant: return "unit variant";
    case Kind::Seq: return "sequence";
    case Kind::Map: return "map";
    case Kind::Unit: return "unit value";
    case Kind::Other: return std::string(text);
  }
  return out;
}

JsonError syntax_error(SyntaxCode code) {
  const bool eof = code == SyntaxCode::EofWhileParsingList || code == SyntaxCode::EofWhileParsingObject ||
                   code == SyntaxCode::EofWhileParsingString || code == SyntaxCode::EofWhileParsingValue;
  return JsonError(eof ? JsonErrorKind::Eof : JsonErrorKind::Syntax, std::string(syntax_message(code)));
}

JsonError custom_error(std::string message) { return data_error(std::move(message)); }

JsonError invalid_type(const Unexpected& found, std::string_view expected) {
  return data_error(fmt::format("invalid type: {}, expected {}", found.to_string(), expected));
}

JsonError invalid_value(const Unexpected& found, std::string_view expected) {
  return data_error(fmt::format("invalid value: {}, expected {}", found.to_string(), expected));
}

JsonError invalid_length(std::size_t len, std::string_view expected) {
  return data_error(fmt::format("invalid length {}, expected {}", len, expected));
}

JsonError missing_field(std::string_view key) { return data_error(fmt::format("missing field `{}`", key)); }

JsonError duplicate_field(std::string_view key) { return data_error(fmt::format("duplicate field `{}`", key)); }

std::string one_of(std::span<const std::string_view> names) {
  switch (names.size()) {
    case 0: return {};
    case 1: return fmt::format("`{}`", names[0]);
    case 2: return fmt::format("`{}` or `{}`", names[0], names[1]);
    default: {
      std::string out = "one of ";
      for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) out += ", ";
        out += '`';
        out += names[i];
        out += '`';
      }
      return out;
    }
  }
}

JsonError unknown_variant(std::string_view name, std::span<const std::string_view> expected) {
  if (expected.empty()) return data_error(fmt::format("unknown variant `{}`, there are no variants", name));
  return data_error(fmt::format("unknown variant `{}`, expected {}", name, one_of(expected)));
}

JsonError unknown_field(std::string_view name, std::span<const std::string_view> expected) {
  if (expected.empty()) return data_error(fmt::format("unknown field `{}`, there are no fields", name));
  return data_error(fmt::format("unknown field `{}`, expected {}", name, one_of(expected)));
}

std::string length_text(std::string_view expecting, std::size_t fields) {
  return fmt::format("{} with {} element{}", expecting, fields, fields == 1 ? "" : "s");
}

std::string describe_float(double v) {
  std::string out;
  append_f64_message(out, v);
  return out;
}

}  // namespace zoq_core::json
