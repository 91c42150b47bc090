// The error of the scoring module: invalid scorer parameters or probabilities, and arithmetic
// that left the finite range. Callers outside the module report it by its display text.
#pragma once

#include <cstdint>
#include <string>

#include "zoq-core/error.h"

namespace zoq_scoring::error {

enum class ScoringErrorKind : std::uint8_t { InvalidInput, ArithmeticOverflow };

class ScoringError : public zoq_core::error::Error<ScoringErrorKind> {
 public:
  using Error::Error;

  static ScoringError invalid_input(std::string message) {
    return ScoringError(ScoringErrorKind::InvalidInput, std::move(message));
  }
  static ScoringError arithmetic_overflow(std::string message) {
    return ScoringError(ScoringErrorKind::ArithmeticOverflow, std::move(message));
  }

  // "invalid scoring input: {}" or "scoring arithmetic overflow: {}".
  std::string display() const;
};

template <class T>
using ScoringResult = zoq_core::error::Result<T, ScoringError>;

}  // namespace zoq_scoring::error
