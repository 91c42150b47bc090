#include "sqllogictest/command_line.h"

#include <fmt/format.h>

namespace zoq_tools::sqllogictest {
namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::expected<std::string, std::string> decode_hex(std::string_view hex) {
  if (hex.empty()) return std::unexpected(std::string("the key is empty"));
  if (hex.size() % 2 != 0) return std::unexpected(std::string("the key must have an even number of hex digits"));
  std::string out;
  out.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int hi = hex_digit(hex[i]);
    const int lo = hex_digit(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::unexpected(std::string("the key must be hex digits only"));
    out += static_cast<char>(hi * 16 + lo);
  }
  return out;
}

std::expected<Options, std::string> parse_command_line(std::span<const std::string_view> args) {
  Options o;
  bool only_files = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const auto a = args[i];
    if (!only_files && (a == "--db" || a == "--key" || a == "--postgres")) {
      if (i + 1 >= args.size()) return std::unexpected(fmt::format("{} needs a value", a));
      const auto value = args[++i];
      if (a == "--db") {
        if (o.db) return std::unexpected(std::string("--db given twice"));
        if (value.empty()) return std::unexpected(std::string("--db needs a path"));
        o.db = std::filesystem::path(value);
      } else if (a == "--postgres") {
        if (o.postgres) return std::unexpected(std::string("--postgres given twice"));
        o.postgres = std::string(value);
      } else {
        if (o.key) return std::unexpected(std::string("--key given twice"));
        auto key = decode_hex(value);
        if (!key) return std::unexpected(std::move(key.error()));
        o.key = std::move(*key);
      }
    } else if (!only_files && a == "--") {
      only_files = true;
    } else if (!only_files && a.starts_with("-") && a.size() > 1) {
      return std::unexpected(fmt::format("unknown option `{}`", a));
    } else {
      o.files.emplace_back(a);
    }
  }
  if (o.files.empty()) return std::unexpected(std::string("no test file given"));
  // The database and key belong to the engine; a server brings its own.
  if (o.postgres && (o.db || o.key)) return std::unexpected(std::string("--postgres cannot be combined with --db or --key"));
  return o;
}

}  // namespace zoq_tools::sqllogictest
