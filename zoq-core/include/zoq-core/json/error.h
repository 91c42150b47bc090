// The one error type of the JSON module: a message and the line and column at which reading
// stopped. Syntax faults get their position where they are found; data faults (missing field,
// invalid type, ...) are created without one and receive the reader's position when they pass
// back through the reading step that was under way, so that every reading error of a text shows
// " at line L column C". Errors of a reading from buffered content have no position.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "zoq-core/error.h"

namespace zoq_core::json {

enum class JsonErrorKind {
  Syntax,  // the text is not well-formed JSON (or breaks the nesting budget)
  Eof,     // the text ends in the middle of a value
  Data,    // well-formed JSON that does not have the shape of the type being read
};

// The faults of the JSON text itself; each has one fixed message.
enum class SyntaxCode {
  EofWhileParsingList,
  EofWhileParsingObject,
  EofWhileParsingString,
  EofWhileParsingValue,
  ExpectedColon,
  ExpectedListCommaOrEnd,
  ExpectedObjectCommaOrEnd,
  ExpectedSomeIdent,
  ExpectedSomeValue,
  InvalidEscape,
  InvalidNumber,
  NumberOutOfRange,
  InvalidUnicodeCodePoint,
  ControlCharacterWhileParsingString,
  KeyMustBeAString,
  LoneLeadingSurrogateInHexEscape,
  TrailingComma,
  TrailingCharacters,
  UnexpectedEndOfHexEscape,
  RecursionLimitExceeded,
};

std::string_view syntax_message(SyntaxCode code);

struct JsonError : error::Error<JsonErrorKind> {
  // 1-based line; 0 when the error has no position (yet).
  std::uint32_t line = 0;
  // Bytes consumed on the line when the fault was found.
  std::uint32_t column = 0;

  JsonError() = default;
  JsonError(JsonErrorKind k, std::string msg) : Error(k, std::move(msg)) {}

  bool has_position() const { return line != 0; }
  // "<message> at line L column C", or the bare message without a position.
  std::string display() const;
};

using JsonStatus = std::expected<void, JsonError>;
template <class T>
using JsonResult = std::expected<T, JsonError>;

// Description of a value met where another was expected, in the wording of the messages:
// null, boolean `true`, integer `5`, floating point `1.5`, string "t", unit variant, sequence, map.
struct Unexpected {
  enum class Kind { Null, Bool, Unsigned, Signed, Float, Str, UnitVariant, Seq, Map, Unit, Other };
  Kind kind = Kind::Other;
  bool b = false;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;
  std::string_view text;  // the string value, or the free text of Kind::Other

  static Unexpected null() { return {Kind::Null}; }
  static Unexpected boolean(bool v) { Unexpected e{Kind::Bool}; e.b = v; return e; }
  static Unexpected unsigned_int(std::uint64_t v) { Unexpected e{Kind::Unsigned}; e.u = v; return e; }
  static Unexpected signed_int(std::int64_t v) { Unexpected e{Kind::Signed}; e.i = v; return e; }
  static Unexpected floating(double v) { Unexpected e{Kind::Float}; e.f = v; return e; }
  static Unexpected str(std::string_view v) { Unexpected e{Kind::Str}; e.text = v; return e; }
  static Unexpected unit_variant() { return {Kind::UnitVariant}; }
  static Unexpected seq() { return {Kind::Seq}; }
  static Unexpected map() { return {Kind::Map}; }
  static Unexpected unit() { return {Kind::Unit}; }
  static Unexpected other(std::string_view what) { Unexpected e{Kind::Other}; e.text = what; return e; }

  std::string to_string() const;
};

// Positionless errors; the reader attaches its position (see the header comment).
JsonError syntax_error(SyntaxCode code);
JsonError custom_error(std::string message);
JsonError invalid_type(const Unexpected& found, std::string_view expected);
JsonError invalid_value(const Unexpected& found, std::string_view expected);
JsonError invalid_length(std::size_t len, std::string_view expected);
JsonError missing_field(std::string_view key);
JsonError duplicate_field(std::string_view key);
JsonError unknown_variant(std::string_view name, std::span<const std::string_view> expected);
JsonError unknown_field(std::string_view name, std::span<const std::string_view> expected);

// "`A`", "`A` or `B`", "one of `A`, `B`, `C`".
std::string one_of(std::span<const std::string_view> names);

// The length text of a record: "<expecting> with N elements" ("with 1 element" for one).
std::string length_text(std::string_view expecting, std::size_t fields);

// The shortest digits that read back to `v`, in the layout messages use for a float: plain for
// decimal exponents -5..15 with ".0" when integral, otherwise d.ddde<exp> (no plus sign).
std::string describe_float(double v);

}  // namespace zoq_core::json
