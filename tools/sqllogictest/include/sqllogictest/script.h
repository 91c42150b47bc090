// A SQL logic test file as a list of records: statements expected to succeed or fail, queries
// with their expected values, and the control records (hash threshold, halt). Parsing is pure:
// the runner decides which records apply to this engine and what they mean when run.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zoq_tools::sqllogictest {

// A `skipif <engine>` or `onlyif <engine>` line in front of a record.
struct Condition {
  enum class Kind { SkipIf, OnlyIf };
  Kind kind;
  std::string engine;
  bool operator==(const Condition&) const = default;
};

// `statement ok` or `statement error [text]`.
struct StatementRecord {
  bool expect_error = false;
  // The text the error's display text must contain; empty accepts any error.
  std::string error_text;
  std::string sql;
  bool operator==(const StatementRecord&) const = default;
};

enum class SortMode { NoSort, RowSort, ValueSort };

// `query <types> [nosort|rowsort|valuesort] [label]`, its SQL and the lines after `----`.
struct QueryRecord {
  // One letter per column: I (integer), R (float), T (text).
  std::string types;
  SortMode sort = SortMode::NoSort;
  std::string label;
  std::string sql;
  std::vector<std::string> expected;
  bool operator==(const QueryRecord&) const = default;
};

struct HashThresholdRecord {
  std::size_t threshold = 0;
  bool operator==(const HashThresholdRecord&) const = default;
};

struct HaltRecord {
  bool operator==(const HaltRecord&) const = default;
};

struct Record {
  // 1-based line of the record's directive.
  std::size_t line = 0;
  std::vector<Condition> conditions;
  std::variant<StatementRecord, QueryRecord, HashThresholdRecord, HaltRecord> body;
  bool operator==(const Record&) const = default;
};

struct ScriptError {
  std::size_t line = 0;
  std::string message;
  // "line 7: unknown directive `frobnicate`"
  std::string display() const;
};

// Parses the text of a test file. A malformed directive is an error naming its line.
std::expected<std::vector<Record>, ScriptError> parse_script(std::string_view text);

// Whether a record guarded by these conditions runs on the engine named `engine`.
bool applies_to(const std::vector<Condition>& conditions, std::string_view engine);

}  // namespace zoq_tools::sqllogictest
