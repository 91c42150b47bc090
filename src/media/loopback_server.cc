#include "media/loopback_server.h"

#include <boost/asio.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <chrono>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "zoq-core/ids.h"
#include "zoq-core/log.h"

namespace pelk_lib::media {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

constexpr std::string_view kTarget = "pelk_lib::media::loopback";
constexpr auto kIdleTimeout = std::chrono::seconds(60);
constexpr std::size_t kHeaderLimit = 16 * 1024;
constexpr std::size_t kTokenBytes = 32;

std::string new_token() {
  unsigned char raw[kTokenBytes];
  zoq_core::ids::os_random_bytes(raw, sizeof raw);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * kTokenBytes);
  for (unsigned char c : raw) {
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 15]);
  }
  return out;
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Requests that would show media as a page of its own: a top-level navigation or a frame.
bool is_document_destination(std::string_view dest) {
  return iequals(dest, "document") || iequals(dest, "iframe") || iequals(dest, "frame") ||
         iequals(dest, "nested-document") || iequals(dest, "embed") || iequals(dest, "object");
}

}  // namespace

bool constant_time_equals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

std::optional<LoopbackTarget> parse_loopback_target(std::string_view target) {
  if (target.empty() || target.front() != '/') return std::nullopt;
  LoopbackTarget out;
  if (const auto q = target.find('?'); q != std::string_view::npos) {
    out.query = std::string(target.substr(q + 1));
    target = target.substr(0, q);
  }
  target.remove_prefix(1);
  const auto slash = target.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  out.token = std::string(target.substr(0, slash));
  target.remove_prefix(slash + 1);
  const auto slash2 = target.find('/');
  out.scheme = std::string(target.substr(0, slash2));
  out.path = slash2 == std::string_view::npos ? "/" : std::string(target.substr(slash2));
  if (out.token.empty() || out.scheme.empty()) return std::nullopt;
  return out;
}

struct LoopbackMediaServer::Impl {
  asio::io_context io{1};
  tcp::acceptor acceptor{io};
  asio::thread_pool::executor_type workers;
  Handler handler;
  SchemeFilter carried;
  std::string token = new_token();
  std::uint16_t port = 0;
  std::thread thread;
  bool stopped = false;

  explicit Impl(asio::thread_pool::executor_type w) : workers(std::move(w)) {}

  bool host_allowed(std::string_view host) const {
    return host == fmt::format("127.0.0.1:{}", port) || host == fmt::format("localhost:{}", port);
  }

  // Decides a request up to the point where a scheme body must run; a refusal is returned
  // as a response, an accepted request as the scheme and the request for the body.
  std::variant<MediaResponse, std::pair<std::string, MediaRequest>> admit(
      const http::request<http::empty_body>& req) const {
    if (!host_allowed(req[http::field::host])) return plain_status_response(403, "forbidden");
    const auto target = parse_loopback_target(req.target());
    if (!target || !constant_time_equals(target->token, token)) return plain_status_response(403, "forbidden");
    const auto method = req.method();
    if (method != http::verb::get && method != http::verb::head && method != http::verb::options) {
      return plain_status_response(405, "method not allowed");
    }
    if (!carried(target->scheme)) return not_found();
    if (is_document_destination(req["Sec-Fetch-Dest"])) return plain_status_response(403, "forbidden");
    MediaRequest m;
    m.method = std::string(req.method_string());
    // The token stays out of everything a scheme might log.
    m.uri = target->scheme + "://" + target->path + (target->query.empty() ? "" : "?" + target->query);
    m.path = target->path;
    m.query = target->query;
    for (const auto& field : req) m.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    return std::pair{target->scheme, std::move(m)};
  }

  asio::awaitable<void> session(tcp::socket socket) {
    beast::tcp_stream stream(std::move(socket));
    beast::flat_buffer buffer;
    for (;;) {
      http::request_parser<http::empty_body> parser;
      parser.header_limit(kHeaderLimit);
      stream.expires_after(kIdleTimeout);
      auto [read_ec, read_n] = co_await http::async_read(stream, buffer, parser, asio::as_tuple(asio::use_awaitable));
      (void)read_n;
      if (read_ec) break;
      const auto& req = parser.get();

      MediaResponse response;
      auto admitted = admit(req);
      if (auto* refused = std::get_if<MediaResponse>(&admitted)) {
        response = std::move(*refused);
      } else {
        auto& [scheme, media_request] = std::get<1>(admitted);
        auto [ex, served] = co_await asio::co_spawn(
            workers,
            [this, &scheme, &media_request]() -> asio::awaitable<MediaResponse> {
              co_return handler(scheme, media_request);
            },
            asio::as_tuple(asio::use_awaitable));
        response = ex ? plain_status_response(500, "internal error") : std::move(served);
      }

      const bool keep_alive = req.keep_alive();
      const bool head = req.method() == http::verb::head;
      stream.expires_after(kIdleTimeout);
      beast::error_code write_ec;
      if (head) {
        http::response<http::empty_body> res{static_cast<http::status>(response.status), req.version()};
        bool has_length = false;
        for (const auto& [name, value] : response.headers) {
          res.insert(name, value);
          has_length = has_length || iequals(name, "Content-Length");
        }
        if (!has_length) res.content_length(response.body.size());
        res.keep_alive(keep_alive);
        std::tie(write_ec, std::ignore) = co_await http::async_write(stream, res, asio::as_tuple(asio::use_awaitable));
      } else {
        http::response<http::vector_body<std::uint8_t>> res{static_cast<http::status>(response.status), req.version()};
        for (const auto& [name, value] : response.headers) {
          if (!iequals(name, "Content-Length")) res.insert(name, value);
        }
        res.body() = std::move(response.body);
        res.keep_alive(keep_alive);
        res.prepare_payload();
        std::tie(write_ec, std::ignore) = co_await http::async_write(stream, res, asio::as_tuple(asio::use_awaitable));
      }
      if (write_ec || !keep_alive) break;
    }
    beast::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
  }

  asio::awaitable<void> accept_loop() {
    for (;;) {
      auto [ec, socket] = co_await acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
      if (ec) {
        if (ec == asio::error::operation_aborted || !acceptor.is_open()) co_return;
        continue;
      }
      asio::co_spawn(io, session(std::move(socket)), [](std::exception_ptr e) {
        if (!e) return;
        try {
          std::rethrow_exception(e);
        } catch (const std::exception& x) {
          zoq_core::log::warn(kTarget, "[media-loopback] session failed err=\"{}\"", x.what());
        } catch (...) {
        }
      });
    }
  }
};

LoopbackMediaServer::LoopbackMediaServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

LoopbackMediaServer::~LoopbackMediaServer() { stop(); }

MediaResult<std::unique_ptr<LoopbackMediaServer>> LoopbackMediaServer::start(
    boost::asio::thread_pool::executor_type workers, Handler handler, SchemeFilter carried) {
  auto impl = std::make_unique<Impl>(std::move(workers));
  impl->handler = std::move(handler);
  impl->carried = std::move(carried);
  beast::error_code ec;
  const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), 0);
  impl->acceptor.open(endpoint.protocol(), ec);
  if (!ec) impl->acceptor.bind(endpoint, ec);
  if (!ec) impl->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return media_fail(MediaErrorKind::Io, "start media loopback server: " + ec.message());
  impl->port = impl->acceptor.local_endpoint().port();
  Impl* raw = impl.get();
  asio::co_spawn(raw->io, raw->accept_loop(), asio::detached);
  raw->thread = std::thread([raw] { raw->io.run(); });
  zoq_core::log::info(kTarget, "[media-loopback] listening on 127.0.0.1:{}", raw->port);
  return std::unique_ptr<LoopbackMediaServer>(new LoopbackMediaServer(std::move(impl)));
}

void LoopbackMediaServer::stop() {
  if (!impl_ || impl_->stopped) return;
  impl_->stopped = true;
  asio::post(impl_->io, [impl = impl_.get()] {
    beast::error_code ignored;
    impl->acceptor.close(ignored);
  });
  impl_->io.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::uint16_t LoopbackMediaServer::port() const { return impl_->port; }
const std::string& LoopbackMediaServer::token() const { return impl_->token; }
std::string LoopbackMediaServer::base_url() const {
  return fmt::format("http://127.0.0.1:{}/{}/", impl_->port, impl_->token);
}

}  // namespace pelk_lib::media
