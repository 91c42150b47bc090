// Priors of relevance computed from a document's stored fields before any query is seen:
// recency from a timestamp and authority from a level. Fusion adds their log-odds to the
// query evidence; a prior without information about a document gives the neutral 0.5.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "zoq-core/types/value.h"

namespace zoq_scoring::external_prior {

using zoq_core::types::value::Value;
using zoq_core::types::value::ValueMap;

// An immutable function of a document's fields, shared and callable from any thread.
using ExternalPrior = std::shared_ptr<const std::function<double(const ValueMap&)>>;

using LevelMap = std::map<std::string, double, std::less<>>;

// An instant on the UTC time line with nanosecond precision, wide enough for every year an
// RFC 3339 text can write.
struct Instant {
  std::int64_t unix_seconds = 0;
  std::uint32_t nanos = 0;  // 0 ..= 999,999,999

  friend bool operator==(const Instant&, const Instant&) = default;
};

// 0.5 + 0.4 e^(-age / tau) with the age of the field's timestamp in days (future stamps count
// as age 0); 0.5 without a parsable timestamp.
ExternalPrior recency_prior(std::string field, double tau_days);

// The probability that the field's level maps to; 0.5 for a missing field, a kind without a
// level text, or a level not in the map. Without a map: high 0.8, medium 0.6, low 0.4.
ExternalPrior authority_prior(std::string field, std::optional<LevelMap> levels = std::nullopt);

// A string holding an RFC 3339 date and time with an offset, as the UTC instant it denotes;
// none for any other value.
std::optional<Instant> parse_timestamp(const Value& value);

}  // namespace zoq_scoring::external_prior
