#include "media/byte_range.h"

#include <optional>

namespace pelk_lib::media {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

// An unsigned decimal that fits 64 bits, with at most one leading '+'.
std::optional<std::uint64_t> parse_number(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (n > (UINT64_MAX - digit) / 10) return std::nullopt;
    n = n * 10 + digit;
  }
  return n;
}

}  // namespace

bool is_visible_ascii_header(std::string_view value) {
  for (unsigned char c : value) {
    if (c != '\t' && (c < 32 || c > 126)) return false;
  }
  return true;
}

ByteRange parse_byte_range(std::string_view value, std::uint64_t total) {
  const std::string_view text = trim(value);
  if (text.empty()) return ByteRange::none();
  constexpr std::string_view kUnit = "bytes=";
  if (!text.starts_with(kUnit)) return ByteRange::unsatisfiable();
  if (total == 0) return ByteRange::unsatisfiable();
  const std::string_view rest = text.substr(kUnit.size());
  if (rest.find(',') != std::string_view::npos) return ByteRange::unsatisfiable();
  const auto dash = rest.find('-');
  if (dash == std::string_view::npos) return ByteRange::unsatisfiable();
  const std::string_view a = rest.substr(0, dash);
  const std::string_view b = rest.substr(dash + 1);

  if (a.empty()) {
    if (b.empty()) return ByteRange::unsatisfiable();
    const auto n = parse_number(b);
    if (!n || *n == 0) return ByteRange::unsatisfiable();
    const std::uint64_t first = *n >= total ? 0 : total - *n;
    return ByteRange::range(first, total - 1);
  }

  const auto start = parse_number(a);
  if (!start || *start >= total) return ByteRange::unsatisfiable();
  std::uint64_t end = total - 1;
  if (!b.empty()) {
    const auto e = parse_number(b);
    if (!e) return ByteRange::unsatisfiable();
    if (*e < end) end = *e;
  }
  if (end < *start) return ByteRange::unsatisfiable();
  return ByteRange::range(*start, end);
}

}  // namespace pelk_lib::media
