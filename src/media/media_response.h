// The request and response records the media schemes work on, independent of who carries
// them (the web view's scheme handler or the loopback HTTP server), and the builders of the
// responses the schemes share: the range-aware 200/206/416 forms and the plain statuses.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelk_lib::media {

using Bytes = std::vector<std::uint8_t>;
using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct MediaRequest {
  std::string method = "GET";
  std::string uri;       // the whole URI, for diagnostics only
  std::string path;      // the URI's path: no host, no query, not percent-decoded
  std::string query;     // the text after "?", empty when none
  HeaderList headers;    // as received; names compare case-insensitively

  // The first header of that name (ASCII case-insensitive), or nothing.
  std::optional<std::string_view> header(std::string_view name) const;
};

struct MediaResponse {
  int status = 200;
  HeaderList headers;  // in the order they are sent
  Bytes body;

  std::optional<std::string_view> header(std::string_view name) const;
};

inline constexpr std::string_view kMediaCacheControl = "private, max-age=31536000";

// The 200 form with all of `bytes`, or the 206/416 form when the request's Range asks.
MediaResponse video_bytes_response(const HeaderList& request_headers, std::string_view mime, Bytes bytes);
MediaResponse video_partial_response(std::string_view mime, std::uint64_t total, std::uint64_t first,
                                     std::uint64_t last, Bytes range_bytes);
MediaResponse video_range_not_satisfiable_response(std::uint64_t total);

// A status with a short text body and no headers: 400 "bad request", 404 "not found", ...
MediaResponse plain_status_response(int status, std::string_view text);
inline MediaResponse bad_request() { return plain_status_response(400, "bad request"); }
inline MediaResponse not_found() { return plain_status_response(404, "not found"); }
inline MediaResponse read_failed() { return plain_status_response(500, "read failed"); }
inline MediaResponse unsupported_media_type() { return plain_status_response(415, "unsupported media type"); }

// Checks what a transport would refuse to send: a status outside 100..599, a header name
// that is not an HTTP token, or a value with control characters or bytes above 126.
bool is_valid_response(const MediaResponse& response);

// A response that cannot be sent as built becomes a 500 with no headers: a failure must
// not reach the page as an empty success.
MediaResponse assembled_or_error(MediaResponse response);

// The reason phrase of a status code ("Partial Content").
std::string_view reason_phrase(int status);

}  // namespace pelk_lib::media
