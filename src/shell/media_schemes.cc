#include "shell/media_schemes.h"

#include "media/media_server.h"
#include "media/webkit_schemes.h"
#include "state/data_dir.h"
#include "zoq-core/log.h"

namespace pelk_lib::shell {

std::shared_ptr<media::MediaServer> register_media_schemes(WebKitWebContext* context,
                                                           const std::filesystem::path& data_dir) {
  media::MediaContext media_context{.data_dir = data_dir, .sync_dir = resolve_icloud_dir()};
  auto server = media::MediaServer::start(std::move(media_context), media::default_media_schemes());
  if (!server) {
    zoq_core::log::error("pelk_lib::shell", "[startup] media server failed to start: {}", server.error().display());
    return nullptr;
  }
  media::register_media_schemes(context, *server);
  return *server;
}

}  // namespace pelk_lib::shell
