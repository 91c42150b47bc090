// The media server: the table of media schemes, the worker pool their bodies run on, and
// the loopback HTTP server that carries the schemes the web view's media player cannot
// read from a custom scheme. The shell starts one at start-up and stops it at exit; the
// web view's scheme handlers and the loopback server both end in `serve`, so a request is
// answered by the same code whichever way it came.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "media/content_type.h"
#include "media/media_context.h"
#include "media/media_error.h"
#include "media/media_response.h"

namespace pelk_lib::media {

class LoopbackMediaServer;

struct SchemeSpec {
  std::string name;  // "pelk-video"
  // The only types the scheme may answer with; any other Content-Type becomes 415.
  ContentTypeAllowList allowed_types;
  std::function<MediaResponse(const MediaContext&, const MediaRequest&)> body;
  // Also reachable through the loopback HTTP server (media the player streams by Range).
  bool over_loopback = false;
};

// The schemes built so far, in registration order.
std::vector<SchemeSpec> default_media_schemes();

struct MediaServerOptions {
  std::size_t worker_threads = 4;
  bool start_loopback = true;
};

class MediaServer {
 public:
  static MediaResult<std::shared_ptr<MediaServer>> start(MediaContext context, std::vector<SchemeSpec> schemes,
                                                         MediaServerOptions options = {});
  ~MediaServer();
  MediaServer(const MediaServer&) = delete;
  MediaServer& operator=(const MediaServer&) = delete;

  // Closes the loopback listener and waits for running requests; later requests are
  // answered 503. Safe to call more than once.
  void stop();

  // Attaches the media-asset table once the database is open.
  void set_asset_store(std::shared_ptr<SchemeAssetStore> store);

  const std::vector<SchemeSpec>& schemes() const { return schemes_; }

  // Answers one request of `scheme` on the calling thread, with the frame's rules applied:
  // an unknown scheme is 404, a disallowed Content-Type 415, an unsendable response 500,
  // and every answer carries "X-Content-Type-Options: nosniff".
  MediaResponse serve(std::string_view scheme, const MediaRequest& request) const;

  // Runs `serve` on the worker pool and hands the response to `done` there, exactly once.
  void spawn(std::string scheme, MediaRequest request, std::function<void(MediaResponse)> done);

  // The loopback server's address; nothing when it was not started.
  std::optional<std::uint16_t> loopback_port() const;
  // "http://127.0.0.1:{port}/{token}/": the prefix of every loopback media URL.
  std::optional<std::string> loopback_base_url() const;
  // The loopback URL that serves a scheme URI such as "pelk-video://video/c1/clip.mp4";
  // nothing for a scheme not carried over loopback.
  std::optional<std::string> loopback_url(std::string_view scheme_uri) const;

 private:
  struct Impl;
  MediaServer(MediaContext context, std::vector<SchemeSpec> schemes);

  std::vector<SchemeSpec> schemes_;
  mutable std::mutex context_mutex_;
  std::shared_ptr<const MediaContext> context_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pelk_lib::media
