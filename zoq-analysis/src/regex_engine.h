// The regular expressions of text analysis over RE2: patterns whose \w, \d and \s mean the
// Unicode classes, find-all and replace-all without overlap (an empty match right after the
// previous match is skipped), "$n"/"${name}"/"$$" replacements, and the built-in expressions
// compiled once per process with their outcome kept.
#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace re2 {
class RE2;
}

namespace zoq_analysis::regex {

struct RegexDeleter {
  void operator()(const re2::RE2* re) const;
};
using CompiledRegex = std::unique_ptr<const re2::RE2, RegexDeleter>;

// Compiles `pattern`; a failure is the compiler's error text for the pattern as written.
std::expected<CompiledRegex, std::string> compile(std::string_view pattern);

// The byte ranges of the successive non-overlapping leftmost-first matches.
std::vector<std::pair<std::size_t, std::size_t>> find_all(const re2::RE2& re, std::string_view text);

// `text` with every match replaced by `replacement`, "$" references expanded per match.
std::string replace_all(const re2::RE2& re, std::string_view text, std::string_view replacement);

// A built-in expression: compiled on first use by any thread, the outcome kept for the life of
// the process and never retried.
class BuiltInRegex {
 public:
  explicit constexpr BuiltInRegex(std::string_view pattern) : pattern_(pattern) {}
  BuiltInRegex(const BuiltInRegex&) = delete;
  BuiltInRegex& operator=(const BuiltInRegex&) = delete;

  // The compiled expression, or the compiler's error text saved at the first use.
  std::expected<const re2::RE2*, std::string> get() const;

 private:
  std::string_view pattern_;
  mutable std::once_flag once_;
  mutable CompiledRegex compiled_;
  mutable std::string error_;
};

}  // namespace zoq_analysis::regex
