// The error of the media schemes' file, range and asset-store steps: a kind that tells the
// scheme bodies which failures fall through silently (a missing file) and which are logged.
#pragma once

#include <string>

#include "zoq-core/error.h"

namespace pelk_lib::media {

enum class MediaErrorKind {
  NotFound,       // the file or item does not exist
  InvalidInput,   // a refused path, Range header or range
  UnexpectedEof,  // the file ended before the requested bytes
  Io,             // any other operating-system failure
  Store,          // the media-asset store failed
  Other,          // a lost background step
};

struct MediaError : zoq_core::error::Error<MediaErrorKind> {
  using zoq_core::error::Error<MediaErrorKind>::Error;

  std::string display() const {
    return cause ? message + ": " + cause->chain_text() : message;
  }
};

template <class T>
using MediaResult = zoq_core::error::Result<T, MediaError>;

inline std::unexpected<MediaError> media_fail(MediaErrorKind kind, std::string message) {
  return std::unexpected<MediaError>(MediaError(kind, std::move(message)));
}

}  // namespace pelk_lib::media
