// Where the shell starts the media server and registers the program's media URI schemes
// (images, thumbnails, videos, note assets, documents) with the web view's context, before
// the first page loads.
#pragma once

#include <filesystem>
#include <memory>

typedef struct _WebKitWebContext WebKitWebContext;

namespace pelk_lib::media {
class MediaServer;
}

namespace pelk_lib::shell {

// Starts the media server over `data_dir` (with the sync folder when one resolves) and
// registers its schemes on `context`. Returns the running server, which the caller stops
// at exit, or nothing when the server could not start (logged; the web view then knows
// none of the media schemes and every request to them fails).
std::shared_ptr<media::MediaServer> register_media_schemes(WebKitWebContext* context,
                                                           const std::filesystem::path& data_dir);

}  // namespace pelk_lib::shell
