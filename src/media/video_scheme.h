// The "pelk-video" scheme: plays the videos of media turns. A video is looked for on disk
// under the data directory's videos folder, then in the media-asset table, then in the
// synchronised folder; a copy found elsewhere is put back on disk so that later requests,
// mostly Range requests from the player, are answered cheaply from the local file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "media/content_type.h"
#include "media/media_context.h"
#include "media/media_response.h"

namespace pelk_lib::media {

inline constexpr std::string_view kVideoScheme = "pelk-video";

// The types this scheme may answer with.
const ContentTypeAllowList& video_content_types();

// One response for one request; never fails.
MediaResponse serve_pelk_video(const MediaContext& context, const MediaRequest& request);

struct UncachedVideo {
  Bytes bytes;
  std::string mime;
};

// The video from the asset table or the synchronised folder, restored to `local_path`.
std::optional<UncachedVideo> read_uncached_video_asset(const MediaContext& context, std::string_view relative_path,
                                                       const std::filesystem::path& local_path);

}  // namespace pelk_lib::media
