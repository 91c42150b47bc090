// Streaming pull reader over JSON text: one pass, no tree, strings without escapes handed out as
// views into the input. Typed reading (codec.h, describe.h) drives it through the operations
// below, which ContentReader (content.h) offers too, so every typed reader works on text and on
// buffered content alike.
//
// Positions follow the de-facto standard reader that the stored error texts come from: the line
// is 1-based and the column counts the bytes consumed on that line when the fault is found
// (faults seen while peeking at a byte count that byte). Up to 127 arrays and objects may be
// open at once; values skipped with skip() do not count. Strings must be well-formed UTF-8:
// a malformed sequence is refused with "invalid unicode code point", its first byte counted in
// the column.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "zoq-core/json/error.h"

namespace zoq_core::json {

// A number literal, classified: U64 for a non-negative integer that fits, I64 for a negative
// one that fits, F64 for everything else (fraction, exponent, -0, too many digits).
struct Number {
  enum class Kind : std::uint8_t { U64, I64, F64 };
  Kind kind = Kind::U64;
  union {
    std::uint64_t u;
    std::int64_t i;
    double f;
  };
  Number() : u(0) {}
  static Number from_u64(std::uint64_t v) { Number n; n.kind = Kind::U64; n.u = v; return n; }
  static Number from_i64(std::int64_t v) { Number n; n.kind = Kind::I64; n.i = v; return n; }
  static Number from_f64(double v) { Number n; n.kind = Kind::F64; n.f = v; return n; }
  Unexpected unexpected() const {
    switch (kind) {
      case Kind::U64: return Unexpected::unsigned_int(u);
      case Kind::I64: return Unexpected::signed_int(i);
      case Kind::F64: break;
    }
    return Unexpected::floating(f);
  }
};

// What the next value is, judged from its first byte.
enum class Peek : std::uint8_t { Null, True, False, Number, String, Array, Object, End, Other };

inline constexpr int kNestingBudget = 128;

class Reader {
 public:
  explicit Reader(std::string_view text)
      : p_(reinterpret_cast<const unsigned char*>(text.data())), n_(text.size()) {}
  explicit Reader(std::span<const std::uint8_t> bytes) : p_(bytes.data()), n_(bytes.size()) {}

  struct Seq {
    bool first = true;
  };
  struct Map {
    bool first = true;
  };
  struct Variant {
    std::string_view name;  // valid until the next read
    bool object_form = false;
  };

  // Skips whitespace and tells what comes next; consumes nothing else.
  Peek peek_kind();

  // Scalars. `expected` names what the caller wanted, for the invalid-type message.
  JsonResult<bool> read_bool();
  JsonResult<Number> read_number(std::string_view expected);
  // The view is valid until the next read.
  JsonResult<std::string_view> read_str(std::string_view expected);
  JsonStatus read_unit(std::string_view expected);
  // For optional values: consumes a null and answers true, or leaves anything else in place.
  JsonResult<bool> read_null_if_present();

  // Arrays: begin_seq, then seq_next before each element (false at the closing bracket), then
  // seq_end. When reading an element fails, seq_abort finishes the array as far as it can and
  // gives the error its position.
  JsonResult<Seq> begin_seq(std::string_view expected);
  JsonResult<bool> seq_next(Seq& seq);
  JsonStatus seq_end(Seq& seq);
  JsonError seq_abort(Seq& seq, JsonError err);

  // Objects: map_next_key (nullopt at the closing brace; the view is valid until the next read),
  // map_colon, then the member's value (or skip()), then map_end / map_abort as for arrays.
  JsonResult<Map> begin_map(std::string_view expected);
  JsonResult<std::optional<std::string_view>> map_next_key(Map& map);
  JsonStatus map_colon();
  JsonStatus map_end(Map& map);
  JsonError map_abort(Map& map, JsonError err);

  // Externally tagged enumerations: a string, or an object with one key (then map_colon, the
  // variant's value and enum_end). Any other value is "expected value".
  JsonResult<Variant> begin_enum();
  JsonStatus enum_end(Variant& variant);

  // Skips one value of any shape and depth without counting nesting.
  JsonStatus skip();
  // After the top-level value: only whitespace may follow.
  JsonStatus finish();

  // The invalid-type error for the value at hand (which is consumed when it is a scalar).
  JsonError invalid_type_here(std::string_view expected);
  // Gives a positionless error the current position.
  JsonError fix(JsonError err) const;

  std::size_t offset() const { return i_; }

 private:
  int skip_ws() {
    while (i_ < n_) {
      const unsigned char c = p_[i_];
      if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
        ++i_;
      } else {
        return c;
      }
    }
    return -1;
  }
  JsonError error_at(std::size_t index, SyntaxCode code) const;
  JsonError error_here(SyntaxCode code) const { return error_at(i_, code); }
  JsonError peek_error(SyntaxCode code) const { return error_at(i_ + 1 < n_ ? i_ + 1 : n_, code); }

  JsonStatus parse_ident(std::string_view rest);
  JsonResult<Number> parse_number(bool positive, std::size_t start);
  JsonResult<std::string_view> parse_str();
  JsonStatus ignore_str();
  JsonStatus parse_escape();
  JsonResult<std::uint16_t> decode_hex_escape();
  bool utf8_sequence(std::size_t& len) const;
  JsonStatus ignore_number();
  JsonStatus end_seq();
  JsonStatus end_map();
  JsonStatus enter();

  const unsigned char* p_;
  std::size_t n_;
  std::size_t i_ = 0;
  int remaining_depth_ = kNestingBudget;
  std::string scratch_;
  std::string frames_;  // the open containers of skip()
};

}  // namespace zoq_core::json
