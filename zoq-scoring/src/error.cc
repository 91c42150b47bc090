#include "zoq-scoring/error.h"

namespace zoq_scoring::error {

std::string ScoringError::display() const {
  switch (kind) {
    case ScoringErrorKind::InvalidInput: return "invalid scoring input: " + message;
    case ScoringErrorKind::ArithmeticOverflow: return "scoring arithmetic overflow: " + message;
  }
  return message;
}

}  // namespace zoq_scoring::error
