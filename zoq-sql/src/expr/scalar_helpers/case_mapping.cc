#include "expr/scalar_helpers/case_mapping.h"

#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <climits>
#include <memory>

#include "zoq-core/utf8.h"

namespace zoq_sql::expr::scalar_helpers {

namespace {

struct CaseMapCloser {
  void operator()(UCaseMap* m) const { ucasemap_close(m); }
};

// The root locale's mapping; per thread, since a case map is not shareable across threads.
UCaseMap* root_case_map() {
  thread_local std::unique_ptr<UCaseMap, CaseMapCloser> map = [] {
    UErrorCode status = U_ZERO_ERROR;
    return std::unique_ptr<UCaseMap, CaseMapCloser>(ucasemap_open("", 0, &status));
  }();
  return map.get();
}

using Utf8Mapper = int32_t (*)(const UCaseMap*, char*, int32_t, const char*, int32_t, UErrorCode*);

// Maps in slices the library's 32-bit lengths can hold, cut at whitespace so that no word
// context (final sigma) is split.
std::string map_text(std::string_view text, Utf8Mapper mapper) {
  std::string out;
  constexpr std::size_t kSlice = std::size_t{1} << 28;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.size();
    if (end - pos > kSlice) {
      end = pos + kSlice;
      while (end > pos && static_cast<unsigned char>(text[end]) != ' ') --end;
      if (end == pos) {
        end = pos + kSlice;
        while (end > pos && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
      }
    }
    const std::string_view slice = text.substr(pos, end - pos);
    UErrorCode status = U_ZERO_ERROR;
    const int32_t need = mapper(root_case_map(), nullptr, 0, slice.data(), static_cast<int32_t>(slice.size()), &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) {
      out.append(slice);
    } else {
      const std::size_t at = out.size();
      out.resize(at + static_cast<std::size_t>(need));
      status = U_ZERO_ERROR;
      mapper(root_case_map(), out.data() + at, need, slice.data(), static_cast<int32_t>(slice.size()), &status);
      if (U_FAILURE(status)) {
        out.resize(at);
        out.append(slice);
      }
    }
    pos = end;
  }
  return out;
}

void append_mapped_char(std::string& out, char32_t c, bool upper) {
  UChar src[2];
  int32_t len = 0;
  UBool error = false;
  U16_APPEND(src, len, 2, static_cast<UChar32>(c), error);
  if (error) {
    zoq_core::utf8::append(out, c);
    return;
  }
  UChar dest[8];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t n = upper ? u_strToUpper(dest, 8, src, len, "", &status) : u_strToLower(dest, 8, src, len, "", &status);
  if (U_FAILURE(status)) {
    zoq_core::utf8::append(out, c);
    return;
  }
  for (int32_t i = 0; i < n;) {
    UChar32 cp = 0;
    U16_NEXT(dest, i, n, cp);
    zoq_core::utf8::append(out, static_cast<char32_t>(cp));
  }
}

}  // namespace

std::string to_upper_full(std::string_view text) { return map_text(text, &ucasemap_utf8ToUpper); }
std::string to_lower_full(std::string_view text) { return map_text(text, &ucasemap_utf8ToLower); }

void append_upper_char(std::string& out, char32_t c) { append_mapped_char(out, c, true); }
void append_lower_char(std::string& out, char32_t c) { append_mapped_char(out, c, false); }

}  // namespace zoq_sql::expr::scalar_helpers
