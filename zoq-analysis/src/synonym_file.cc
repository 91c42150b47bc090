// Synonym files: UTF-8 text of equivalence lines ("couch, sofa") and directional mappings
// ("ny => new york, nyc"), read anew at every use so that edits take effect at once.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "text.h"
#include "zoq-analysis/token_filter.h"
#include "zoq-core/utf8.h"

namespace zoq_analysis::token_filter {

namespace {

std::string os_error_text(int err) { return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")"; }

std::string_view trim(std::string_view s) {
  std::size_t start = 0;
  std::size_t pos = 0;
  char32_t c = 0;
  // Leading white space.
  while (pos < s.size()) {
    const std::size_t at = pos;
    zoq_core::utf8::next(s, pos, c);
    if (!text::is_white_space(c)) {
      start = at;
      break;
    }
    start = pos;
  }
  s = s.substr(start);
  // Trailing white space: walk back over whole characters.
  std::size_t end = s.size();
  while (end > 0) {
    std::size_t begin = end - 1;
    while (begin > 0 && (static_cast<unsigned char>(s[begin]) & 0xC0) == 0x80) --begin;
    std::size_t p = begin;
    zoq_core::utf8::next(s, p, c);
    if (p != end || !text::is_white_space(c)) break;
    end = begin;
  }
  return s.substr(0, end);
}

std::vector<std::string> split_list(std::string_view list) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = list.find(',', start);
    std::string_view piece = trim(list.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (!piece.empty()) out.emplace_back(piece);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return out;
}

void append_unique(std::vector<std::string>& list, const std::string& term) {
  if (std::find(list.begin(), list.end(), term) == list.end()) list.push_back(term);
}

}  // namespace

std::expected<std::string, SynonymFileError> read_synonym_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    if (err == ENOENT) return std::unexpected(SynonymFileError::not_found(path));
    return std::unexpected(SynonymFileError::io(path, os_error_text(err)));
  }
  std::string body;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return std::unexpected(SynonymFileError::io(path, os_error_text(err)));
    }
    if (n == 0) break;
    body.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (!zoq_core::utf8::valid(body)) {
    return std::unexpected(SynonymFileError::io(path, "stream did not contain valid UTF-8"));
  }
  return body;
}

SynonymRules parse_synonym_body(std::string_view body) {
  SynonymRules rules;
  std::size_t start = 0;
  while (start <= body.size()) {
    const std::size_t nl = body.find('\n', start);
    const std::string_view raw = body.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    start = nl == std::string_view::npos ? body.size() + 1 : nl + 1;
    const std::string_view line = trim(raw);
    if (line.empty() || line.front() == '#') continue;
    const std::size_t arrow = line.find("=>");
    if (arrow != std::string_view::npos) {
      const auto left = split_list(line.substr(0, arrow));
      const auto right = split_list(line.substr(arrow + 2));
      for (const auto& l : left) {
        auto& list = rules[l];
        for (const auto& r : right) append_unique(list, r);
      }
      continue;
    }
    const auto terms = split_list(line);
    if (terms.size() < 2) continue;
    for (std::size_t k = 0; k < terms.size(); ++k) {
      auto& list = rules[terms[k]];
      for (std::size_t j = 0; j < terms.size(); ++j) {
        if (j != k) append_unique(list, terms[j]);
      }
    }
  }
  return rules;
}

std::expected<SynonymRules, SynonymFileError> TokenFilter::parse_synonym_file(const std::string& path) {
  auto body = read_synonym_file(path);
  if (!body) return std::unexpected(std::move(body.error()));
  return parse_synonym_body(*body);
}

}  // namespace zoq_analysis::token_filter
