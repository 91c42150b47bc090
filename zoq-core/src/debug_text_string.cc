// Quoting of text in debug form: the escapes and the Unicode test of what prints as itself.
#include <unicode/uchar.h>

#include <cstdint>

#include "zoq-core/debug_text.h"
#include "zoq-core/utf8.h"

namespace zoq_core::debug_text {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void append_unicode_escape(std::string& out, char32_t cp) {
  char buf[8];
  int n = 0;
  do {
    buf[n++] = kHex[cp & 0xF];
    cp >>= 4;
  } while (cp != 0);
  out.append("\\u{");
  while (n > 0) out.push_back(buf[--n]);
  out.push_back('}');
}

// Printable: not a control, format, surrogate, private-use or unassigned character, not a
// line or paragraph separator, and not a space separator other than the plain space.
// Characters that extend a grapheme (combining marks, joiners) are escaped as well, so that
// they cannot attach themselves to the quote or to an escape before them.
bool prints_as_itself(char32_t cp) {
  const auto c = static_cast<UChar32>(cp);
  switch (static_cast<UCharCategory>(u_charType(c))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_SPACE_SEPARATOR:  // U+0020 never reaches here: the ASCII path handles it
      return false;
    default:
      break;
  }
  return !u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND);
}

// ASCII bytes that stand for themselves between the quotes.
constexpr bool ascii_plain(unsigned char b) {
  return b >= 0x20 && b < 0x7F && b != '"' && b != '\\';
}

void append_ascii_escape(std::string& out, unsigned char b) {
  switch (b) {
    case '"': out.append("\\\""); break;
    case '\\': out.append("\\\\"); break;
    case '\t': out.append("\\t"); break;
    case '\r': out.append("\\r"); break;
    case '\n': out.append("\\n"); break;
    case '\0': out.append("\\0"); break;
    default: append_unicode_escape(out, b); break;  // other controls and DEL
  }
}

}  // namespace

void append_quoted(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size() + 2);
  out.push_back('"');
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Copy the longest run of plain ASCII in one go.
    std::size_t run = pos;
    while (run < text.size() && ascii_plain(static_cast<unsigned char>(text[run]))) ++run;
    if (run > pos) {
      out.append(text.substr(pos, run - pos));
      pos = run;
      if (pos == text.size()) break;
    }
    const auto b = static_cast<unsigned char>(text[pos]);
    if (b < 0x80) {
      append_ascii_escape(out, b);
      ++pos;
      continue;
    }
    const std::size_t start = pos;
    char32_t cp;
    utf8::next(text, pos, cp);
    // A well-formed U+FFFD spans three bytes; a shorter one stands for a byte that is not
    // UTF-8, which is made visible instead of being passed through.
    if (cp == utf8::kReplacement && pos - start != 3) {
      append_unicode_escape(out, utf8::kReplacement);
    } else if (prints_as_itself(cp)) {
      out.append(text.substr(start, pos - start));
    } else {
      append_unicode_escape(out, cp);
    }
  }
  out.push_back('"');
}

}  // namespace zoq_core::debug_text
