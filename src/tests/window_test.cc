// Starts the real program in a real window (under the test run's X display), drives its
// page over the real IPC bridge and checks what comes back.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

#include "context/app_context.h"
#include "ipc/command_table.h"
#include "ipc/json_quote.h"
#include "tests/command_payloads.h"
#include "tests/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

struct ProgramRun {
  int status = -1;
  std::string out;
};

class Program {
 public:
  explicit Program(const std::string& name) : dir_(pelk_test::make_scratch_dir(name)) {}
  ~Program() { fs::remove_all(dir_); }

  std::string command(const std::string& args) const {
    return "env PELK_DATA_DIR=" + (dir_ / "data").string() + " timeout 90 " + PELK_BINARY + " " + args + " 2>&1";
  }
  fs::path script(const std::string& body) const {
    const fs::path p = dir_ / "automation.js";
    std::ofstream(p) << "while (!window.pelk) await new Promise((r) => setTimeout(r, 10));\nawait window.pelk.ready;\n"
                     << body;
    return p;
  }
  ProgramRun run(const std::string& args) const {
    ProgramRun r;
    FILE* p = popen(command(args).c_str(), "r");
    if (!p) return r;
    std::array<char, 4096> buf{};
    while (fgets(buf.data(), buf.size(), p)) r.out += buf.data();
    r.status = WEXITSTATUS(pclose(p));
    return r;
  }
  const fs::path& dir() const { return dir_; }

 private:
  fs::path dir_;
};

std::string result_line(const std::string& out) {
  const auto at = out.find("[automation] result: ");
  if (at == std::string::npos) return {};
  return out.substr(at, out.find('\n', at) - at);
}

#define REQUIRE_DISPLAY() \
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display"

TEST(Window, ShowsTheEmbeddedPage) {
  REQUIRE_DISPLAY();
  Program prog("window-load");
  const ProgramRun r = prog.run("--exit-after-load");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("[window] page loaded: pelk://localhost/index.html"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("[shutdown] native runtime cleanup completed"), std::string::npos) << r.out;
}

TEST(Window, CommandsOverIpc) {
  REQUIRE_DISPLAY();
  Program prog("window-ipc");
  const auto script = prog.script(R"JS(
const settle = (p) => p.then((value) => ({ value }), (error) => ({ error }));
const caps = await window.pelk.invoke('runtime_capabilities');
const corr = await settle(window.pelk.invoke('runtime_correlation_id', { scope: '  chat  ' }));
const blank = await settle(window.pelk.invoke('runtime_correlation_id', { scope: '   ' }));
const missing = await settle(window.pelk.invoke('runtime_correlation_id', {}));
const unknown = await settle(window.pelk.invoke('Runtime_capabilities'));
const refused = await settle(window.pelk.invoke('plugin:fs|write_file', { path: '/tmp/x' }));
const version = await settle(window.pelk.invoke('plugin:app|version'));
const openNothing = await settle(window.pelk.invoke('plugin:shell|open', {}));
const openFile = await settle(window.pelk.invoke('plugin:shell|open', { path: 'file:///etc/passwd' }));
const fsRead = await settle(window.pelk.invoke('plugin:fs|read_file', { path: '/etc/hostname' }));
const stateFile = await settle(window.pelk.invoke('plugin:window-state|filename'));
const notify = await settle(window.pelk.invoke('assistant_done_notification_show', { title: 'Done', body: '<b>a & b</b>' }));
return JSON.stringify({ caps, corr, blank, missing, unknown, refused, version, openNothing, openFile, fsRead, stateFile, notifyKind: typeof notify.error,
         channel: document.getElementById('channel').textContent });
)JS");
  const fs::path shot = fs::path(PELK_TEST_OUTPUT_DIR) / "window.png";
  fs::create_directories(shot.parent_path());
  fs::remove(shot);
  const ProgramRun r = prog.run("--automation-script " + script.string() + " --screenshot " + shot.string());
  EXPECT_EQ(r.status, 0) << r.out;
  const std::string res = result_line(r.out);
  ASSERT_FALSE(res.empty()) << r.out;
  const std::string channel = PELK_CHANNEL;
  const bool notes = channel == "dev";
  const std::vector<std::string> expected = {
      R"("caps":{"releaseChannel":")" + channel + R"(","notesEnabled":)" + (notes ? "true" : "false") + "}",
      R"("corr":{"value":"chat:)",
      R"("blank":{"error":{"kind":"invalid-input","message":"correlation id scope must contain 1 to 160 visible characters"}})",
      R"("missing":{"error":"invalid args `scope` for command `runtime_correlation_id`: command runtime_correlation_id missing required key scope"})",
      R"("unknown":{"error":"Command Runtime_capabilities not found"})",
      R"("refused":{"error":"Command plugin:fs|write_file not allowed by ACL"})",
      R"("version":{"value":"0.11.18"})",
      R"("openNothing":{"error":"invalid args `path` for command `plugin:shell|open`: command plugin:shell|open missing required key path"})",
      R"("openFile":{"error":"refused to open file:///etc/passwd: only http, https and mailto addresses open"})",
      // The user picked nothing in a dialog: no file is in the file-system scope.
      R"("fsRead":{"error":"forbidden path: /etc/hostname"})",
      R"("stateFile":{"value":".window-state.json"})",
      // Without a notification server the command fails with its own error object.
      R"("notifyKind":"object")",
      R"("channel":")" + channel + "\"",
  };
  for (const auto& e : expected) EXPECT_NE(res.find(e), std::string::npos) << e << "\n" << res;
  EXPECT_TRUE(fs::exists(shot) && fs::file_size(shot) > 0) << shot;
}

// Every command that the table reports as having no body yet, called from the page: with a
// complete payload and with none. Only such commands are called, so the survey can never
// start real work. The program hands no state over yet, so commands that take it fail there.
TEST(Window, CommandsWithoutBodiesOverIpc) {
  REQUIRE_DISPLAY();
  using namespace pelk_lib::ipc;
  std::string calls;
  for (const auto& info : command_table()) {
    if (info.implemented()) continue;
    const auto args = info.args();
    const auto takes = [&](auto pred) { return std::any_of(args.begin(), args.end(), pred); };
    const std::string placeholder =
        info.notes_feature && !pelk_lib::context::kNotesEnabled
            ? R"({"error":{"kind":"unavailable","message":"Notes are only available in dev-channel builds."}})"
        : !pelk_test::user_path_refusal(info).empty()
            ? R"({"error":)" + pelk_test::user_path_refusal(info) + "}"
            : fmt::format(R"({{"error":{{"kind":"not-implemented","message":"{}"}}}})", info.name);
    const auto frame = [](const std::string& text) { return R"({"error":)" + json_quote(text) + "}"; };
    std::string complete = placeholder;
    std::string empty = placeholder;
    const auto required = std::find_if(args.begin(), args.end(),
                                       [](const ArgSpec& a) { return a.from_payload() && !a.optional; });
    if (takes([](const ArgSpec& a) { return a.type == ArgType::State; })) {
      complete = empty = frame(fmt::format("state not managed for key `state` of command `{}`", info.name));
    } else if (required != args.end()) {
      empty = frame(fmt::format("invalid args `{}` for command `{}`: command {} missing required key {}", required->key,
                                info.name, info.name, required->key));
    }
    calls += fmt::format("  [{}, {}, {}],\n  [{}, {{}}, {}],\n", json_quote(info.name), pelk_test::payload(info),
                         json_quote(complete), json_quote(info.name), json_quote(empty));
  }
  Program prog("window-commands");
  const auto script = prog.script(R"JS(
const settle = (p) => p.then((value) => ({ value }), (error) => ({ error }));
const calls = [
)JS" + calls + R"JS(];
const answers = await Promise.all(calls.map(([name, args]) => settle(window.pelk.invoke(name, args))));
const wrong = [];
calls.forEach(([name, args, expected], i) => {
  const got = JSON.stringify(answers[i]);
  if (got !== expected) wrong.push(`${name} ${JSON.stringify(args)}: ${got}, expected ${expected}`);
});
return JSON.stringify({ checked: calls.length, wrong });
)JS");
  const ProgramRun r = prog.run("--automation-script " + script.string());
  EXPECT_EQ(r.status, 0) << r.out;
  const std::string res = result_line(r.out);
  EXPECT_NE(res.find(R"("wrong":[])"), std::string::npos) << res << "\n" << r.out;
  EXPECT_EQ(res.find(R"("checked":0,)"), std::string::npos) << res;
}

// One HTTP/1.1 GET over loopback with extra header lines; the whole reply as received.
std::string http_get(std::uint16_t port, const std::string& target, const std::string& headers) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return {};
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string reply;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    const std::string req = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" +
                            headers + "Connection: close\r\n\r\n";
    if (send(fd, req.data(), req.size(), 0) == static_cast<ssize_t>(req.size())) {
      std::array<char, 4096> buf{};
      for (ssize_t n; (n = recv(fd, buf.data(), buf.size(), 0)) > 0;) reply.append(buf.data(), static_cast<std::size_t>(n));
    }
  }
  close(fd);
  return reply;
}

// The page plays videos from the loopback media server: the shell gives the page the
// server's base before its scripts run, and the UI's media URL helper rewrites pelk-video
// URLs onto it. The page's media element may load from there; the rewritten URL answers a
// Range request with 206 and the bytes of the data directory's file. The base is read-only
// and stays out of frames, and the token out of the program's log.
TEST(Window, VideosFromTheLoopbackServer) {
  REQUIRE_DISPLAY();
  Program prog("window-video");
  fs::create_directories(prog.dir() / "data/videos/c1");
  std::ofstream(prog.dir() / "data/videos/c1/clip.mp4", std::ios::binary) << "0123456789abcdef";
  const auto script = prog.script(R"JS(
const base = window.__pelkMediaBase;
const url = window.pelk.mediaUrl('pelk-video://video/c1/clip.mp4?ar=16:9');
const note = window.pelk.mediaUrl('pelk-note-video://asset/n1');
const image = window.pelk.mediaUrl('pelk-image://image/c1/a.png');
try { window.__pelkMediaBase = 'http://127.0.0.1:1/stolen/'; } catch (_) {}
const frame = document.createElement('iframe');
frame.src = '/index.html';
await new Promise((resolve) => { frame.onload = resolve; document.body.appendChild(frame); });
// The bytes are no real video: the player reads them and gives up with a decode error.
const video = document.createElement('video');
video.preload = 'auto';
const played = new Promise((resolve) => {
  video.onerror = () => resolve('error ' + video.error.code);
  video.onloadedmetadata = () => resolve('metadata');
});
video.src = url;
document.body.appendChild(video);
const player = await played;
// Hand the URL to the test, which fetches it while the window is hidden and then shows it.
await window.pelk.invoke('plugin:window|hide');
console.log('media url: ' + url);
while (!(await window.pelk.invoke('plugin:window|is_visible'))) await new Promise((r) => setTimeout(r, 20));
return JSON.stringify({ url, note, image, player, kept: window.__pelkMediaBase === base,
                        inFrame: typeof frame.contentWindow.__pelkMediaBase });
)JS");
  FILE* first = popen(prog.command("--automation-script " + script.string()).c_str(), "r");
  ASSERT_NE(first, nullptr);
  std::string out, url, reply;
  std::array<char, 4096> buf{};
  while (fgets(buf.data(), buf.size(), first)) {
    out += buf.data();
    const std::string_view line = buf.data();
    if (const auto at = line.find("media url: "); url.empty() && at != std::string_view::npos) {
      url = std::string(line.substr(at + 11, line.find('\n') - at - 11));
      const std::string prefix = "http://127.0.0.1:";
      if (url.starts_with(prefix)) {
        const auto slash = url.find('/', prefix.size());
        const auto port = static_cast<std::uint16_t>(std::stoi(url.substr(prefix.size(), slash - prefix.size())));
        reply = http_get(port, url.substr(slash), "Range: bytes=2-5\r\n");
      }
      prog.run("--exit-after-load");  // shows the hidden window: the page finishes
    }
  }
  const int status = WEXITSTATUS(pclose(first));
  EXPECT_EQ(status, 0) << out;
  ASSERT_FALSE(url.empty()) << out;
  EXPECT_TRUE(reply.starts_with("HTTP/1.1 206 Partial Content\r\n")) << reply;
  EXPECT_NE(reply.find("Content-Range: bytes 2-5/16\r\n"), std::string::npos) << reply;
  EXPECT_TRUE(reply.ends_with("\r\n\r\n2345")) << reply;

  const std::string res = result_line(out);
  ASSERT_FALSE(res.empty()) << out;
  // "http://127.0.0.1:{port}/{token}/pelk-video/c1/clip.mp4?ar=16:9"
  const auto token_at = url.find('/', 17) + 1;
  const std::string token = url.substr(token_at, url.find('/', token_at) - token_at);
  const std::string base = url.substr(0, token_at + token.size() + 1);
  EXPECT_EQ(token.size(), 64U) << url;
  EXPECT_EQ(url, base + "pelk-video/c1/clip.mp4?ar=16:9");
  const std::vector<std::string> expected = {
      R"("note":")" + base + R"(pelk-note-video/n1")",
      R"("image":"pelk-image://image/c1/a.png")",
      R"("player":"error 4")",
      R"("kept":true)",
      R"("inFrame":"undefined")",
  };
  for (const auto& e : expected) EXPECT_NE(res.find(e), std::string::npos) << e << "\n" << res;
  // The media element's request passed the page's policy.
  EXPECT_EQ(out.find("SECURITY ERROR"), std::string::npos) << out;
  // The token shows only where the page printed it for this test: its two result URLs and
  // the line that handed the URL over.
  std::size_t seen = 0;
  for (auto at = out.find(token); at != std::string::npos; at = out.find(token, at + 1)) ++seen;
  EXPECT_EQ(seen, 3U) << out;
}

// The main window opens with the size and place saved under the data directory, and the
// program saves them again as it exits.
TEST(Window, KeepsItsGeometryUnderTheDataDirectory) {
  REQUIRE_DISPLAY();
  Program prog("window-geometry");
  fs::create_directories(prog.dir() / "data");
  const fs::path file = prog.dir() / "data/.window-state.json";
  std::ofstream(file) << R"({"main":{"width":1000,"height":700,"x":30,"y":40,"maximized":false,"visible":true,)"
                         R"("decorated":true,"fullscreen":false}})";
  const auto script = prog.script(R"JS(
await window.pelk.invoke('plugin:window-state|save_window_state', { flags: 63 });
return JSON.stringify({ width: window.innerWidth });
)JS");
  const ProgramRun r = prog.run("--automation-script " + script.string());
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(result_line(r.out).find(R"("width":1000)"), std::string::npos) << r.out;
  std::ifstream in(file);
  const std::string saved((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(saved.find(R"({"main":{"width":1000,"height":700,"x":30,"y":40,"maximized":false,"visible":true,)"),
            std::string::npos)
      << saved;
}

// Hiding the window keeps the program running; launching it again shows the window.
TEST(Window, SecondLaunchShowsTheHiddenWindow) {
  REQUIRE_DISPLAY();
  Program prog("window-reopen");
  const auto script = prog.script(R"JS(
await window.pelk.invoke('plugin:window|hide');
const hidden = !(await window.pelk.invoke('plugin:window|is_visible'));
console.log('window hidden: ' + hidden);
while (!(await window.pelk.invoke('plugin:window|is_visible'))) await new Promise((r) => setTimeout(r, 20));
return JSON.stringify({ hidden, shownAgain: true });
)JS");
  FILE* first = popen(prog.command("--automation-script " + script.string()).c_str(), "r");
  ASSERT_NE(first, nullptr);
  std::string out;
  std::array<char, 4096> buf{};
  bool launched_second = false;
  ProgramRun second;
  while (fgets(buf.data(), buf.size(), first)) {
    out += buf.data();
    if (!launched_second && out.find("window hidden: true") != std::string::npos) {
      launched_second = true;
      second = prog.run("--exit-after-load");
    }
  }
  const int status = WEXITSTATUS(pclose(first));
  EXPECT_TRUE(launched_second) << out;
  EXPECT_EQ(second.status, 0) << second.out;
  EXPECT_EQ(second.out.find("page loaded"), std::string::npos) << "the second launch must not open a window of its own";
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("[window] reopened main window"), std::string::npos) << out;
  EXPECT_NE(result_line(out).find(R"("hidden":true,"shownAgain":true)"), std::string::npos) << out;
}

}  // namespace
