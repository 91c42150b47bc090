#include "zoq-core/json/reader.h"

#include <charconv>
#include <cstring>
#include <limits>
#include <system_error>

namespace zoq_core::json {

namespace {

// Bytes a string scan may pass over without a closer look: printable ASCII other than the
// quote and the backslash.
constexpr auto kPlain = [] {
  struct Table {
    bool v[256];
  } t{};
  for (int c = 0x20; c < 0x80; ++c) t.v[c] = c != '"' && c != '\\';
  return t;
}();

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Whether a literal that std::from_chars found out of range is too large (rather than too small)
// for a double: its decimal magnitude, from the first significant digit and the exponent.
bool literal_overflows(std::string_view lit) {
  std::size_t k = 0;
  if (k < lit.size() && lit[k] == '-') ++k;
  std::int64_t magnitude = 0;  // digits before the point, or minus the zeros after it
  bool significant = false;
  bool after_point = false;
  for (; k < lit.size() && lit[k] != 'e' && lit[k] != 'E'; ++k) {
    const char c = lit[k];
    if (c == '.') {
      after_point = true;
    } else if (!after_point) {
      if (significant || c != '0') {
        significant = true;
        ++magnitude;
      }
    } else if (!significant) {
      if (c != '0') {
        significant = true;
      } else {
        --magnitude;
      }
    }
  }
  std::int64_t exp = 0;
  if (k < lit.size()) {
    ++k;
    bool negative = false;
    if (lit[k] == '+' || lit[k] == '-') negative = lit[k++] == '-';
    for (; k < lit.size(); ++k) {
      if (exp < (std::int64_t{1} << 40)) exp = exp * 10 + (lit[k] - '0');
    }
    if (negative) exp = -exp;
  }
  return magnitude + exp > 0;
}

}  // namespace

JsonError Reader::error_at(std::size_t index, SyntaxCode code) const {
  JsonError err = syntax_error(code);
  // Like the reader the texts come from: the line of `index` and the bytes before it on that line.
  std::size_t start_of_line = 0;
  std::uint32_t line = 1;
  for (std::size_t k = 0; k < index; ++k) {
    if (p_[k] == '\n') {
      ++line;
      start_of_line = k + 1;
    }
  }
  err.line = line;
  err.column = static_cast<std::uint32_t>(index - start_of_line);
  return err;
}

JsonError Reader::fix(JsonError err) const {
  if (err.has_position()) return err;
  JsonError positioned = error_at(i_, SyntaxCode::TrailingCharacters);
  err.line = positioned.line;
  err.column = positioned.column;
  return err;
}

Peek Reader::peek_kind() {
  switch (skip_ws()) {
    case -1: return Peek::End;
    case 'n': return Peek::Null;
    case 't': return Peek::True;
    case 'f': return Peek::False;
    case '"': return Peek::String;
    case '[': return Peek::Array;
    case '{': return Peek::Object;
    case '-':
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9': return Peek::Number;
    default: return Peek::Other;
  }
}

JsonStatus Reader::parse_ident(std::string_view rest) {
  for (char expected : rest) {
    if (i_ >= n_) return std::unexpected(error_here(SyntaxCode::EofWhileParsingValue));
    if (p_[i_++] != static_cast<unsigned char>(expected)) {
      return std::unexpected(error_here(SyntaxCode::ExpectedSomeIdent));
    }
  }
  return {};
}

JsonResult<Number> Reader::parse_number(bool positive, std::size_t start) {
  if (i_ >= n_) return std::unexpected(error_here(SyntaxCode::EofWhileParsingValue));
  const unsigned char first = p_[i_++];
  std::uint64_t significand = 0;
  bool too_long = false;
  if (first == '0') {
    if (i_ < n_ && is_digit(p_[i_])) return std::unexpected(peek_error(SyntaxCode::InvalidNumber));
  } else if (first >= '1' && first <= '9') {
    significand = first - '0';
    while (i_ < n_ && is_digit(p_[i_])) {
      const unsigned digit = p_[i_] - '0';
      if (!too_long) {
        if (significand > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
          too_long = true;
        } else {
          significand = significand * 10 + digit;
        }
      }
      ++i_;
    }
  } else {
    return std::unexpected(error_here(SyntaxCode::InvalidNumber));
  }

  bool is_float = too_long;
  if (i_ < n_ && p_[i_] == '.') {
    ++i_;
    const std::size_t digits = i_;
    while (i_ < n_ && is_digit(p_[i_])) ++i_;
    if (i_ == digits) {
      return std::unexpected(peek_error(i_ < n_ ? SyntaxCode::InvalidNumber : SyntaxCode::EofWhileParsingValue));
    }
    is_float = true;
  }
  if (i_ < n_ && (p_[i_] == 'e' || p_[i_] == 'E')) {
    ++i_;
    if (i_ < n_ && (p_[i_] == '+' || p_[i_] == '-')) ++i_;
    if (i_ >= n_) return std::unexpected(error_here(SyntaxCode::EofWhileParsingValue));
    if (!is_digit(p_[i_++])) return std::unexpected(error_here(SyntaxCode::InvalidNumber));
    while (i_ < n_ && is_digit(p_[i_])) ++i_;
    is_float = true;
  }

  if (!is_float) {
    if (positive) return Number::from_u64(significand);
    const auto negated = static_cast<std::int64_t>(0 - significand);
    // -0 and magnitudes beyond i64 become floats.
    if (negated >= 0) return Number::from_f64(-static_cast<double>(significand));
    return Number::from_i64(negated);
  }

  const char* begin = reinterpret_cast<const char*>(p_ + start);
  const char* end = reinterpret_cast<const char*>(p_ + i_);
  double value = 0;
  const auto res = std::from_chars(begin, end, value);
  if (res.ec == std::errc::result_out_of_range) {
    if (literal_overflows(std::string_view(begin, static_cast<std::size_t>(end - begin)))) {
      return std::unexpected(error_here(SyntaxCode::NumberOutOfRange));
    }
    value = positive ? 0.0 : -0.0;
  } else if (res.ec != std::errc() || res.ptr != end) {
    return std::unexpected(error_here(SyntaxCode::InvalidNumber));
  }
  return Number::from_f64(value);
}

JsonStatus Reader::ignore_number() {
  // Same grammar as parse_number, without building the value (and so without a range check).
  if (i_ >= n_) return std::unexpected(error_here(SyntaxCode::InvalidNumber));
  const unsigned char first = p_[i_];
  if (first == '0') {
    ++i_;
    if (i_ < n_ && is_digit(p_[i_])) return std::unexpected(peek_error(SyntaxCode::InvalidNumber));
  } else if (first >= '1' && first <= '9') {
    ++i_;
    while (i_ < n_ && is_digit(p_[i_])) ++i_;
  } else {
    ++i_;
    return std::unexpected(error_here(SyntaxCode::InvalidNumber));
  }
  if (i_ < n_ && p_[i_] == '.') {
    ++i_;
    const std::size_t digits = i_;
    while (i_ < n_ && is_digit(p_[i_])) ++i_;
    if (i_ == digits) return std::unexpected(peek_error(SyntaxCode::InvalidNumber));
  }
  if (i_ < n_ && (p_[i_] == 'e' || p_[i_] == 'E')) {
    ++i_;
    if (i_ < n_ && (p_[i_] == '+' || p_[i_] == '-')) ++i_;
    if (i_ >= n_) return std::unexpected(error_here(SyntaxCode::InvalidNumber));
    if (!is_digit(p_[i_++])) return std::unexpected(error_here(SyntaxCode::InvalidNumber));
    while (i_ < n_ && is_digit(p_[i_])) ++i_;
  }
  return {};
}

bool Reader::utf8_sequence(std::size_t& len) const {
  // A well-formed UTF-8 sequence at i_ (first byte >= 0x80): no overlong forms, no surrogates,
  // nothing past U+10FFFF.
  const unsigned char b0 = p_[i_];
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return false;
  }
  if (n_ - i_ < len) return false;
  const unsigned char b1 = p_[i_ + 1];
  if (b1 < lo || b1 > hi) return false;
  for (std::size_t k = 2; k < len; ++k) {
    if ((p_[i_ + k] & 0xC0) != 0x80) return false;
  }
  return true;
}

JsonResult<std::uint16_t> Reader::decode_hex_escape() {
  if (n_ - i_ < 4) {
    i_ = n_;
    return std::unexpected(error_here(SyntaxCode::EofWhileParsingString));
  }
  int value = 0;
  bool ok = true;
  for (int k = 0; k < 4; ++k) {
    const int h = hex_value(p_[i_ + k]);
    ok = ok && h >= 0;
    value = value * 16 + (h < 0 ? 0 : h);
  }
  i_ += 4;
  if (!ok) return std::unexpected(error_here(SyntaxCode::InvalidEscape));
  return static_cast<std::uint16_t>(value);
}

JsonStatus Reader::parse_escape() {
  if (i_ >= n_) return std::unexpected(error_here(SyntaxCode::EofWhileParsingString));
  switch (p_[i_++]) {
    case '"': scratch_ += '"'; return {};
    case '\\': scratch_ += '\\'; return {};
    case '/': scratch_ += '/'; return {};
    case 'b': scratch_ += '\b'; return {};
    case 'f': scratch_ += '\f'; return {};
    case 'n': scratch_ += '\n'; return {};
    case 'r': scratch_ += '\r'; return {};
    case 't': scratch_ += '\t'; return {};
    case 'u': break;
    default: return std::unexpected(error_here(SyntaxCode::InvalidEscape));
  }
  auto first = decode_hex_escape();
  if (!first) return std::unexpected(first.error());
  const std::uint32_t n1 = *first;
  if (n1 >= 0xDC00 && n1 <= 0xDFFF) {
    return std::unexpected(error_here(SyntaxCode::LoneLeadingSurrogateInHexEscape));
  }
  if (n1 < 0xD800 || n1 > 0xDBFF) {
    append_utf8(scratch_, n1);
    return {};
  }
  // A leading surrogate must be followed at once by an escaped trailing one.
  for (char expected : {'\\', 'u'}) {
    if (i_ >= n_) return std::unexpected(error_here(SyntaxCode::EofWhileParsingString));
    if (p_[i_++] != static_cast<unsigned char>(expected)) {
      return std::unexpected(error_here(SyntaxCode::UnexpectedEndOfHexEscape));
    }
  }
  auto second = decode_hex_escape();
  if (!second) return std::unexpected(second.error());
  const std::uint32_t n2 = *second;
  if (n2 < 0xDC00 || n2 > 0xDFFF) {
    return std::unexpected(error_here(SyntaxCode::LoneLeadingSurrogateInHexEscape));
  }
  append_utf8(scratch_, (((n1 - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000);
  return {};
}

JsonResult<std::string_view> Reader::parse_str() {
  std::size_t start = i_;
  bool copied = false;
  for (;;) {
    while (i_ < n_ && kPlain.v[p_[i_]]) ++i_;
    if (i_ == n_) return std::unexpected(error_here(SyntaxCode::EofWhileParsingString));
    const unsigned char c = p_[i_];
    if (c == '"') {
      const char* run = reinterpret_cast<const char*>(p_ + start);
      const std::size_t run_len = i_ - start;
      ++i_;
      if (!copied) return std::string_view(run, run_len);
      scratch_.append(run, run_len);
      return std::string_view(scratch_);
    }
    if (c == '\\') {
      if (!copied) {
        scratch_.clear();
        copied = true;
      }
      scratch_.append(reinterpret_cast<const char*>(p_ + start), i_ - start);
      ++i_;
      if (auto st = parse_escape(); !st) return std::unexpected(st.error());
      start = i_;
      continue;
    }
    if (c >= 0x80) {
      std::size_t len = 0;
      if (!utf8_sequence(len)) return std::unexpected(error_at(i_ + 1, SyntaxCode::InvalidUnicodeCodePoint));
      i_ += len;
      continue;
    }
    ++i_;
    return std::unexpected(error_here(SyntaxCode::ControlCharacterWhileParsingString));
  }
}

JsonStatus Reader::ignore_str() {
  for (;;) {
    while (i_ < n_ && kPlain.v[p_[i_]]) ++i_;
    if (i_ == n_) return std::unexpected(error_here(SyntaxCode::EofWhileParsingString));
    const unsigned char c = p_[i_];
    if (c == '"') {
      ++i_;
      return {};
    }
    if (c == '\\') {
      ++i_;
      if (i_ >= n_) return std::unexpected(error_here(SyntaxCode::EofWhileParsingString));
      switch (p_[i_++]) {
        case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': break;
        case 'u':
          // Any code unit will do here: whether it is valid depends on what the string would be
          // read as, and a skipped string is read as nothing.
          if (auto h = decode_hex_escape(); !h) return std::unexpected(h.error());
          break;
        default: return std::unexpected(error_here(SyntaxCode::InvalidEscape));
      }
      continue;
    }
    if (c >= 0x80) {
      std::size_t len = 0;
      if (!utf8_sequence(len)) return std::unexpected(error_at(i_ + 1, SyntaxCode::InvalidUnicodeCodePoint));
      i_ += len;
      continue;
    }
    return std::unexpected(error_here(SyntaxCode::ControlCharacterWhileParsingString));
  }
}

JsonError Reader::invalid_type_here(std::string_view expected) {
  JsonError err;
  switch (skip_ws()) {
    case -1: return peek_error(SyntaxCode::EofWhileParsingValue);
    case 'n':
      ++i_;
      if (auto st = parse_ident("ull"); !st) return st.error();
      err = invalid_type(Unexpected::null(), expected);
      break;
    case 't':
      ++i_;
      if (auto st = parse_ident("rue"); !st) return st.error();
      err = invalid_type(Unexpected::boolean(true), expected);
      break;
    case 'f':
      ++i_;
      if (auto st = parse_ident("alse"); !st) return st.error();
      err = invalid_type(Unexpected::boolean(false), expected);
      break;
    case '-':
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9': {
      const std::size_t start = i_;
      const bool positive = p_[i_] != '-';
      if (!positive) ++i_;
      auto n = parse_number(positive, start);
      if (!n) return n.error();
      err = invalid_type(n->unexpected(), expected);
      break;
    }
    case '"': {
      ++i_;
      auto s = parse_str();
      if (!s) return s.error();
      err = invalid_type(Unexpected::str(*s), expected);
      break;
    }
    case '[': err = invalid_type(Unexpected::seq(), expected); break;
    case '{': err = invalid_type(Unexpected::map(), expected); break;
    default: return peek_error(SyntaxCode::ExpectedSomeValue);
  }
  return fix(std::move(err));
}

JsonResult<bool> Reader::read_bool() {
  switch (skip_ws()) {
    case -1: return std::unexpected(peek_error(SyntaxCode::EofWhileParsingValue));
    case 't':
      ++i_;
      if (auto st = parse_ident("rue"); !st) return std::unexpected(st.error());
      return true;
    case 'f':
      ++i_;
      if (auto st = parse_ident("alse"); !st) return std::unexpected(st.error());
      return false;
    default: return std::unexpected(invalid_type_here("a boolean"));
  }
}

JsonResult<Number> Reader::read_number(std::string_view expected) {
  const int c = skip_ws();
  if (c == -1) return std::unexpected(peek_error(SyntaxCode::EofWhileParsingValue));
  if (c == '-') {
    const std::size_t start = i_++;
    return parse_number(false, start);
  }
  if (is_digit(static_cast<unsigned char>(c))) return parse_number(true, i_);
  return std::unexpected(invalid_type_here(expected));
}

JsonResult<std::string_view> Reader::read_str(std::string_view expected) {
  const int c = skip_ws();
  if (c == -1) return std::unexpected(peek_error(SyntaxCode::EofWhileParsingValue));
  if (c == '"') {
    ++i_;
    return parse_str();
  }
  return std::unexpected(invalid_type_here(expected));
}

JsonStatus Reader::read_unit(std::string_view expected) {
  const int c = skip_ws();
  if (c == -1) return std::unexpected(peek_error(SyntaxCode::EofWhileParsingValue));
  if (c == 'n') {
    ++i_;
    return parse_ident("ull");
  }
  return std::unexpected(invalid_type_here(expected));
}

JsonResult<bool> Reader::read_null_if_present() {
  if (skip_ws() != 'n') return false;
  ++i_;
  if (auto st = parse_ident("ull"); !st) return std::unexpected(st.error());
  return true;
}

JsonStatus Reader::enter() {
  if (--remaining_depth_ == 0) return std::unexpected(peek_error(SyntaxCode::RecursionLimitExceeded));
  ++i_;
  return {};
}

JsonResult<Reader::Seq> Reader::begin_seq(std::string_view expected) {
  const int c = skip_ws();
  if (c == -1) return std::unexpected(peek_error(SyntaxCode::EofWhileParsingValue));
  if (c != '[') return std::unexpected(invalid_type_here(expected));
  if (auto st = enter(); !st) return std::unexpected(st.error());
  return Seq{};
}

JsonResult<bool> Reader::seq_next(Seq& seq) {
  int c = skip_ws();
  if (c == ']') return false;
  if (c == ',' && !seq.first) {
    ++i_;
    c = skip_ws();
  } else if (c == -1) {
    return std::unexpected(peek_error(SyntaxCode::EofWhileParsingList));
  } else if (seq.first) {
    seq.first = false;
  } else {
    return std::unexpected(peek_error(SyntaxCode::ExpectedListCommaOrEnd));
  }
  if (c == ']') return std::unexpected(peek_error(SyntaxCode::TrailingComma));
  if (c == -1) return std::unexpected(peek_error(SyntaxCode::EofWhileParsingValue));
  return true;
}

JsonStatus Reader::end_seq() {
  switch (skip_ws()) {
    case ']': ++i_; return {};
    case ',':
      ++i_;
      if (skip_ws() == ']') return std::unexpected(peek_error(SyntaxCode::TrailingComma));
      return std::unexpected(peek_error(SyntaxCode::TrailingCharacters));
    case -1: return std::unexpected(peek_error(SyntaxCode::EofWhileParsingList));
    default: return std::unexpected(peek_error(SyntaxCode::TrailingCharacters));
  }
}

JsonStatus Reader::seq_end(Seq&) {
  ++remaining_depth_;
  return end_seq();
}

JsonError Reader::seq_abort(Seq&, JsonError err) {
  ++remaining_depth_;
  // The position of a data error is where the reader stands once it has tried to close the array.
  (void)end_seq();
  return fix(std::move(err));
}

JsonResult<Reader::Map> Reader::begin_map(std::string_view expected) {
  const int c = skip_ws();
  if (c == -1) return std::unexpected(peek_error(SyntaxCode::EofWhileParsingValue));
  if (c != '{') return std::unexpected(invalid_type_here(expected));
  if (auto st = enter(); !st) return std::unexpected(st.error());
  return Map{};
}

JsonResult<std::optional<std::string_view>> Reader::map_next_key(Map& map) {
  int c = skip_ws();
  if (c == '}') return std::nullopt;
  if (c == ',' && !map.first) {
    ++i_;
    c = skip_ws();
  } else if (c == -1) {
    return std::unexpected(peek_error(SyntaxCode::EofWhileParsingObject));
  } else if (map.first) {
    map.first = false;
  } else {
    return std::unexpected(peek_error(SyntaxCode::ExpectedObjectCommaOrEnd));
  }
  switch (c) {
    case '"': {
      ++i_;
      auto s = parse_str();
      if (!s) return std::unexpected(s.error());
      return std::optional<std::string_view>(*s);
    }
    case '}': return std::unexpected(peek_error(SyntaxCode::TrailingComma));
    case -1: return std::unexpected(peek_error(SyntaxCode::EofWhileParsingValue));
    default: return std::unexpected(peek_error(SyntaxCode::KeyMustBeAString));
  }
}

JsonStatus Reader::map_colon() {
  switch (skip_ws()) {
    case ':': ++i_; return {};
    case -1: return std::unexpected(peek_error(SyntaxCode::EofWhileParsingObject));
    default: return std::unexpected(peek_error(SyntaxCode::ExpectedColon));
  }
}

JsonStatus Reader::end_map() {
  switch (skip_ws()) {
    case '}': ++i_; return {};
    case ',': return std::unexpected(peek_error(SyntaxCode::TrailingComma));
    case -1: return std::unexpected(peek_error(SyntaxCode::EofWhileParsingObject));
    default: return std::unexpected(peek_error(SyntaxCode::TrailingCharacters));
  }
}

JsonStatus Reader::map_end(Map&) {
  ++remaining_depth_;
  return end_map();
}

JsonError Reader::map_abort(Map&, JsonError err) {
  ++remaining_depth_;
  (void)end_map();
  return fix(std::move(err));
}

JsonResult<Reader::Variant> Reader::begin_enum() {
  switch (skip_ws()) {
    case '{': {
      if (auto st = enter(); !st) return std::unexpected(st.error());
      const int c = skip_ws();
      if (c == '"') {
        ++i_;
        auto name = parse_str();
        if (!name) return std::unexpected(name.error());
        return Variant{*name, true};
      }
      if (c == -1) return std::unexpected(peek_error(SyntaxCode::EofWhileParsingValue));
      // A variant name must be a string: anything else is malformed, not a name of the wrong type.
      return std::unexpected(peek_error(c == '}' ? SyntaxCode::ExpectedSomeValue : SyntaxCode::KeyMustBeAString));
    }
    case '"': {
      ++i_;
      auto name = parse_str();
      if (!name) return std::unexpected(name.error());
      return Variant{*name, false};
    }
    case -1: return std::unexpected(peek_error(SyntaxCode::EofWhileParsingValue));
    default: return std::unexpected(peek_error(SyntaxCode::ExpectedSomeValue));
  }
}

JsonStatus Reader::enum_end(Variant& variant) {
  if (!variant.object_form) return {};
  ++remaining_depth_;
  switch (skip_ws()) {
    case '}': ++i_; return {};
    case -1: return std::unexpected(error_here(SyntaxCode::EofWhileParsingObject));
    default: return std::unexpected(error_here(SyntaxCode::ExpectedSomeValue));
  }
}

JsonStatus Reader::skip() {
  // An explicit stack of open containers ('[' or '{'), so that depth costs no call stack.
  frames_.clear();
  char enclosing = 0;
  for (;;) {
    char frame = 0;
    switch (const int c = skip_ws()) {
      case -1: return std::unexpected(peek_error(SyntaxCode::EofWhileParsingValue));
      case 'n': ++i_; if (auto st = parse_ident("ull"); !st) return st; break;
      case 't': ++i_; if (auto st = parse_ident("rue"); !st) return st; break;
      case 'f': ++i_; if (auto st = parse_ident("alse"); !st) return st; break;
      case '-': ++i_; if (auto st = ignore_number(); !st) return st; break;
      case '0': case '1': case '2': case '3': case '4':
      case '5': case '6': case '7': case '8': case '9':
        if (auto st = ignore_number(); !st) return st;
        break;
      case '"': ++i_; if (auto st = ignore_str(); !st) return st; break;
      case '[':
      case '{':
        if (enclosing) frames_ += enclosing;
        enclosing = 0;
        ++i_;
        frame = static_cast<char>(c);
        break;
      default: return std::unexpected(peek_error(SyntaxCode::ExpectedSomeValue));
    }

    bool accept_comma;
    if (frame) {
      accept_comma = false;
    } else if (enclosing) {
      frame = enclosing;
      enclosing = 0;
      accept_comma = true;
    } else if (!frames_.empty()) {
      frame = frames_.back();
      frames_.pop_back();
      accept_comma = true;
    } else {
      return {};
    }

    // Close every container that ends here; stop at the comma (or first member) that continues one.
    for (;;) {
      const int c = skip_ws();
      if (c == ',' && accept_comma) {
        ++i_;
        break;
      }
      if (c == -1) {
        return std::unexpected(peek_error(frame == '[' ? SyntaxCode::EofWhileParsingList : SyntaxCode::EofWhileParsingObject));
      }
      if (!((c == ']' && frame == '[') || (c == '}' && frame == '{'))) {
        if (accept_comma) {
          return std::unexpected(peek_error(frame == '[' ? SyntaxCode::ExpectedListCommaOrEnd
                                                         : SyntaxCode::ExpectedObjectCommaOrEnd));
        }
        break;
      }
      ++i_;
      if (frames_.empty()) return {};
      frame = frames_.back();
      frames_.pop_back();
      accept_comma = true;
    }

    if (frame == '{') {
      switch (skip_ws()) {
        case '"': ++i_; break;
        case -1: return std::unexpected(peek_error(SyntaxCode::EofWhileParsingObject));
        default: return std::unexpected(peek_error(SyntaxCode::KeyMustBeAString));
      }
      if (auto st = ignore_str(); !st) return st;
      switch (skip_ws()) {
        case ':': ++i_; break;
        case -1: return std::unexpected(peek_error(SyntaxCode::EofWhileParsingObject));
        default: return std::unexpected(peek_error(SyntaxCode::ExpectedColon));
      }
    }
    enclosing = frame;
  }
}

JsonStatus Reader::finish() {
  if (skip_ws() != -1) return std::unexpected(peek_error(SyntaxCode::TrailingCharacters));
  return {};
}

}  // namespace zoq_core::json
