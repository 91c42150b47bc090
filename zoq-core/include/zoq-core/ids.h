// New record ids and the wall clock in the forms the stored data uses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zoq_core::ids {

inline constexpr std::size_t kIdLength = 21;

// A new 21-character id, each character drawn uniformly from the URL-safe alphabet
// A-Z a-z 0-9 _ - using the operating system's random source.
std::string new_id();

// `prefix` followed by a new id ("d_" + 21 characters for documents, and so on).
std::string new_prefixed_id(std::string_view prefix);

// Fills `out` with `n` bytes from the operating system's random source (getrandom).
void os_random_bytes(void* out, std::size_t n);

}  // namespace zoq_core::ids

namespace zoq_core::clock {

// Milliseconds since the Unix epoch, UTC.
std::int64_t unix_millis();

}  // namespace zoq_core::clock
