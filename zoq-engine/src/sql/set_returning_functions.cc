// The built-in set-returning producers. Argument faults are all reported before the first value;
// once a sequence has started it only yields values and then its end, and keeps reporting the
// end. Positions only move by whole matches, delimiters or characters, so splitting never cuts
// a UTF-8 sequence.
#include "set_returning_functions.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <re2/re2.h>

#include "zoq-core/utf8.h"
#include "zoq-sql/expr/json.h"

namespace zoq_engine::sql::select {

namespace json = zoq_sql::expr::json;
using zoq_core::types::value::ValueKind;

namespace {

std::unexpected<SQLError> mismatch(std::string text) { return std::unexpected(SQLError::type_mismatch(std::move(text))); }

// ---- generate_series ----

std::optional<std::int64_t> series_integer(const Value& v) {
  if (v.kind() == ValueKind::Int) return v.as_int();
  if (v.kind() == ValueKind::Float) {
    const double f = v.as_float();
    // -2^63 is exact as a double; 2^63 is the first value past the range.
    constexpr double kLimit = 9223372036854775808.0;
    if (std::isfinite(f) && std::trunc(f) == f && f >= -kLimit && f < kLimit) return static_cast<std::int64_t>(f);
  }
  // A literal such as 1.0 is numeric: it is taken when it is a whole number in range.
  if (v.kind() == ValueKind::Decimal) {
    const auto d = v.as_decimal().normalize();
    if (d.scale() != 0) return std::nullopt;
    const auto m = d.magnitude();
    constexpr zoq_core::types::decimal::Uint128 kMinMagnitude = zoq_core::types::decimal::Uint128{1} << 63;
    if (!d.is_negative() && m < kMinMagnitude) return static_cast<std::int64_t>(m);
    if (d.is_negative() && m < kMinMagnitude) return -static_cast<std::int64_t>(m);
    if (d.is_negative() && m == kMinMagnitude) return std::numeric_limits<std::int64_t>::min();
  }
  return std::nullopt;
}

class GenerateSeriesState final : public ValueSequence {
 public:
  GenerateSeriesState(std::int64_t start, std::int64_t stop, std::int64_t step)
      : current_(start), step_(step), stop_(stop) {}

  std::optional<Value> next() override {
    if (!active_) return std::nullopt;
    if ((step_ > 0 && current_ > stop_) || (step_ < 0 && current_ < stop_)) {
      active_ = false;
      return std::nullopt;
    }
    const std::int64_t out = current_;
    // A step past the 64-bit range ends the series after the last representable value.
    if (__builtin_add_overflow(current_, step_, &current_)) active_ = false;
    return Value::integer(out);
  }

 private:
  bool active_ = true;
  std::int64_t current_;
  std::int64_t step_;
  std::int64_t stop_;
};

// ---- string_to_table ----

class LiteralSplitValues final : public ValueSequence {
 public:
  LiteralSplitValues(std::string haystack, std::string delimiter)
      : haystack_(std::move(haystack)), delimiter_(std::move(delimiter)) {}

  std::optional<Value> next() override {
    if (finished_) return std::nullopt;
    if (delimiter_.empty()) {
      if (position_ >= haystack_.size()) {
        finished_ = true;
        return std::nullopt;
      }
      std::size_t end = position_;
      char32_t cp = 0;
      zoq_core::utf8::next(haystack_, end, cp);
      auto piece = haystack_.substr(position_, end - position_);
      position_ = end;
      if (position_ >= haystack_.size()) finished_ = true;
      return Value::str(std::move(piece));
    }
    const auto found = haystack_.find(delimiter_, position_);
    if (found == std::string::npos) {
      finished_ = true;
      return Value::str(haystack_.substr(position_));
    }
    auto piece = haystack_.substr(position_, found - position_);
    position_ = found + delimiter_.size();
    return Value::str(std::move(piece));
  }

 private:
  std::string haystack_;
  std::string delimiter_;
  std::size_t position_ = 0;
  bool finished_ = false;
};

// ---- regexp_split_to_table ----

class RegexSplitValues final : public ValueSequence {
 public:
  RegexSplitValues(std::string haystack, std::unique_ptr<const re2::RE2> pattern)
      : haystack_(std::move(haystack)), pattern_(std::move(pattern)) {}

  std::optional<Value> next() override {
    if (finished_) return std::nullopt;
    if (search_exhausted_) return final_piece();
    // The whole haystack stays visible, so anchors and word boundaries see what precedes.
    const re2::StringPiece text(haystack_);
    re2::StringPiece match;
    if (search_from_ > text.size() ||
        !pattern_->Match(text, search_from_, text.size(), re2::RE2::UNANCHORED, &match, 1)) {
      return final_piece();
    }
    const auto s = static_cast<std::size_t>(match.data() - text.data());
    const auto e = s + match.size();
    auto piece = haystack_.substr(piece_start_, s - piece_start_);
    piece_start_ = e;
    if (!match.empty()) {
      search_from_ = e;
    } else if (s >= text.size()) {
      search_exhausted_ = true;
    } else {
      std::size_t after = s;
      char32_t cp = 0;
      zoq_core::utf8::next(haystack_, after, cp);
      search_from_ = after;
    }
    return Value::str(std::move(piece));
  }

 private:
  std::optional<Value> final_piece() {
    finished_ = true;
    return Value::str(haystack_.substr(std::min(piece_start_, haystack_.size())));
  }

  std::string haystack_;
  std::unique_ptr<const re2::RE2> pattern_;
  std::size_t piece_start_ = 0;
  std::size_t search_from_ = 0;
  bool search_exhausted_ = false;
  bool finished_ = false;
};

// ---- JSON ----

SQLResult<json::JsonValue> json_table_arg(const Value& v, std::string_view function) {
  if (v.kind() != ValueKind::Str) return json::value_to_json(v);
  auto doc = json::parse_json(v.as_str());
  if (!doc) {
    const auto* tm = doc.error().as<SQLError::TypeMismatch>();
    return mismatch(fmt::format("{}: {}", function, tm ? tm->text : doc.error().to_string()));
  }
  return std::move(*doc);
}

Value json_table_value_to_text(const json::JsonValue& v) {
  switch (v.kind()) {
    case json::JsonValue::Kind::Null: return Value::null();
    case json::JsonValue::Kind::Bool: return Value::str(v.as_bool() ? "true" : "false");
    case json::JsonValue::Kind::String: return Value::str(v.as_string());
    default: return Value::str(json::json_to_text(v));
  }
}

class JsonArrayValues final : public ValueSequence {
 public:
  explicit JsonArrayValues(json::JsonValue doc) : doc_(std::move(doc)) {}
  std::optional<Value> next() override {
    const auto& items = doc_.as_array();
    if (index_ >= items.size()) return std::nullopt;
    return json_table_value_to_text(items[index_++]);
  }

 private:
  json::JsonValue doc_;
  std::size_t index_ = 0;
};

class JsonEachRows final : public RowStream::Source {
 public:
  JsonEachRows(json::JsonValue doc, std::string key_column, std::string value_column,
               std::optional<std::string> qualifier)
      : doc_(std::move(doc)), key_column_(std::move(key_column)), value_column_(std::move(value_column)),
        qualifier_(std::move(qualifier)) {}

  std::optional<SQLResult<Row>> next() override {
    const auto& members = doc_.as_object();
    if (index_ >= members.size()) return std::nullopt;
    const auto& m = members[index_++];
    Row row;
    row.insert_or_assign(key_column_, Value::str(m.key));
    row.insert_or_assign(value_column_, json_table_value_to_text(m.value));
    if (qualifier_) row = prefix_row(*qualifier_, std::move(row));
    return SQLResult<Row>(std::move(row));
  }

 private:
  json::JsonValue doc_;
  std::string key_column_;
  std::string value_column_;
  std::optional<std::string> qualifier_;
  std::size_t index_ = 0;
};

class UnnestValues final : public ValueSequence {
 public:
  explicit UnnestValues(std::vector<Value> values) : values_(std::move(values)) {}
  std::optional<Value> next() override {
    while (arg_ < values_.size()) {
      const Value& v = values_[arg_];
      if (v.kind() != ValueKind::List) {
        ++arg_;
        return v;
      }
      const auto& items = v.as_list();
      if (element_ < items.size()) return items[element_++];
      ++arg_;
      element_ = 0;
    }
    return std::nullopt;
  }

 private:
  std::vector<Value> values_;
  std::size_t arg_ = 0;
  std::size_t element_ = 0;
};

}  // namespace

SQLResult<ValueSequencePtr> generate_series_values(std::vector<Value> values) {
  if (values.size() < 2 || values.size() > 3) return mismatch("generate_series requires 2-3 args");
  static constexpr std::string_view kLabels[] = {"start", "stop", "step"};
  std::int64_t bounds[3] = {0, 0, 1};
  for (std::size_t i = 0; i < values.size(); ++i) {
    auto n = series_integer(values[i]);
    if (!n) return mismatch(fmt::format("generate_series {} must be an integer", kLabels[i]));
    bounds[i] = *n;
  }
  if (bounds[2] == 0) return mismatch("generate_series step cannot be 0");
  return std::make_unique<GenerateSeriesState>(bounds[0], bounds[1], bounds[2]);
}

SQLResult<ValueSequencePtr> string_to_table_values(std::vector<Value> values) {
  if (values.size() != 2) return mismatch("string_to_table requires 2 args");
  if (values[0].kind() != ValueKind::Str) return mismatch("string_to_table arg 1");
  if (values[1].kind() != ValueKind::Str) return mismatch("string_to_table arg 2");
  return std::make_unique<LiteralSplitValues>(values[0].as_str(), values[1].as_str());
}

SQLResult<ValueSequencePtr> regexp_split_values(std::vector<Value> values) {
  if (values.size() != 2) return mismatch("regexp_split_to_table requires 2 args");
  if (values[0].kind() != ValueKind::Str) return mismatch("regexp_split_to_table arg 1");
  if (values[1].kind() != ValueKind::Str) return mismatch("regexp_split_to_table arg 2");
  re2::RE2::Options options;
  options.set_log_errors(false);
  auto pattern = std::make_unique<const re2::RE2>(values[1].as_str(), options);
  if (!pattern->ok()) return mismatch(fmt::format("invalid regex: {}", pattern->error()));
  return std::make_unique<RegexSplitValues>(values[0].as_str(), std::move(pattern));
}

SQLResult<ValueSequencePtr> json_array_values(std::string_view dispatch_name, std::vector<Value> values) {
  if (values.size() != 1) return mismatch(fmt::format("{} takes 1 arg", dispatch_name));
  auto doc = json_table_arg(values[0], dispatch_name);
  if (!doc) return std::unexpected(std::move(doc.error()));
  if (doc->kind() != json::JsonValue::Kind::Array) {
    return mismatch(fmt::format("{}: argument is not an array", dispatch_name));
  }
  return std::make_unique<JsonArrayValues>(std::move(*doc));
}

std::pair<std::string, std::string> json_each_columns(std::span<const std::string> column_aliases) {
  return {column_aliases.size() > 0 ? column_aliases[0] : "key", column_aliases.size() > 1 ? column_aliases[1] : "value"};
}

SQLResult<RowStream> json_each_row_stream(std::string_view dispatch_name, std::vector<Value> values,
                                          const std::optional<std::string>& alias,
                                          std::span<const std::string> column_aliases) {
  if (values.size() != 1) return mismatch(fmt::format("{} takes 1 arg", dispatch_name));
  auto doc = json_table_arg(values[0], dispatch_name);
  if (!doc) return std::unexpected(std::move(doc.error()));
  if (doc->kind() != json::JsonValue::Kind::Object) {
    return mismatch(fmt::format("{}: argument is not an object", dispatch_name));
  }
  // parse_json and value_to_json keep object keys unique and in ascending byte order.
  auto [key, value] = json_each_columns(column_aliases);
  return RowStream(std::make_unique<JsonEachRows>(std::move(*doc), std::move(key), std::move(value), alias));
}

ValueSequencePtr unnest_values(std::vector<Value> values) { return std::make_unique<UnnestValues>(std::move(values)); }

bool is_json_array_elements_name(std::string_view n) {
  return n == "json_array_elements" || n == "jsonb_array_elements" || n == "json_array_elements_text" ||
         n == "jsonb_array_elements_text";
}

bool is_json_each_name(std::string_view n) {
  return n == "json_each" || n == "jsonb_each" || n == "json_each_text" || n == "jsonb_each_text";
}

}  // namespace zoq_engine::sql::select
