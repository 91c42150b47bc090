// The media-asset table as a source and sink of scheme responses: the ranged answer from a
// stored video and the import of bytes a scheme has read from disk.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "media/media_context.h"
#include "media/media_response.h"

namespace pelk_lib::media {

// The 206 or 416 answer for the request's Range header from the stored video under
// `relative_path`; nothing when no range is asked for, no store is open or nothing is stored.
MediaResult<std::optional<MediaResponse>> video_db_range_response(const MediaContext& context,
                                                                  std::string_view relative_path,
                                                                  const HeaderList& request_headers);

// Imports bytes read from `origin` into the table; failures are logged, never returned,
// because the caller serves its own copy of the bytes either way.
void cache_scheme_asset(const MediaContext& context, AssetKind kind, std::string_view relative_path,
                        std::string_view mime, const Bytes& bytes, const std::filesystem::path& origin);

}  // namespace pelk_lib::media
