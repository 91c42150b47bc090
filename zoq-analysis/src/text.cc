#include "text.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unicode/locid.h>
#include <unicode/ustring.h>

#include "zoq-core/utf8.h"

namespace zoq_analysis::text {

namespace utf8 = zoq_core::utf8;

std::u32string decode(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  std::size_t pos = 0;
  char32_t c = 0;
  while (utf8::next(s, pos, c)) out.push_back(c);
  return out;
}

std::string encode(std::u32string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char32_t c : s) utf8::append(out, c);
  return out;
}

std::size_t char_count(std::string_view s) {
  std::size_t n = 0;
  std::size_t pos = 0;
  char32_t c = 0;
  while (utf8::next(s, pos, c)) ++n;
  return n;
}

std::vector<std::size_t> char_offsets(std::string_view s) {
  std::vector<std::size_t> out;
  out.reserve(s.size() + 1);
  std::size_t pos = 0;
  char32_t c = 0;
  for (;;) {
    const std::size_t at = pos;
    if (!utf8::next(s, pos, c)) break;
    out.push_back(at);
  }
  out.push_back(s.size());
  return out;
}

std::size_t char_len_at(std::string_view s, std::size_t pos) {
  std::size_t next = pos;
  char32_t c = 0;
  if (!utf8::next(s, next, c)) return 1;
  return next - pos;
}

std::vector<std::string_view> split_white_space(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t pos = 0;
  std::size_t start = 0;
  char32_t c = 0;
  for (;;) {
    const std::size_t at = pos;
    if (!utf8::next(s, pos, c)) break;
    if (is_white_space(c)) {
      if (at > start) out.push_back(s.substr(start, at - start));
      start = pos;
    }
  }
  if (s.size() > start) out.push_back(s.substr(start));
  return out;
}

std::string lowercase(std::string_view s) {
  bool ascii = true;
  for (unsigned char b : s) {
    if (b >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii) {
    std::string out(s);
    for (char& ch : out) {
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    }
    return out;
  }
  // The root locale applies the default mappings only: the Final_Sigma context but no Turkish
  // or Lithuanian tailoring.
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::string nfkd(char32_t c) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* norm = icu::Normalizer2::getNFKDInstance(status);
  std::string out;
  if (U_FAILURE(status) || norm == nullptr) {
    utf8::append(out, c);
    return out;
  }
  icu::UnicodeString src(static_cast<UChar32>(c));
  icu::UnicodeString dst = norm->normalize(src, status);
  if (U_FAILURE(status)) {
    utf8::append(out, c);
    return out;
  }
  dst.toUTF8String(out);
  return out;
}

}  // namespace zoq_analysis::text
