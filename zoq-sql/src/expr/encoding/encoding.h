// Byte encodings of the text functions: Base64 (RFC 4648, standard alphabet, "=" padding),
// lower-case hexadecimal, and the MD5 digest (RFC 1321) as hexadecimal text.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zoq-sql/error.h"

namespace zoq_sql::expr::encoding {

using Bytes = std::vector<std::uint8_t>;

std::string base64_encode(std::span<const std::uint8_t> bytes);

// Lenient in what it drops, strict in what it reads: every character must be of the alphabet
// or "=" ("invalid base64 char {}"), leftover characters short of a group are dropped, and the
// output is shortened by the number of "=" seen.
zoq_sql::error::SQLResult<Bytes> base64_decode(std::string_view text);

// Two lower-case hexadecimal digits per byte.
std::string hex_encode(std::span<const std::uint8_t> bytes);

// The 32 lower-case hexadecimal digits of the MD5 digest.
std::string md5_hex(std::span<const std::uint8_t> bytes);

}  // namespace zoq_sql::expr::encoding
