// The clock, random UUIDs and the lenient timestamp reader.
#include <chrono>

#include <fmt/format.h>

#include "expr/encoding/encoding.h"
#include "expr/time/time_ops.h"
#include "zoq-core/debug_text.h"
#include "zoq-core/ids.h"
#include "zoq-core/types/temporal_pattern.h"

namespace zoq_sql::expr::time {

namespace tc = zoq_core::types::temporal;

std::int64_t now_micros() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::floor<std::chrono::microseconds>(since_epoch).count();
}

// Identifiers must not be guessable from the clock, so they come from the OS random source.
std::string generate_random_uuid() {
  std::uint8_t b[16];
  zoq_core::ids::os_random_bytes(b, sizeof b);
  b[6] = static_cast<std::uint8_t>(0x40 | (b[6] & 0x0F));
  b[8] = static_cast<std::uint8_t>(0x80 | (b[8] & 0x3F));
  const std::string hex = encoding::hex_encode(b);
  return fmt::format("{}-{}-{}-{}-{}", hex.substr(0, 8), hex.substr(8, 4), hex.substr(12, 4), hex.substr(16, 4),
                     hex.substr(20));
}

SQLResult<NaiveDateTime> parse_timestamp(std::string_view text) {
  const auto naive = [](const tc::PatternFields& f, bool apply_offset) -> std::optional<NaiveDateTime> {
    auto days = f.days();
    if (!days) return std::nullopt;
    std::int64_t micros = *days * tc::kMicrosPerDay + f.time_of_day_micros();
    if (apply_offset && f.offset_seconds) micros -= static_cast<std::int64_t>(*f.offset_seconds) * tc::kMicrosPerSecond;
    auto dt = naive_from_micros(micros);
    if (!dt) return std::nullopt;
    dt->nanos += f.nanos % 1000;  // keep the digits finer than a microsecond
    return *dt;
  };
  if (auto f = tc::parse_rfc3339(text)) {
    if (auto dt = naive(*f, true)) return *dt;
  }
  for (std::string_view pattern : {"%Y-%m-%d %H:%M:%S%.f", "%Y-%m-%dT%H:%M:%S%.f", "%Y-%m-%d %H:%M:%S%.f%#z",
                                   "%Y-%m-%d"}) {
    if (auto f = tc::parse_pattern(text, pattern)) {
      if (auto dt = naive(*f, false)) return *dt;
    }
  }
  std::string message = "cannot parse timestamp ";
  zoq_core::debug_text::append_quoted(message, text);
  return std::unexpected(SQLError::type_mismatch(std::move(message)));
}

}  // namespace zoq_sql::expr::time
