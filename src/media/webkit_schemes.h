// Connects the media server to the web view: each media scheme becomes a custom URI scheme
// of a WebKitWebContext. A request is taken on the main thread, answered on the media
// server's worker pool, and finished back on the main thread, exactly once.
#pragma once

#include <memory>

#include "media/media_server.h"

typedef struct _WebKitWebContext WebKitWebContext;

namespace pelk_lib::media {

// Registers every scheme of `server` on `context` (in the server's order), as secure and
// CORS-enabled so that the application's pages may fetch from them. Call once per context,
// on the main thread, before the first page loads; `server` is kept alive by the context.
void register_media_schemes(WebKitWebContext* context, std::shared_ptr<MediaServer> server);

}  // namespace pelk_lib::media
