// The loopback HTTP server: the media schemes over http://127.0.0.1 for the web view's
// media player, which cannot read from a custom scheme. It listens on 127.0.0.1 only, on a
// port the system picks, and answers only requests whose first path segment is the
// per-run secret token: no other program or page can read the user's media through it.
#pragma once

#include <utility>  // before asio: some of its headers use std::exchange without it

#include <boost/asio/thread_pool.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "media/media_error.h"
#include "media/media_response.h"

namespace pelk_lib::media {

class LoopbackMediaServer {
 public:
  // Answers one request of a scheme; runs on the worker pool.
  using Handler = std::function<MediaResponse(std::string_view scheme, const MediaRequest& request)>;
  // Whether a scheme is carried over loopback.
  using SchemeFilter = std::function<bool(std::string_view scheme)>;

  static MediaResult<std::unique_ptr<LoopbackMediaServer>> start(boost::asio::thread_pool::executor_type workers,
                                                                 Handler handler, SchemeFilter carried);
  ~LoopbackMediaServer();
  LoopbackMediaServer(const LoopbackMediaServer&) = delete;
  LoopbackMediaServer& operator=(const LoopbackMediaServer&) = delete;

  // Stops accepting, closes open connections and joins the server thread.
  void stop();

  std::uint16_t port() const;
  const std::string& token() const;
  // "http://127.0.0.1:{port}/{token}/"
  std::string base_url() const;

 private:
  struct Impl;
  explicit LoopbackMediaServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Compares two texts in time that depends only on their lengths.
bool constant_time_equals(std::string_view a, std::string_view b);

// Splits a loopback request target "/{token}/{scheme}{path}?{query}" into its parts;
// nothing when the target has another shape. The token is not checked here.
struct LoopbackTarget {
  std::string token;
  std::string scheme;
  std::string path;   // begins with "/"
  std::string query;
};
std::optional<LoopbackTarget> parse_loopback_target(std::string_view target);

}  // namespace pelk_lib::media
