#include "media/media_server.h"

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include "media/loopback_server.h"
#include "media/video_scheme.h"

namespace pelk_lib::media {

std::vector<SchemeSpec> default_media_schemes() {
  std::vector<SchemeSpec> out;
  out.push_back(SchemeSpec{
      .name = std::string(kVideoScheme),
      .allowed_types = video_content_types(),
      .body = [](const MediaContext& c, const MediaRequest& r) { return serve_pelk_video(c, r); },
      .over_loopback = true,
  });
  return out;
}

struct MediaServer::Impl {
  boost::asio::thread_pool pool;
  std::unique_ptr<LoopbackMediaServer> loopback;
  std::mutex state_mutex;
  bool stopped = false;

  explicit Impl(std::size_t threads) : pool(threads) {}
};

MediaServer::MediaServer(MediaContext context, std::vector<SchemeSpec> schemes)
    : schemes_(std::move(schemes)), context_(std::make_shared<const MediaContext>(std::move(context))) {}

MediaResult<std::shared_ptr<MediaServer>> MediaServer::start(MediaContext context, std::vector<SchemeSpec> schemes,
                                                             MediaServerOptions options) {
  std::shared_ptr<MediaServer> server(new MediaServer(std::move(context), std::move(schemes)));
  server->impl_ = std::make_unique<Impl>(options.worker_threads == 0 ? 1 : options.worker_threads);
  if (options.start_loopback) {
    MediaServer* raw = server.get();
    auto loopback = LoopbackMediaServer::start(
        server->impl_->pool.get_executor(),
        [raw](std::string_view scheme, const MediaRequest& request) { return raw->serve(scheme, request); },
        [raw](std::string_view scheme) {
          for (const auto& s : raw->schemes_) {
            if (s.name == scheme) return s.over_loopback;
          }
          return false;
        });
    if (!loopback) return std::unexpected(loopback.error());
    server->impl_->loopback = std::move(*loopback);
  }
  return server;
}

MediaServer::~MediaServer() { stop(); }

void MediaServer::stop() {
  if (!impl_) return;
  {
    std::lock_guard lock(impl_->state_mutex);
    if (impl_->stopped) return;
    impl_->stopped = true;
  }
  if (impl_->loopback) impl_->loopback->stop();
  // Running requests finish before the loopback server's event loop goes away: their
  // completions are queued there.
  impl_->pool.join();
  impl_->loopback.reset();
}

void MediaServer::set_asset_store(std::shared_ptr<SchemeAssetStore> store) {
  std::lock_guard lock(context_mutex_);
  auto next = std::make_shared<MediaContext>(*context_);
  next->asset_store = std::move(store);
  context_ = std::move(next);
}

MediaResponse MediaServer::serve(std::string_view scheme, const MediaRequest& request) const {
  const SchemeSpec* spec = nullptr;
  for (const auto& s : schemes_) {
    if (s.name == scheme) spec = &s;
  }
  if (!spec) return not_found();
  std::shared_ptr<const MediaContext> context;
  {
    std::lock_guard lock(context_mutex_);
    context = context_;
  }
  MediaResponse response = spec->body(*context, request);
  if (const auto type = response.header("Content-Type"); type && !spec->allowed_types.allows(*type)) {
    response = unsupported_media_type();
  }
  response = assembled_or_error(std::move(response));
  response.headers.emplace_back("X-Content-Type-Options", "nosniff");
  return response;
}

void MediaServer::spawn(std::string scheme, MediaRequest request, std::function<void(MediaResponse)> done) {
  {
    std::lock_guard lock(impl_->state_mutex);
    if (!impl_->stopped) {
      boost::asio::post(impl_->pool, [this, scheme = std::move(scheme), request = std::move(request),
                                      done = std::move(done)]() mutable { done(serve(scheme, request)); });
      return;
    }
  }
  done(plain_status_response(503, "unavailable"));
}

std::optional<std::uint16_t> MediaServer::loopback_port() const {
  if (!impl_ || !impl_->loopback) return std::nullopt;
  return impl_->loopback->port();
}

std::optional<std::string> MediaServer::loopback_base_url() const {
  if (!impl_ || !impl_->loopback) return std::nullopt;
  return impl_->loopback->base_url();
}

std::optional<std::string> MediaServer::loopback_url(std::string_view scheme_uri) const {
  const auto base = loopback_base_url();
  if (!base) return std::nullopt;
  const auto colon = scheme_uri.find("://");
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view scheme = scheme_uri.substr(0, colon);
  bool carried = false;
  for (const auto& s : schemes_) carried = carried || (s.name == scheme && s.over_loopback);
  if (!carried) return std::nullopt;
  // The path and query of the scheme URI follow the scheme's name; the host is dropped,
  // as the scheme path rule ignores it anyway.
  std::string_view rest = scheme_uri.substr(colon + 3);
  const auto slash = rest.find_first_of("/?");
  rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  std::string out = *base + std::string(scheme);
  if (rest.empty() || rest.front() != '/') out += '/';
  out += rest;
  return out;
}

}  // namespace pelk_lib::media
