#include "sqllogictest/script.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include <fmt/format.h>

namespace zoq_tools::sqllogictest {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

bool is_blank(std::string_view line) { return trim(line).empty(); }

// The words of a directive line; a word starting with `#` opens a trailing comment.
std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && is_space(line[i])) ++i;
    if (i >= line.size() || line[i] == '#') break;
    std::size_t j = i;
    while (j < line.size() && !is_space(line[j])) ++j;
    out.push_back(line.substr(i, j - i));
    i = j;
  }
  return out;
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto nl = text.find('\n');
    auto line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

std::optional<SortMode> sort_mode(std::string_view word) {
  if (word == "nosort") return SortMode::NoSort;
  if (word == "rowsort") return SortMode::RowSort;
  if (word == "valuesort") return SortMode::ValueSort;
  return std::nullopt;
}

class Parser {
 public:
  explicit Parser(std::string_view text) : lines_(split_lines(text)) {}

  std::expected<std::vector<Record>, ScriptError> parse() {
    std::vector<Record> records;
    std::vector<Condition> conditions;
    std::size_t conditions_line = 0;
    while (pos_ < lines_.size()) {
      const auto line = lines_[pos_];
      const auto trimmed = trim(line);
      if (trimmed.empty() || trimmed.front() == '#') {
        if (!conditions.empty() && trimmed.empty()) {
          return fail(conditions_line, "skipif/onlyif without a record after it");
        }
        ++pos_;
        continue;
      }
      const auto w = words(line);
      const std::size_t line_no = pos_ + 1;
      ++pos_;
      if (w[0] == "skipif" || w[0] == "onlyif") {
        if (w.size() < 2) return fail(line_no, fmt::format("`{}` needs an engine name", w[0]));
        if (conditions.empty()) conditions_line = line_no;
        conditions.push_back({w[0] == "skipif" ? Condition::Kind::SkipIf : Condition::Kind::OnlyIf, std::string(w[1])});
        continue;
      }
      Record record;
      record.line = line_no;
      record.conditions = std::move(conditions);
      conditions.clear();
      if (w[0] == "statement") {
        auto body = statement(line, w, line_no);
        if (!body) return std::unexpected(std::move(body.error()));
        record.body = std::move(*body);
      } else if (w[0] == "query") {
        auto body = query(w, line_no);
        if (!body) return std::unexpected(std::move(body.error()));
        record.body = std::move(*body);
      } else if (w[0] == "hash-threshold") {
        if (w.size() < 2) return fail(line_no, "`hash-threshold` needs a number");
        std::size_t n = 0;
        auto [end, ec] = std::from_chars(w[1].data(), w[1].data() + w[1].size(), n);
        if (ec != std::errc{} || end != w[1].data() + w[1].size()) {
          return fail(line_no, fmt::format("invalid hash threshold `{}`", w[1]));
        }
        record.body = HashThresholdRecord{n};
      } else if (w[0] == "halt") {
        record.body = HaltRecord{};
      } else {
        return fail(line_no, fmt::format("unknown directive `{}`", w[0]));
      }
      records.push_back(std::move(record));
    }
    if (!conditions.empty()) return fail(conditions_line, "skipif/onlyif without a record after it");
    return records;
  }

 private:
  static std::unexpected<ScriptError> fail(std::size_t line, std::string message) {
    return std::unexpected(ScriptError{line, std::move(message)});
  }

  // Lines up to the next blank line (or `stop`, when given), joined with newlines.
  std::string take_sql(std::string_view stop = {}) {
    std::string sql;
    while (pos_ < lines_.size() && !is_blank(lines_[pos_])) {
      if (!stop.empty() && trim(lines_[pos_]) == stop) break;
      if (!sql.empty()) sql += '\n';
      sql += lines_[pos_];
      ++pos_;
    }
    return sql;
  }

  std::expected<StatementRecord, ScriptError> statement(std::string_view line, const std::vector<std::string_view>& w,
                                                        std::size_t line_no) {
    StatementRecord r;
    if (w.size() == 2 && w[1] == "ok") {
      r.expect_error = false;
    } else if (w.size() >= 2 && w[1] == "error") {
      r.expect_error = true;
      // The expected text is the raw rest of the line: it may hold spaces or a `#`.
      auto rest = trim(line);
      rest.remove_prefix(std::string_view("statement").size());
      rest = trim(rest);
      rest.remove_prefix(std::string_view("error").size());
      r.error_text = std::string(trim(rest));
    } else {
      return fail(line_no, "`statement` must be followed by `ok` or `error`");
    }
    r.sql = take_sql();
    if (r.sql.empty()) return fail(line_no, "statement without SQL");
    return r;
  }

  std::expected<QueryRecord, ScriptError> query(const std::vector<std::string_view>& w, std::size_t line_no) {
    QueryRecord r;
    if (w.size() < 2) return fail(line_no, "`query` needs its column types");
    if (w.size() > 4) return fail(line_no, fmt::format("unexpected `{}` after the query label", w[4]));
    r.types = std::string(w[1]);
    auto bad = std::find_if(r.types.begin(), r.types.end(), [](char c) { return c != 'I' && c != 'R' && c != 'T'; });
    if (bad != r.types.end()) return fail(line_no, fmt::format("unknown column type `{}` (expected I, R or T)", *bad));
    if (w.size() >= 3) {
      auto mode = sort_mode(w[2]);
      if (!mode) return fail(line_no, fmt::format("unknown sort mode `{}`", w[2]));
      r.sort = *mode;
    }
    if (w.size() == 4) r.label = std::string(w[3]);
    r.sql = take_sql("----");
    if (r.sql.empty()) return fail(line_no, "query without SQL");
    if (pos_ < lines_.size() && trim(lines_[pos_]) == "----") {
      ++pos_;
      while (pos_ < lines_.size() && !is_blank(lines_[pos_])) r.expected.emplace_back(lines_[pos_++]);
    }
    return r;
  }

  std::vector<std::string_view> lines_;
  std::size_t pos_ = 0;
};

}  // namespace

std::string ScriptError::display() const { return fmt::format("line {}: {}", line, message); }

std::expected<std::vector<Record>, ScriptError> parse_script(std::string_view text) { return Parser(text).parse(); }

bool applies_to(const std::vector<Condition>& conditions, std::string_view engine) {
  return std::all_of(conditions.begin(), conditions.end(), [&](const Condition& c) {
    return (c.kind == Condition::Kind::SkipIf) != (c.engine == engine);
  });
}

}  // namespace zoq_tools::sqllogictest
