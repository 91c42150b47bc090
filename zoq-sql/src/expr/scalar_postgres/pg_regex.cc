#include "expr/scalar_postgres/pg_regex.h"

#include <algorithm>
#include <list>
#include <unordered_map>
#include <utility>

#include <re2/re2.h>

namespace zoq_sql::expr::scalar_postgres {

namespace {

using zoq_sql::error::SQLError;
using zoq_sql::error::SQLResult;

// A small least-recently-used cache of compiled patterns per thread: evaluation takes no locks,
// and a statement that runs the same pattern on every row compiles it once.
class RegexCache {
 public:
  std::expected<CompiledRegex, std::string> get(std::string_view pattern) {
    std::string key(pattern);
    if (auto it = index_.find(key); it != index_.end()) {
      order_.splice(order_.begin(), order_, it->second);
      return it->second->second;
    }
    RE2::Options options;
    options.set_log_errors(false);
    auto re = std::make_shared<const RE2>(re2::StringPiece(pattern.data(), pattern.size()), options);
    if (!re->ok()) return std::unexpected(re->error());
    order_.emplace_front(key, re);
    index_.emplace(std::move(key), order_.begin());
    if (order_.size() > kCapacity) {
      index_.erase(order_.back().first);
      order_.pop_back();
    }
    return re;
  }

 private:
  // Small: each compiled expression may grow a matching cache of a few megabytes.
  static constexpr std::size_t kCapacity = 16;
  using Entry = std::pair<std::string, CompiledRegex>;
  std::list<Entry> order_;
  std::unordered_map<std::string, std::list<Entry>::iterator> index_;
};

RegexCache& thread_cache() {
  thread_local RegexCache cache;
  return cache;
}

// The length of the UTF-8 sequence that starts with `lead` (1 for a stray continuation byte).
std::size_t utf8_length(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

}  // namespace

std::expected<CompiledRegex, std::string> compile_regex(std::string_view pattern) {
  return thread_cache().get(pattern);
}

SQLResult<CompiledRegex> compile_pg_regex(std::string_view pattern, std::string_view flags) {
  std::string full;
  if (flags.find('i') != std::string_view::npos) full += "(?i)";
  if (flags.find('n') != std::string_view::npos || flags.find('m') != std::string_view::npos) full += "(?m)";
  if (flags.find('s') != std::string_view::npos) full += "(?s)";
  full += pattern;
  auto re = compile_regex(full);
  if (!re) return std::unexpected(SQLError::type_mismatch("regex: " + re.error()));
  return std::move(*re);
}

std::string similar_to_regex(std::string_view pattern) {
  std::string out = "^(?:";
  bool in_bracket = false;
  for (std::size_t i = 0; i < pattern.size();) {
    const char c = pattern[i];
    if (in_bracket) {
      out.push_back(c);
      if (c == ']') in_bracket = false;
      ++i;
      continue;
    }
    switch (c) {
      case '%': out += ".*"; ++i; break;
      case '_': out += "."; ++i; break;
      case '$':
      case '.':
      case '^':
        out.push_back('\\');
        out.push_back(c);
        ++i;
        break;
      case '[':
        out.push_back(c);
        in_bracket = true;
        ++i;
        break;
      case '\\': {
        if (i + 1 >= pattern.size()) {
          ++i;  // a trailing backslash escapes nothing
          break;
        }
        std::size_t len = std::min(utf8_length(static_cast<unsigned char>(pattern[i + 1])), pattern.size() - i - 1);
        out += RE2::QuoteMeta(re2::StringPiece(pattern.data() + i + 1, len));
        i += 1 + len;
        break;
      }
      default: out.push_back(c); ++i; break;
    }
  }
  out += ")$";
  return out;
}

bool regex_matches(const RE2& re, std::string_view text) {
  return RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), re);
}

std::int64_t regex_count_matches(const RE2& re, std::string_view text, std::size_t from) {
  const re2::StringPiece whole(text.data(), text.size());
  std::int64_t count = 0;
  std::size_t pos = from;
  re2::StringPiece match;
  while (pos <= text.size() && re.Match(whole, pos, text.size(), RE2::UNANCHORED, &match, 1)) {
    ++count;
    const auto start = static_cast<std::size_t>(match.data() - text.data());
    const std::size_t end = start + match.size();
    if (end > start) {
      pos = end;
    } else if (end < text.size()) {
      pos = end + std::min(utf8_length(static_cast<unsigned char>(text[end])), text.size() - end);
    } else {
      break;
    }
  }
  return count;
}

}  // namespace zoq_sql::expr::scalar_postgres
