// Checks the decimal type against reference results computed by decimal_oracle.py with
// Python's decimal module (see that script for the rules it emulates). Every case the script
// prints must match; a missing or truncated script output fails the test.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "zoq-core/types/decimal.h"

namespace zoq_core::types::decimal {
namespace {

std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    out.push_back(line.substr(start, tab - start));
    if (tab == std::string::npos) return out;
    start = tab + 1;
  }
}

std::string from_hex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

double float_from_hex(const std::string& hex) {
  return std::bit_cast<double>(static_cast<std::uint64_t>(std::stoull(hex, nullptr, 16)));
}

std::string float_to_hex(double x) {
  return fmt::format("{:016x}", std::bit_cast<std::uint64_t>(x));
}

// "neg:scale:magnitude".
DecimalValue value_arg(const std::string& field) {
  const std::size_t c1 = field.find(':');
  const std::size_t c2 = field.find(':', c1 + 1);
  Uint128 m = 0;
  for (const char c : field.substr(c2 + 1)) m = m * 10 + static_cast<unsigned>(c - '0');
  const auto scale = static_cast<std::uint32_t>(std::stoul(field.substr(c1 + 1, c2 - c1 - 1)));
  const auto d = DecimalValue::from_parts(field[0] == '1', scale, m);
  if (!d) ADD_FAILURE() << "bad oracle value " << field;
  return d.value_or(DecimalValue{});
}

std::string shown(const std::optional<DecimalValue>& d) {
  return d ? d->to_sql_string() : "none";
}

std::string ordering_text(std::strong_ordering o) {
  return o == std::strong_ordering::less ? "lt" : o == std::strong_ordering::equal ? "eq" : "gt";
}

// The engine's answer for one oracle case, in the oracle's notation.
std::string engine_result(const std::vector<std::string>& f) {
  const std::string& op = f[0];
  if (op == "parse") return shown(DecimalValue::parse(from_hex(f[1])));
  if (op == "from_f64_lossy") return shown(DecimalValue::from_f64_lossy(float_from_hex(f[1])));
  const DecimalValue a = value_arg(f[1]);
  if (op == "add") return shown(a.checked_add(value_arg(f[2])));
  if (op == "sub") return shown(a.checked_sub(value_arg(f[2])));
  if (op == "mul") return shown(a.checked_mul(value_arg(f[2])));
  if (op == "div") return shown(a.checked_div(value_arg(f[2])));
  if (op == "rem") return shown(a.checked_rem(value_arg(f[2])));
  if (op == "cmp") return ordering_text(a.cmp(value_arg(f[2])));
  if (op == "canonical") return a.to_canonical_string();
  if (op == "trunc") return a.trunc().to_sql_string();
  if (op == "ceil") return a.ceil().to_sql_string();
  if (op == "floor") return a.floor().to_sql_string();
  if (op == "round_dp") return a.round_dp(static_cast<std::uint32_t>(std::stoul(f[2]))).to_sql_string();
  if (op == "round_to_scale") return shown(a.round_to_scale(std::stoi(f[2])));
  if (op == "trunc_to_scale") return shown(a.trunc_to_scale(std::stoi(f[2])));
  if (op == "fits_precision") {
    return a.fits_precision(static_cast<std::uint32_t>(std::stoul(f[2])), std::stoi(f[3])) ? "true"
                                                                                           : "false";
  }
  if (op == "to_i64_trunc") {
    const auto v = a.to_i64_trunc();
    return v ? std::to_string(*v) : "none";
  }
  if (op == "to_f64") {
    const auto v = a.to_f64();
    return v ? float_to_hex(*v) : "none";
  }
  return "unknown op " + op;
}

void run_oracle(int seed, int count) {
  const std::string cmd = fmt::format("python3 '{}/zoq-core/tests/decimal_oracle.py' --seed {} --count {}",
                                      PELK_SOURCE_DIR, seed, count);
  FILE* pipe = ::popen(cmd.c_str(), "r");
  ASSERT_NE(pipe, nullptr) << cmd;
  std::string line;
  std::map<std::string, int> mismatches;
  std::size_t cases = 0;
  std::size_t declared = 0;
  bool ended = false;
  char buf[4096];
  while (std::fgets(buf, sizeof buf, pipe)) {
    line += buf;
    if (line.empty() || line.back() != '\n') continue;
    line.pop_back();
    if (line.starts_with("end ")) {
      declared = std::stoul(line.substr(4));
      ended = true;
    } else {
      const auto f = split_tabs(line);
      ++cases;
      const std::string got = engine_result(f);
      if (got != f.back()) {
        // Report a few per operation; the count tells the rest.
        if (++mismatches[f[0]] <= 5) {
          ADD_FAILURE() << "case: " << line << "\n  engine gave: " << got;
        }
      }
    }
    line.clear();
  }
  const int status = ::pclose(pipe);
  ASSERT_EQ(status, 0) << "oracle script failed: " << cmd;
  ASSERT_TRUE(ended) << "oracle output was cut short";
  EXPECT_EQ(cases, declared);
  for (const auto& [op, n] : mismatches) ADD_FAILURE() << op << ": " << n << " mismatches";
}

TEST(DecimalOracle, RandomCasesSeed1) { run_oracle(1, 5000); }
TEST(DecimalOracle, RandomCasesSeed2) { run_oracle(2, 5000); }

}  // namespace
}  // namespace zoq_core::types::decimal
