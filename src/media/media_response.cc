#include "media/media_response.h"

#include <algorithm>
#include <string>

#include "media/byte_range.h"

namespace pelk_lib::media {
namespace {

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::optional<std::string_view> find_header(const HeaderList& headers, std::string_view name) {
  for (const auto& [k, v] : headers) {
    if (iequals(k, name)) return std::string_view(v);
  }
  return std::nullopt;
}

void add_cross_origin_headers(HeaderList& h) {
  h.emplace_back("Access-Control-Allow-Origin", "*");
  h.emplace_back("Access-Control-Allow-Methods", "GET, OPTIONS");
  h.emplace_back("Access-Control-Allow-Headers", "Range, Content-Type");
  h.emplace_back("Access-Control-Expose-Headers", "Accept-Ranges, Content-Length, Content-Range");
}

bool is_token_char(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

std::optional<std::string_view> MediaRequest::header(std::string_view name) const {
  return find_header(headers, name);
}

std::optional<std::string_view> MediaResponse::header(std::string_view name) const {
  return find_header(headers, name);
}

MediaResponse video_partial_response(std::string_view mime, std::uint64_t total, std::uint64_t first,
                                     std::uint64_t last, Bytes range_bytes) {
  MediaResponse r;
  r.status = 206;
  r.headers.emplace_back("Content-Type", std::string(mime));
  r.headers.emplace_back("Cache-Control", std::string(kMediaCacheControl));
  r.headers.emplace_back("Accept-Ranges", "bytes");
  r.headers.emplace_back("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                                              std::to_string(total));
  r.headers.emplace_back("Content-Length", std::to_string(range_bytes.size()));
  add_cross_origin_headers(r.headers);
  r.body = std::move(range_bytes);
  return r;
}

MediaResponse video_range_not_satisfiable_response(std::uint64_t total) {
  MediaResponse r;
  r.status = 416;
  r.headers.emplace_back("Accept-Ranges", "bytes");
  r.headers.emplace_back("Content-Range", "bytes */" + std::to_string(total));
  r.headers.emplace_back("Content-Length", "0");
  add_cross_origin_headers(r.headers);
  return r;
}

MediaResponse video_bytes_response(const HeaderList& request_headers, std::string_view mime, Bytes bytes) {
  const auto range_header = find_header(request_headers, "Range");
  if (range_header) {
    if (!is_visible_ascii_header(*range_header)) return video_range_not_satisfiable_response(bytes.size());
    const ByteRange range = parse_byte_range(*range_header, bytes.size());
    if (range.outcome == ByteRange::Outcome::Unsatisfiable) {
      return video_range_not_satisfiable_response(bytes.size());
    }
    if (range.outcome == ByteRange::Outcome::Range) {
      const std::uint64_t total = bytes.size();
      Bytes slice(bytes.begin() + static_cast<std::ptrdiff_t>(range.first),
                  bytes.begin() + static_cast<std::ptrdiff_t>(range.last) + 1);
      Bytes().swap(bytes);  // the whole content is not needed past this point
      return video_partial_response(mime, total, range.first, range.last, std::move(slice));
    }
  }
  MediaResponse r;
  r.status = 200;
  r.headers.emplace_back("Content-Type", std::string(mime));
  r.headers.emplace_back("Cache-Control", std::string(kMediaCacheControl));
  r.headers.emplace_back("Accept-Ranges", "bytes");
  r.headers.emplace_back("Content-Length", std::to_string(bytes.size()));
  add_cross_origin_headers(r.headers);
  r.body = std::move(bytes);
  return r;
}

MediaResponse plain_status_response(int status, std::string_view text) {
  MediaResponse r;
  r.status = status;
  r.body.assign(text.begin(), text.end());
  return r;
}

bool is_valid_response(const MediaResponse& response) {
  if (response.status < 100 || response.status > 599) return false;
  for (const auto& [name, value] : response.headers) {
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) {
          return is_token_char(static_cast<unsigned char>(c));
        })) {
      return false;
    }
    for (unsigned char c : value) {
      if (c != '\t' && (c < 32 || c > 126)) return false;
    }
  }
  return true;
}

MediaResponse assembled_or_error(MediaResponse response) {
  if (is_valid_response(response)) return response;
  return plain_status_response(500, "internal error");
}

std::string_view reason_phrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 500: return "Internal Server Error";
    default: return "Unknown";
  }
}

}  // namespace pelk_lib::media
