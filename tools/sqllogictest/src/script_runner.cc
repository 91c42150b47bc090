#include "sqllogictest/script_runner.h"

#include <map>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "sqllogictest/result_format.h"

namespace zoq_tools::sqllogictest {
namespace {

std::vector<std::string> error_lines(std::string_view text) { return {fmt::format("error: {}", text)}; }

struct LabelledResult {
  std::string hash;
  std::size_t line = 0;
};

class ScriptRun {
 public:
  ScriptRun(std::string_view file, SqlSession& session, const std::function<void(const Failure&)>& on_failure)
      : file_(file), session_(session), on_failure_(on_failure) {}

  Tally run(const std::vector<Record>& records) {
    for (const auto& record : records) {
      if (!applies_to(record.conditions, session_.engine_name())) continue;
      if (std::holds_alternative<HaltRecord>(record.body)) break;
      if (const auto* h = std::get_if<HashThresholdRecord>(&record.body)) {
        threshold_ = h->threshold;
      } else if (const auto* s = std::get_if<StatementRecord>(&record.body)) {
        statement(record.line, *s);
      } else if (const auto* q = std::get_if<QueryRecord>(&record.body)) {
        query(record.line, *q);
      }
    }
    return tally_;
  }

 private:
  void pass() { ++tally_.passed; }

  void fail(std::size_t line, const std::string& sql, std::vector<std::string> expected,
            std::vector<std::string> actual) {
    ++tally_.failed;
    if (on_failure_) on_failure_(Failure{std::string(file_), line, sql, std::move(expected), std::move(actual)});
  }

  void statement(std::size_t line, const StatementRecord& s) {
    auto result = session_.run(s.sql);
    if (!s.expect_error) {
      if (result) return pass();
      return fail(line, s.sql, {"ok"}, error_lines(result.error()));
    }
    std::vector<std::string> expected{s.error_text.empty() ? std::string("an error")
                                                           : fmt::format("an error containing: {}", s.error_text)};
    if (!result) {
      if (result.error().find(s.error_text) != std::string::npos) return pass();
      return fail(line, s.sql, std::move(expected), error_lines(result.error()));
    }
    fail(line, s.sql, std::move(expected), {"ok"});
  }

  void query(std::size_t line, const QueryRecord& q) {
    auto result = session_.run(q.sql);
    if (!result) return fail(line, q.sql, q.expected, error_lines(result.error()));
    if (result->column_count != q.types.size()) {
      return fail(line, q.sql, {fmt::format("{} columns ({})", q.types.size(), q.types)},
                  {fmt::format("{} columns", result->column_count)});
    }
    const auto values = format_result(result->rows, q.types, q.sort);
    auto lines = comparison_lines(values, threshold_);
    if (!lines) return fail(line, q.sql, q.expected, error_lines(lines.error()));
    if (*lines != q.expected) return fail(line, q.sql, q.expected, std::move(*lines));
    if (!q.label.empty()) {
      auto hash = hash_values(values);
      if (!hash) return fail(line, q.sql, q.expected, error_lines(hash.error()));
      auto [it, first] = labels_.try_emplace(q.label, LabelledResult{*hash, line});
      if (!first && it->second.hash != *hash) {
        return fail(line, q.sql,
                    {fmt::format("the result of label {} at line {} ({} values hashing to {})", q.label,
                                 it->second.line, values.size(), it->second.hash)},
                    {fmt::format("{} values hashing to {}", values.size(), *hash)});
      }
    }
    pass();
  }

  std::string_view file_;
  SqlSession& session_;
  const std::function<void(const Failure&)>& on_failure_;
  std::size_t threshold_ = 0;
  std::map<std::string, LabelledResult> labels_;
  Tally tally_;
};

void append_block(std::string& out, std::string_view heading, const std::vector<std::string>& lines) {
  out += heading;
  out += ":\n";
  if (lines.empty()) out += "    (no values)\n";
  for (const auto& l : lines) out += fmt::format("    {}\n", l);
}

}  // namespace

std::string Failure::display() const {
  std::string out = fmt::format("{}:{}: failed\n", file, line);
  std::vector<std::string> sql_lines;
  std::string_view rest = sql;
  while (true) {
    auto nl = rest.find('\n');
    sql_lines.emplace_back(rest.substr(0, nl));
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  append_block(out, "  sql", sql_lines);
  append_block(out, "  expected", expected);
  append_block(out, "  actual", actual);
  return out;
}

Tally run_script(std::string_view file, const std::vector<Record>& records, SqlSession& session,
                 const std::function<void(const Failure&)>& on_failure) {
  return ScriptRun(file, session, on_failure).run(records);
}

}  // namespace zoq_tools::sqllogictest
