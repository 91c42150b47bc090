// File access of the media schemes: whole and ranged reads of a served file, the
// range-aware answer straight from disk, and the atomic restore of a file found elsewhere.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "media/media_error.h"
#include "media/media_response.h"

namespace pelk_lib::media {

// The whole file. A symbolic link at the last component is refused: scheme paths arrive
// here with their links already resolved, so a link means the folder changed under us.
MediaResult<Bytes> read_whole_file(const std::filesystem::path& path);

// Exactly last - first + 1 bytes starting at `first`; a file that ends early is an error.
MediaResult<Bytes> read_file_range(const std::filesystem::path& path, std::uint64_t first, std::uint64_t last);

// The 206 or 416 answer for the request's Range header read straight from `path`, or
// nothing when the request asks for no range (the caller then serves the whole content).
MediaResult<std::optional<MediaResponse>> video_file_range_response(const HeaderList& request_headers,
                                                                    const std::filesystem::path& path,
                                                                    std::string_view mime);

// The temporary sibling a cache restore writes first: the extension replaced by
// "pelk-cache.{pid}.{nanos}.tmp".
std::filesystem::path scheme_cache_tmp_path(const std::filesystem::path& target);

// Writes `bytes` to a temporary sibling and renames it over `target`, creating missing
// parent folders, so that readers never see a partly written file.
MediaResult<void> write_scheme_cache_file(const std::filesystem::path& target, const Bytes& bytes);

}  // namespace pelk_lib::media
