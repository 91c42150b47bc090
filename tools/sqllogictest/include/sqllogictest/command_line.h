// The runner's command line: `zoq-sqllogictest [--db PATH] [--key HEX] [--postgres CONNINFO] FILE...`.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zoq_tools::sqllogictest {

struct Options {
  // The database every file runs on; none gives each file a new temporary database.
  std::optional<std::filesystem::path> db;
  // The key bytes, decoded from the hex text of --key.
  std::optional<std::string> key;
  // Run against a PostgreSQL server instead of the engine; an empty text leaves every
  // connection parameter to libpq's PG* environment variables.
  std::optional<std::string> postgres;
  std::vector<std::filesystem::path> files;
};

inline constexpr std::string_view kUsage = "usage: zoq-sqllogictest [--db PATH] [--key HEX] [--postgres CONNINFO] FILE...";

// The options of argv[1..]; the error says what is wrong (the key itself is never repeated).
std::expected<Options, std::string> parse_command_line(std::span<const std::string_view> args);

// Bytes from an even number of hex digits (either case).
std::expected<std::string, std::string> decode_hex(std::string_view hex);

}  // namespace zoq_tools::sqllogictest
