#include "zoq-storage/vector_index/config/parsing.h"

#include <fmt/format.h>

#include <limits>

namespace zoq_storage::vector_index::config::parsing {

namespace {

using backend::StorageBackendError;

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool names_match(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

bool matches_any(std::string_view name, std::span<const std::string_view> names) {
  for (auto candidate : names) {
    if (names_match(name, candidate)) return true;
  }
  return false;
}

// Decimal digits with at most one leading '+', within `max`; none otherwise.
std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t max) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (max - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

StorageResult<std::optional<std::pair<std::string, std::uint64_t>>> read_unsigned(
    const ParameterMap& params, std::span<const std::string_view> names, std::uint64_t max, std::string_view method) {
  auto found = find_parameter(params, names, method);
  if (!found) return std::unexpected(std::move(found.error()));
  if (!*found) return std::optional<std::pair<std::string, std::uint64_t>>();
  auto& [name, text] = **found;
  auto value = parse_unsigned(text, max);
  if (!value) {
    return std::unexpected(
        StorageBackendError::other(fmt::format("invalid persisted {} parameter `{}` value `{}`", method, name, text)));
  }
  return std::optional<std::pair<std::string, std::uint64_t>>(std::pair(std::move(name), *value));
}

}  // namespace

StorageResult<void> reject_unknown_parameters(const ParameterMap& params, std::span<const std::string_view> allowed,
                                              std::string_view method) {
  for (const auto& [name, value] : params) {
    if (!matches_any(name, allowed)) {
      return std::unexpected(StorageBackendError::other(fmt::format("unsupported persisted {} parameter `{}`", method, name)));
    }
  }
  return {};
}

StorageResult<std::optional<std::pair<std::string, std::string>>> find_parameter(
    const ParameterMap& params, std::span<const std::string_view> names, std::string_view method) {
  std::optional<std::pair<std::string, std::string>> found;
  for (const auto& [name, value] : params) {
    if (!matches_any(name, names)) continue;
    if (found) {
      return std::unexpected(StorageBackendError::other(
          fmt::format("duplicate persisted {} parameters `{}` and `{}`", method, found->first, name)));
    }
    found.emplace(name, value);
  }
  return found;
}

StorageResult<std::size_t> read_positive_usize(const ParameterMap& params, std::span<const std::string_view> names,
                                               std::size_t fallback, std::string_view method) {
  auto read = read_unsigned(params, names, std::numeric_limits<std::size_t>::max(), method);
  if (!read) return std::unexpected(std::move(read.error()));
  if (!*read) return fallback;
  if ((*read)->second == 0) {
    return std::unexpected(StorageBackendError::other(
        fmt::format("persisted {} parameter `{}` must be greater than zero", method, (*read)->first)));
  }
  return static_cast<std::size_t>((*read)->second);
}

StorageResult<std::uint64_t> read_u64(const ParameterMap& params, std::span<const std::string_view> names,
                                      std::uint64_t fallback, std::string_view method) {
  auto read = read_unsigned(params, names, std::numeric_limits<std::uint64_t>::max(), method);
  if (!read) return std::unexpected(std::move(read.error()));
  if (!*read) return fallback;
  return (*read)->second;
}

}  // namespace zoq_storage::vector_index::config::parsing
