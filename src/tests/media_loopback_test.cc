// The loopback HTTP server over a real socket: Range requests for a video, and refusal of
// every request that lacks the per-run token or comes in a form the server does not serve.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>
#include <memory>
#include <string>

#include "media/loopback_server.h"
#include "media/media_server.h"
#include "media_test_support.h"

namespace {

using pelk_lib::media::Bytes;
using pelk_lib::media::MediaContext;
using pelk_lib::media::MediaServer;

struct HttpReply {
  int status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

// A plain socket client, so the server is checked against bytes on the wire rather than
// against a client library that shares its assumptions.
class Connection {
 public:
  explicit Connection(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    timeval limit{.tv_sec = 20, .tv_usec = 0};  // a hung server fails the test instead of hanging it
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~Connection() { ::close(fd_); }
  bool connected() const { return connected_; }

  void send(const std::string& raw) { ASSERT_EQ(::write(fd_, raw.data(), raw.size()), static_cast<ssize_t>(raw.size())); }

  // One response; `head` means no body follows the headers whatever Content-Length says.
  std::optional<HttpReply> receive(bool head = false) {
    while (pending_.find("\r\n\r\n") == std::string::npos) {
      if (!fill()) return std::nullopt;
    }
    const auto end = pending_.find("\r\n\r\n");
    const std::string head_text = pending_.substr(0, end);
    pending_.erase(0, end + 4);
    HttpReply reply;
    reply.status = std::stoi(head_text.substr(9, 3));
    std::size_t pos = head_text.find("\r\n");
    while (pos != std::string::npos) {
      const auto next = head_text.find("\r\n", pos + 2);
      const std::string line = head_text.substr(pos + 2, next == std::string::npos ? std::string::npos : next - pos - 2);
      const auto colon = line.find(':');
      std::string name = line.substr(0, colon);
      for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      reply.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
      pos = next;
    }
    const std::size_t length = head ? 0 : std::stoul(reply.headers.count("content-length") ? reply.headers["content-length"] : "0");
    while (pending_.size() < length) {
      if (!fill()) return std::nullopt;
    }
    reply.body = pending_.substr(0, length);
    pending_.erase(0, length);
    return reply;
  }

  // True when the server closed the connection.
  bool closed_by_peer() {
    char c;
    return ::read(fd_, &c, 1) == 0;
  }

 private:
  bool fill() {
    char buf[65536];
    const ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n <= 0) return false;
    pending_.append(buf, static_cast<std::size_t>(n));
    return true;
  }
  int fd_ = -1;
  bool connected_ = false;
  std::string pending_;
};

class Loopback : public ::testing::Test {
 protected:
  void SetUp() override {
    content = pelk_test::pattern_bytes(5000);
    pelk_test::write_file(scratch.path() / "videos" / "c1" / "clip.mp4", content);
    auto started = MediaServer::start(MediaContext{.data_dir = scratch.path()}, pelk_lib::media::default_media_schemes());
    ASSERT_TRUE(started) << started.error().display();
    server = *started;
    port = *server->loopback_port();
    const std::string base = *server->loopback_base_url();
    token = base.substr(base.rfind('/', base.size() - 2) + 1);
    token.pop_back();
    host = "127.0.0.1:" + std::to_string(port);
  }

  HttpReply request(const std::string& raw, bool head = false) {
    Connection c(port);
    EXPECT_TRUE(c.connected());
    c.send(raw);
    auto r = c.receive(head);
    EXPECT_TRUE(r);
    return r.value_or(HttpReply{});
  }

  std::string get(const std::string& target, const std::string& extra = "") {
    return "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\n" + extra + "Connection: close\r\n\r\n";
  }

  pelk_test::ScratchDir scratch;
  Bytes content;
  std::shared_ptr<MediaServer> server;
  std::uint16_t port = 0;
  std::string token;
  std::string host;
};

TEST_F(Loopback, ServesAVideoByRange) {
  const auto url = server->loopback_url("pelk-video://video/c1/clip.mp4?ar=16:9");
  ASSERT_TRUE(url);
  EXPECT_EQ(*url, "http://" + host + "/" + token + "/pelk-video/c1/clip.mp4?ar=16:9");

  const auto r = request(get("/" + token + "/pelk-video/c1/clip.mp4?ar=16:9", "Range: bytes=1000-1099\r\n"));
  EXPECT_EQ(r.status, 206);
  EXPECT_EQ(r.headers.at("content-range"), "bytes 1000-1099/5000");
  EXPECT_EQ(r.headers.at("content-length"), "100");
  EXPECT_EQ(r.headers.at("content-type"), "video/mp4");
  EXPECT_EQ(r.headers.at("x-content-type-options"), "nosniff");
  EXPECT_EQ(r.body, std::string(content.begin() + 1000, content.begin() + 1100));

  const auto suffix = request(get("/" + token + "/pelk-video/video/c1/clip.mp4", "Range: bytes=-10\r\n"));
  EXPECT_EQ(suffix.status, 206);
  EXPECT_EQ(suffix.body, std::string(content.end() - 10, content.end()));

  const auto unsat = request(get("/" + token + "/pelk-video/c1/clip.mp4", "Range: bytes=6000-\r\n"));
  EXPECT_EQ(unsat.status, 416);
  EXPECT_EQ(unsat.headers.at("content-range"), "bytes */5000");
  EXPECT_TRUE(unsat.body.empty());

  const auto whole = request(get("/" + token + "/pelk-video/c1/clip.mp4"));
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.body.size(), content.size());
}

TEST_F(Loopback, KeepsTheConnectionForThePlayersNextRange) {
  Connection c(port);
  ASSERT_TRUE(c.connected());
  const std::string target = "/" + token + "/pelk-video/c1/clip.mp4";
  c.send("GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\nRange: bytes=0-9\r\n\r\n");
  auto first = c.receive();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 206);
  c.send("HEAD " + target + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
  auto head = c.receive(true);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->headers.at("content-length"), "5000");
  c.send("GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\nRange: bytes=10-19\r\nConnection: close\r\n\r\n");
  auto second = c.receive();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->body, std::string(content.begin() + 10, content.begin() + 20));
  EXPECT_TRUE(c.closed_by_peer());
}

TEST_F(Loopback, RefusesRequestsWithoutTheTokenOrInAnotherForm) {
  std::string wrong = token;
  wrong.back() = wrong.back() == '0' ? '1' : '0';
  struct Case {
    std::string name;
    std::string raw;
    int status;
  };
  const std::string path = "/pelk-video/c1/clip.mp4";
  const Case cases[] = {
      {"wrong token", get("/" + wrong + path), 403},
      {"short token", get("/" + token.substr(0, 10) + path), 403},
      {"no token", get(path), 403},
      {"token elsewhere", get(path + "?token=" + token), 403},
      {"root", get("/"), 403},
      {"foreign host", "GET /" + token + path + " HTTP/1.1\r\nHost: evil.example:" + std::to_string(port) + "\r\nConnection: close\r\n\r\n", 403},
      {"no host", "GET /" + token + path + " HTTP/1.0\r\n\r\n", 403},
      {"absolute form", "GET http://" + host + "/" + token + path + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n", 403},
      {"post", "POST /" + token + path + " HTTP/1.1\r\nHost: " + host + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", 405},
      {"scheme not carried", get("/" + token + "/pelk-doc/c1/a.md"), 404},
      {"navigation", get("/" + token + path, "Sec-Fetch-Dest: document\r\n"), 403},
      {"frame", get("/" + token + path, "Sec-Fetch-Dest: iframe\r\n"), 403},
      {"traversal", get("/" + token + "/pelk-video/c1/..%2F..%2Fetc/passwd"), 400},
      {"dot segments", get("/" + token + "/pelk-video/../c1/clip.mp4"), 400},
  };
  for (const auto& c : cases) {
    const auto r = request(c.raw);
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.body.find(std::string(content.begin(), content.begin() + 16)), std::string::npos) << c.name;
  }
  // The player's own request form is still served.
  EXPECT_EQ(request(get("/" + token + path, "Sec-Fetch-Dest: video\r\n")).status, 200);
}

TEST_F(Loopback, ListensOnLoopbackOnlyAndStops) {
  // The kernel's table of IPv4 sockets names the listener's address; nothing may listen on
  // this port on any other address (IPv6 included).
  auto listeners = [&](const char* table) {
    std::vector<std::string> out;
    std::ifstream in(table);
    std::string line;
    char port_hex[8];
    std::snprintf(port_hex, sizeof port_hex, ":%04X", port);
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string sl, local, remote, state;
      fields >> sl >> local >> remote >> state;
      if (state == "0A" && local.ends_with(port_hex)) out.push_back(local.substr(0, local.find(':')));
    }
    return out;
  };
  EXPECT_EQ(listeners("/proc/net/tcp"), std::vector<std::string>{"0100007F"});
  EXPECT_TRUE(listeners("/proc/net/tcp6").empty());

  server->stop();
  Connection after(port);
  EXPECT_FALSE(after.connected());
}

TEST(LoopbackTarget, Parsing) {
  auto t = pelk_lib::media::parse_loopback_target("/tok/pelk-video/c1/a.mp4?x=1");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->token, "tok");
  EXPECT_EQ(t->scheme, "pelk-video");
  EXPECT_EQ(t->path, "/c1/a.mp4");
  EXPECT_EQ(t->query, "x=1");
  for (const char* bad : {"", "tok/pelk-video/a", "/tok", "//pelk-video/a", "/tok//a", "*"}) {
    EXPECT_FALSE(pelk_lib::media::parse_loopback_target(bad)) << bad;
  }
  EXPECT_TRUE(pelk_lib::media::constant_time_equals("abc", "abc"));
  EXPECT_FALSE(pelk_lib::media::constant_time_equals("abc", "abd"));
  EXPECT_FALSE(pelk_lib::media::constant_time_equals("abc", "abcd"));
}

}  // namespace
