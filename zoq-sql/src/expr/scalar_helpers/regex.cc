#include "expr/scalar_helpers/regex.h"

#include <re2/re2.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <list>
#include <utility>

#include "zoq-core/utf8.h"

namespace zoq_sql::expr::scalar_helpers {

using zoq_sql::error::SQLError;

namespace {

// Capture positions cost the engine memory for every group at every program step, so a pattern
// of thousands of groups could take gigabytes for one match; such patterns are refused. The
// bound allows a thousand groups in a pattern of four thousand steps.
constexpr std::int64_t kMaxCaptureWork = std::int64_t{1} << 22;

// Enough for the handful of distinct patterns one statement uses; older entries fall out.
constexpr std::size_t kCacheEntries = 32;

struct CacheEntry {
  std::string pattern;
  bool dot_matches_newline = false;
  CompiledRegex regex;
};

// Most recently used first. Per thread, so no lock; the compiled patterns are immutable.
thread_local std::list<CacheEntry> t_cache;

std::size_t next_char_boundary(std::string_view text, std::size_t pos) {
  char32_t cp = 0;
  if (!zoq_core::utf8::next(text, pos, cp)) return text.size() + 1;
  return pos;
}

bool has_any(std::string_view flags, std::string_view letters) {
  return flags.find_first_of(letters) != std::string_view::npos;
}

}  // namespace

std::expected<CompiledRegex, std::string> compile_regex_or_reason(std::string_view pattern, bool dot_matches_newline) {
  for (auto it = t_cache.begin(); it != t_cache.end(); ++it) {
    if (it->pattern == pattern && it->dot_matches_newline == dot_matches_newline) {
      t_cache.splice(t_cache.begin(), t_cache, it);
      return t_cache.front().regex;
    }
  }
  RE2::Options options;
  options.set_log_errors(false);
  options.set_dot_nl(dot_matches_newline);
  auto re = std::make_shared<const RE2>(re2::StringPiece(pattern.data(), pattern.size()), options);
  if (!re->ok()) return std::unexpected(re->error());
  t_cache.push_front(CacheEntry{std::string(pattern), dot_matches_newline, re});
  if (t_cache.size() > kCacheEntries) t_cache.pop_back();
  return CompiledRegex(std::move(re));
}

namespace {

SQLResult<CompiledRegex> checked(std::expected<CompiledRegex, std::string> re, Captures captures) {
  if (!re) return std::unexpected(SQLError::type_mismatch("regex: " + re.error()));
  if (captures == Captures::Read &&
      std::int64_t{(*re)->NumberOfCapturingGroups() + 1} * (*re)->ProgramSize() > kMaxCaptureWork) {
    return std::unexpected(SQLError::type_mismatch("regex: pattern too large - too many capture groups"));
  }
  return std::move(*re);
}

}  // namespace

SQLResult<CompiledRegex> compile_regex(std::string_view pattern) {
  return checked(compile_regex_or_reason(pattern, false), Captures::Read);
}

std::string pg_regex_text(std::string_view pattern, std::string_view flags) {
  std::string text;
  if (has_any(flags, "i")) text += "(?i)";
  if (has_any(flags, "nm")) text += "(?m)";
  if (has_any(flags, "s")) text += "(?s)";
  text += pattern;
  return text;
}

SQLResult<CompiledRegex> compile_pg_regex(std::string_view pattern, std::string_view flags, Captures captures) {
  return checked(compile_regex_or_reason(pg_regex_text(pattern, flags), !has_any(flags, "nm")), captures);
}

bool regex_matches(const re2::RE2& re, std::string_view text) {
  return RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), re);
}

std::int64_t regex_count_matches(const re2::RE2& re, std::string_view text, std::size_t from) {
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
    } else {
      pos = next_char_boundary(text, end);
    }
  }
  return count;
}

int capture_group_count(const re2::RE2& re) { return re.NumberOfCapturingGroups(); }

namespace detail {

std::optional<MatchGroups> match_from(const re2::RE2& re, std::string_view text, std::size_t from,
                                      std::optional<std::size_t> skip_empty_at) {
  const int groups = re.NumberOfCapturingGroups() + 1;
  std::vector<re2::StringPiece> pieces(static_cast<std::size_t>(groups));
  const re2::StringPiece subject(text.data(), text.size());
  while (from <= text.size()) {
    if (!re.Match(subject, from, text.size(), RE2::UNANCHORED, pieces.data(), groups)) return std::nullopt;
    const auto start = static_cast<std::size_t>(pieces[0].data() - text.data());
    if (pieces[0].empty() && skip_empty_at && start == *skip_empty_at) {
      from = next_char_boundary(text, start);
      continue;
    }
    MatchGroups out;
    out.reserve(pieces.size());
    for (const auto& p : pieces) {
      if (p.data() == nullptr) {
        out.emplace_back(std::nullopt);
      } else {
        out.emplace_back(std::string_view(p.data(), p.size()));
      }
    }
    return out;
  }
  return std::nullopt;
}

}  // namespace detail

std::optional<MatchGroups> first_match(const re2::RE2& re, std::string_view text) {
  return detail::match_from(re, text, 0, std::nullopt);
}

namespace {

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The group a reference names, or -1 when it names none.
int group_index(const re2::RE2& re, std::string_view name) {
  if (!name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    std::size_t n = 0;
    for (char c : name) {
      n = n * 10 + static_cast<std::size_t>(c - '0');
      if (n > 1'000'000) return -1;
    }
    return static_cast<int>(n);
  }
  const auto& named = re.NamedCapturingGroups();
  auto it = named.find(std::string(name));
  return it == named.end() ? -1 : it->second;
}

// Walks the template, handing each literal run and each inserted group to `emit`.
template <class Emit>
void expand_template(const re2::RE2& re, const MatchGroups& groups, std::string_view tmpl, Emit&& emit) {
  std::size_t i = 0;
  while (i < tmpl.size()) {
    const std::size_t dollar = tmpl.find('$', i);
    if (dollar == std::string_view::npos) {
      emit(tmpl.substr(i));
      return;
    }
    emit(tmpl.substr(i, dollar - i));
    i = dollar + 1;
    if (i < tmpl.size() && tmpl[i] == '$') {
      emit(std::string_view("$"));
      ++i;
      continue;
    }
    std::string_view name;
    if (i < tmpl.size() && tmpl[i] == '{') {
      const std::size_t close = tmpl.find('}', i + 1);
      if (close == std::string_view::npos) {
        emit(std::string_view("$"));
        continue;
      }
      name = tmpl.substr(i + 1, close - i - 1);
      i = close + 1;
    } else {
      std::size_t end = i;
      while (end < tmpl.size() && is_name_char(tmpl[end])) ++end;
      if (end == i) {
        emit(std::string_view("$"));
        continue;
      }
      name = tmpl.substr(i, end - i);
      i = end;
    }
    const int index = group_index(re, name);
    if (index >= 0 && static_cast<std::size_t>(index) < groups.size() && groups[static_cast<std::size_t>(index)]) {
      emit(*groups[static_cast<std::size_t>(index)]);
    }
  }
}

// One pass over the matches: every piece of the result goes to `emit`; false as soon as the
// pieces passed `max_bytes`.
template <class Emit>
bool replace_pass(const re2::RE2& re, std::string_view text, std::string_view replacement, bool all,
                  std::size_t max_bytes, Emit&& emit) {
  std::size_t total = 0;
  auto counted = [&](std::string_view piece) {
    total += piece.size();
    if (total <= max_bytes) emit(piece);
  };
  std::size_t copied = 0;
  for_each_match(re, text, [&](const MatchGroups& groups) {
    const std::string_view whole = *groups[0];
    const auto start = static_cast<std::size_t>(whole.data() - text.data());
    counted(text.substr(copied, start - copied));
    expand_template(re, groups, replacement, counted);
    copied = start + whole.size();
    return all && total <= max_bytes;
  });
  counted(text.substr(copied));
  return total <= max_bytes;
}

}  // namespace

std::optional<std::string> replace_matches(const re2::RE2& re, std::string_view text, std::string_view replacement,
                                           bool all, std::size_t max_bytes) {
  // Measured first, so that a refused result never allocates anything; the limit applies to
  // results that grow, a text already past it may still be returned unchanged or shorter.
  std::size_t size = 0;
  const std::size_t limit = std::max(max_bytes, text.size());
  if (!replace_pass(re, text, replacement, all, limit, [&](std::string_view piece) { size += piece.size(); })) {
    return std::nullopt;
  }
  if (size > max_bytes && size > text.size()) return std::nullopt;
  std::string out;
  out.reserve(size);
  replace_pass(re, text, replacement, all, limit, [&](std::string_view piece) { out.append(piece); });
  return out;
}

std::string escape_regex_char(char32_t c) {
  std::string one;
  zoq_core::utf8::append(one, c);
  return RE2::QuoteMeta(re2::StringPiece(one.data(), one.size()));
}

}  // namespace zoq_sql::expr::scalar_helpers
