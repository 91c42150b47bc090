#include "sqllogictest/result_format.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "zoq-sql/expr/conversion.h"

namespace zoq_tools::sqllogictest {
namespace {

using zoq_core::types::value::ValueKind;

std::string printable(std::string text) {
  if (text.empty()) return "(empty)";
  for (char& c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) c = '@';
  }
  return text;
}

// The non-finite floats keep their text: truncating them to an integer is meaningless.
std::string truncated(double x) {
  if (!std::isfinite(x)) return zoq_sql::expr::conversion::float_to_text(x);
  const double t = std::trunc(x);
  return fmt::format("{:.0f}", t == 0 ? 0.0 : t);
}

std::string as_integer(const Value& v) {
  switch (v.kind()) {
    case ValueKind::Bool:
      return v.as_bool() ? "1" : "0";
    case ValueKind::Int:
      return fmt::format("{}", v.as_int());
    case ValueKind::Float:
      return truncated(v.as_float());
    case ValueKind::Decimal: {
      auto t = v.as_decimal().trunc().to_sql_string();
      return t == "-0" ? "0" : t;
    }
    default:
      return printable(zoq_sql::expr::conversion::value_to_string(v));
  }
}

std::string as_real(const Value& v) {
  switch (v.kind()) {
    case ValueKind::Bool:
      return v.as_bool() ? "1.000" : "0.000";
    case ValueKind::Int:
      return fmt::format("{:.3f}", static_cast<double>(v.as_int()));
    case ValueKind::Float:
      if (!std::isfinite(v.as_float())) return zoq_sql::expr::conversion::float_to_text(v.as_float());
      return fmt::format("{:.3f}", v.as_float());
    case ValueKind::Decimal:
      if (auto f = v.as_decimal().to_f64()) return fmt::format("{:.3f}", *f);
      return v.as_decimal().to_sql_string();
    default:
      return printable(zoq_sql::expr::conversion::value_to_string(v));
  }
}

}  // namespace

std::string format_value(const Value& v, char type) {
  if (v.is_null()) return "NULL";
  switch (type) {
    case 'I':
      return as_integer(v);
    case 'R':
      return as_real(v);
    default:
      return printable(zoq_sql::expr::conversion::value_to_string(v));
  }
}

std::vector<std::string> format_result(const ResultRows& rows, std::string_view types, SortMode sort) {
  std::vector<std::vector<std::string>> printed;
  printed.reserve(rows.size());
  for (const auto& row : rows) {
    std::vector<std::string> line;
    line.reserve(row.size());
    for (std::size_t i = 0; i < row.size(); ++i) line.push_back(format_value(row[i], i < types.size() ? types[i] : 'T'));
    printed.push_back(std::move(line));
  }
  if (sort == SortMode::RowSort) std::sort(printed.begin(), printed.end());
  std::vector<std::string> values;
  for (auto& row : printed) {
    for (auto& v : row) values.push_back(std::move(v));
  }
  if (sort == SortMode::ValueSort) std::sort(values.begin(), values.end());
  return values;
}

std::expected<std::string, std::string> hash_values(const std::vector<std::string>& values) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1) {
    return std::unexpected(std::string("MD5 is not available"));
  }
  for (const auto& v : values) {
    if (EVP_DigestUpdate(ctx.get(), v.data(), v.size()) != 1 || EVP_DigestUpdate(ctx.get(), "\n", 1) != 1) {
      return std::unexpected(std::string("MD5 digest failed"));
    }
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest, &size) != 1) return std::unexpected(std::string("MD5 digest failed"));
  std::string hex;
  hex.reserve(size * 2);
  for (unsigned int i = 0; i < size; ++i) hex += fmt::format("{:02x}", digest[i]);
  return hex;
}

std::expected<std::vector<std::string>, std::string> comparison_lines(const std::vector<std::string>& values,
                                                                      std::size_t hash_threshold) {
  if (hash_threshold == 0 || values.size() <= hash_threshold) return values;
  auto hash = hash_values(values);
  if (!hash) return std::unexpected(std::move(hash.error()));
  return std::vector<std::string>{fmt::format("{} values hashing to {}", values.size(), *hash)};
}

}  // namespace zoq_tools::sqllogictest
