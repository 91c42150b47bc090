#include "regex_engine.h"

#include <re2/re2.h>
#include <unicode/uniset.h>

#include <cstdio>
#include <string>

#include "text.h"

namespace zoq_analysis::regex {

void RegexDeleter::operator()(const re2::RE2* re) const { delete re; }

namespace {

void append_code_point(std::string& out, UChar32 c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "\\x{%X}", static_cast<unsigned>(c));
  out += buf;
}

// The ranges (without brackets) of the Unicode word characters: Alphabetic, marks, decimal
// digits, connector punctuation and the join controls. RE2's own \w is ASCII only.
const std::string& word_ranges() {
  static const std::string ranges = [] {
    std::string out;
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeSet set(UNICODE_STRING_SIMPLE("[[:Alphabetic:][:M:][:Nd:][:Pc:][:Join_Control:]]"), status);
    if (U_FAILURE(status)) return std::string("0-9A-Za-z_");
    for (int32_t i = 0; i < set.getRangeCount(); ++i) {
      append_code_point(out, set.getRangeStart(i));
      if (set.getRangeEnd(i) != set.getRangeStart(i)) {
        out += '-';
        append_code_point(out, set.getRangeEnd(i));
      }
    }
    return out;
  }();
  return ranges;
}

constexpr std::string_view kSpaceRanges =
    "\\x{9}-\\x{D}\\x{20}\\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}";

// Rewrites \w, \W, \d, \D, \s and \S to their Unicode classes. Inside a bracketed class only
// the positive forms (and \D as \P{Nd}) can be spliced in; the negated \W and \S stay as RE2
// reads them there. \Q...\E quoting is copied untouched. Returns whether anything changed.
bool unicode_classes(std::string_view p, std::string& out) {
  bool changed = false;
  bool in_class = false;
  std::size_t class_start = 0;  // index just after "[" or "[^"
  std::size_t i = 0;
  while (i < p.size()) {
    const char c = p[i];
    if (c == '\\' && i + 1 < p.size()) {
      const char e = p[i + 1];
      if (e == 'Q') {
        const std::size_t end = p.find("\\E", i + 2);
        const std::size_t stop = end == std::string_view::npos ? p.size() : end + 2;
        out.append(p.substr(i, stop - i));
        i = stop;
        continue;
      }
      std::string_view repl;
      std::string built;
      if (!in_class) {
        switch (e) {
          case 'w': built = "[" + word_ranges() + "]"; break;
          case 'W': built = "[^" + word_ranges() + "]"; break;
          case 'd': repl = "\\p{Nd}"; break;
          case 'D': repl = "\\P{Nd}"; break;
          case 's': built = "[" + std::string(kSpaceRanges) + "]"; break;
          case 'S': built = "[^" + std::string(kSpaceRanges) + "]"; break;
          default: break;
        }
      } else {
        switch (e) {
          case 'w': built = word_ranges(); break;
          case 'd': repl = "\\p{Nd}"; break;
          case 'D': repl = "\\P{Nd}"; break;
          case 's': repl = kSpaceRanges; break;
          default: break;
        }
      }
      if (!built.empty()) {
        out += built;
        changed = true;
      } else if (!repl.empty()) {
        out += repl;
        changed = true;
      } else {
        out.append(p.substr(i, 2));
      }
      i += 2;
      continue;
    }
    if (!in_class && c == '[') {
      in_class = true;
      out += c;
      ++i;
      if (i < p.size() && p[i] == '^') {
        out += '^';
        ++i;
      }
      class_start = i;
      continue;
    }
    if (in_class) {
      if (c == '[' && i + 1 < p.size() && p[i + 1] == ':') {
        // A POSIX class such as [:alpha:] inside brackets.
        const std::size_t end = p.find(":]", i + 2);
        if (end != std::string_view::npos) {
          out.append(p.substr(i, end + 2 - i));
          i = end + 2;
          continue;
        }
      }
      if (c == ']' && i != class_start) in_class = false;
    }
    out += c;
    ++i;
  }
  return changed;
}

re2::RE2::Options options() {
  re2::RE2::Options o;
  o.set_encoding(re2::RE2::Options::EncodingUTF8);
  o.set_log_errors(false);
  o.set_longest_match(false);
  // Unicode classes make larger programs than RE2's default budget allows for some patterns.
  o.set_max_mem(64 << 20);
  return o;
}

}  // namespace

std::expected<CompiledRegex, std::string> compile(std::string_view pattern) {
  // The pattern as written is compiled first so that a compile error quotes the user's text,
  // not the expanded classes.
  CompiledRegex plain(new re2::RE2(re2::StringPiece(pattern.data(), pattern.size()), options()));
  if (!plain->ok()) return std::unexpected(plain->error());
  std::string rewritten;
  if (!unicode_classes(pattern, rewritten)) return plain;
  CompiledRegex wide(new re2::RE2(rewritten, options()));
  if (!wide->ok()) return std::unexpected(wide->error());
  return wide;
}

std::vector<std::pair<std::size_t, std::size_t>> find_all(const re2::RE2& re, std::string_view text) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  const re2::StringPiece input(text.data(), text.size());
  std::size_t pos = 0;
  std::size_t last_end = std::string_view::npos;
  while (pos <= text.size()) {
    re2::StringPiece m;
    if (!re.Match(input, pos, text.size(), re2::RE2::UNANCHORED, &m, 1)) break;
    const std::size_t s = static_cast<std::size_t>(m.data() - text.data());
    const std::size_t e = s + m.size();
    if (s == e && e == last_end) {
      // An empty match touching the previous match is not a match of its own.
      if (pos >= text.size()) break;
      pos += text::char_len_at(text, pos);
      continue;
    }
    out.emplace_back(s, e);
    last_end = e;
    pos = e;
  }
  return out;
}

namespace {

bool is_name_byte(char c) {
  return c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The text of the group named (or numbered) `name`; empty when it does not exist or did not
// take part in the match.
std::string_view group_text(const re2::RE2& re, std::string_view name, const std::vector<re2::StringPiece>& groups) {
  std::size_t index = 0;
  bool numeric = !name.empty();
  for (char c : name) {
    if (c < '0' || c > '9') {
      numeric = false;
      break;
    }
  }
  if (numeric) {
    index = 0;
    for (char c : name) {
      if (index > groups.size()) break;
      index = index * 10 + static_cast<std::size_t>(c - '0');
    }
  } else {
    const auto& named = re.NamedCapturingGroups();
    auto it = named.find(std::string(name));
    if (it == named.end()) return {};
    index = static_cast<std::size_t>(it->second);
  }
  if (index >= groups.size() || groups[index].data() == nullptr) return {};
  return std::string_view(groups[index].data(), groups[index].size());
}

void expand(const re2::RE2& re, std::string_view replacement, const std::vector<re2::StringPiece>& groups,
            std::string& out) {
  std::size_t i = 0;
  while (i < replacement.size()) {
    const char c = replacement[i];
    if (c != '$') {
      out += c;
      ++i;
      continue;
    }
    if (i + 1 < replacement.size() && replacement[i + 1] == '$') {
      out += '$';
      i += 2;
      continue;
    }
    if (i + 1 < replacement.size() && replacement[i + 1] == '{') {
      const std::size_t close = replacement.find('}', i + 2);
      if (close == std::string_view::npos) {
        out += '$';
        ++i;
        continue;
      }
      out += group_text(re, replacement.substr(i + 2, close - (i + 2)), groups);
      i = close + 1;
      continue;
    }
    std::size_t end = i + 1;
    while (end < replacement.size() && is_name_byte(replacement[end])) ++end;
    if (end == i + 1) {
      out += '$';
      ++i;
      continue;
    }
    out += group_text(re, replacement.substr(i + 1, end - (i + 1)), groups);
    i = end;
  }
}

}  // namespace

std::string replace_all(const re2::RE2& re, std::string_view text, std::string_view replacement) {
  const bool literal = replacement.find('$') == std::string_view::npos;
  const int ngroups = literal ? 1 : re.NumberOfCapturingGroups() + 1;
  std::vector<re2::StringPiece> groups(static_cast<std::size_t>(ngroups));
  const re2::StringPiece input(text.data(), text.size());
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  std::size_t copied = 0;
  std::size_t last_end = std::string_view::npos;
  while (pos <= text.size()) {
    if (!re.Match(input, pos, text.size(), re2::RE2::UNANCHORED, groups.data(), ngroups)) break;
    const std::size_t s = static_cast<std::size_t>(groups[0].data() - text.data());
    const std::size_t e = s + groups[0].size();
    if (s == e && e == last_end) {
      if (pos >= text.size()) break;
      pos += text::char_len_at(text, pos);
      continue;
    }
    out.append(text.substr(copied, s - copied));
    if (literal) {
      out.append(replacement);
    } else {
      expand(re, replacement, groups, out);
    }
    copied = e;
    last_end = e;
    pos = e;
  }
  out.append(text.substr(copied));
  return out;
}

std::expected<const re2::RE2*, std::string> BuiltInRegex::get() const {
  std::call_once(once_, [this] {
    auto compiled = compile(pattern_);
    if (compiled) {
      compiled_ = std::move(*compiled);
    } else {
      error_ = std::move(compiled.error());
    }
  });
  if (!compiled_) return std::unexpected(error_);
  return compiled_.get();
}

}  // namespace zoq_analysis::regex
