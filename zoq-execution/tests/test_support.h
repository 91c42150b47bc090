// Small builders shared by the operator tests.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "zoq-execution/physical.h"
#include "zoq-execution/scalar/scalar_expr.h"
#include "zoq-execution/scan.h"

namespace zoq_execution::testing {

using batch::Batch;
using batch::Row;
using batch::Value;
using physical::ExecError;
using physical::ExecResult;
using physical::ExecStatus;

inline Value I(std::int64_t v) { return Value::integer(v); }
inline Value S(std::string v) { return Value::str(std::move(v)); }
inline Value N() { return Value::null(); }

using scalar::ScalarExpr;

inline ScalarExpr col(std::string name) { return ScalarExpr::Column{std::move(name)}; }
inline ScalarExpr lit(Value v) { return ScalarExpr::Literal{std::move(v)}; }
inline ScalarExpr bin(scalar::BinaryOp op, ScalarExpr l, ScalarExpr r) {
  return ScalarExpr::Binary{op, std::move(l), std::move(r)};
}
// The `*` of a SELECT list; evaluating it is an error.
inline ScalarExpr star() { return ScalarExpr{}; }

// A one-column row {col: v}.
inline Row row1(const std::string& col, Value v) { return Row{{col, std::move(v)}}; }

inline std::vector<Row> int_rows(const std::string& col, std::initializer_list<std::int64_t> vs) {
  std::vector<Row> out;
  for (auto v : vs) out.push_back(row1(col, I(v)));
  return out;
}

inline physical::OperatorPtr scan_of(std::vector<std::string> cols, std::vector<Row> rows) {
  return scan::TableScan::from_rows(std::move(cols), std::move(rows));
}

// Hands out fixed batches, then optionally an error; counts opens and closes.
class ScriptedOperator final : public physical::PhysicalOperator {
 public:
  ScriptedOperator(std::vector<std::string> cols, std::vector<std::vector<Row>> batches)
      : cols_(std::move(cols)), batches_(std::move(batches)) {}
  std::span<const std::string> schema() const override { return cols_; }
  ExecStatus open() override {
    ++opens;
    pos_ = 0;
    if (open_error) return std::unexpected(*open_error);
    return {};
  }
  ExecResult<std::optional<Batch>> next() override {
    ++nexts;
    if (pos_ < batches_.size()) return Batch{{cols_}, batches_[pos_++]};
    if (next_error) return std::unexpected(*next_error);
    return std::nullopt;
  }
  ExecStatus close() override {
    ++closes;
    if (close_error) return std::unexpected(*close_error);
    return {};
  }

  std::optional<ExecError> open_error, next_error, close_error;
  int opens = 0, nexts = 0, closes = 0;

 private:
  std::vector<std::string> cols_;
  std::vector<std::vector<Row>> batches_;
  std::size_t pos_ = 0;
};

inline std::vector<Row> drain(physical::PhysicalOperator& op) {
  auto r = physical::run_to_rows(op);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().to_string());
  return r ? std::move(r->rows) : std::vector<Row>{};
}

inline std::vector<std::size_t> batch_sizes(physical::PhysicalOperator& op) {
  std::vector<std::size_t> sizes;
  EXPECT_TRUE(op.open().has_value());
  for (;;) {
    auto b = op.next();
    EXPECT_TRUE(b.has_value());
    if (!b || !*b) break;
    sizes.push_back((*b)->rows.size());
  }
  EXPECT_TRUE(op.close().has_value());
  return sizes;
}

inline std::vector<std::int64_t> ints(const std::vector<Row>& rows, const std::string& col) {
  std::vector<std::int64_t> out;
  for (const auto& r : rows) {
    const auto& v = batch::row_value(r, col);
    out.push_back(v.is_null() ? -999 : v.as_int());
  }
  return out;
}

}  // namespace zoq_execution::testing

#include <filesystem>
#include <random>

#include "zoq-core/temp_dir.h"

namespace zoq_execution::testing {

// Number of entries in this process's private temporary folder (spill files and directories).
inline std::size_t temp_entries() {
  auto dir = zoq_core::temp_dir::process_temp_dir();
  if (!dir) return 0;
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator((*dir)->dir())) ++n;
  return n;
}

// Rows {k: small int or NULL, v: sequence number, s: a string of a few bytes}, deterministic.
inline std::vector<Row> generated_rows(std::size_t n, std::uint32_t seed, int key_range = 50) {
  std::mt19937 rng(seed);
  std::vector<Row> rows;
  for (std::size_t i = 0; i < n; ++i) {
    const int k = static_cast<int>(rng() % (key_range + 1));
    Row r;
    r.emplace("k", k == key_range ? Value::null() : Value::integer(k));
    r.emplace("v", Value::integer(static_cast<std::int64_t>(i)));
    r.emplace("s", Value::str(std::string(1 + rng() % 5, static_cast<char>('a' + rng() % 26))));
    rows.push_back(std::move(r));
  }
  return rows;
}

inline constexpr std::uint64_t kTinyWorkMem = 64 * 1024;
inline constexpr std::uint64_t kLargeWorkMem = 64ull * 1024 * 1024;

}  // namespace zoq_execution::testing
