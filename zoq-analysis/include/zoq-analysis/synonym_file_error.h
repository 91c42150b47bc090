// The failure to read a synonym file: the file is missing, or it could not be read as text.
// Kept apart from the token filters so that the analysis error can carry it by value.
#pragma once

#include <cstdint>
#include <string>

#include "zoq-core/error.h"

namespace zoq_analysis::token_filter {

enum class SynonymFileErrorKind : std::uint8_t { NotFound, Io };

struct SynonymFileError {
  SynonymFileErrorKind kind = SynonymFileErrorKind::NotFound;
  std::string path;
  // Io: the platform's text of the read failure.
  std::string source;

  static SynonymFileError not_found(std::string path);
  static SynonymFileError io(std::string path, std::string source);

  // "synonym file not found: {path}" or "failed to read synonym file `{path}`: {source}".
  std::string display() const;
  // The read failure of Io; none for NotFound.
  zoq_core::error::CausePtr cause() const;
  // `NotFound("p")` or `Io { path: "p", source: "..." }`.
  std::string debug() const;

  friend bool operator==(const SynonymFileError&, const SynonymFileError&) = default;
};

}  // namespace zoq_analysis::token_filter
