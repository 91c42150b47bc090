// Starts the real program in a real window (under the test run's X display), drives its
// page over the real IPC bridge and checks what comes back.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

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
const notify = await settle(window.pelk.invoke('assistant_done_notification_show', { title: 'Done', body: '<b>a & b</b>' }));
const survey = await window.pelk.surveyCommands();
return JSON.stringify({ caps, corr, blank, missing, unknown, refused, version, notifyKind: typeof notify.error,
         notImplemented: survey.notImplemented.length, unavailable: survey.unavailable.length,
         answered: survey.answered, hasInspect: survey.notImplemented.includes('models_inspect'),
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
      // Without a notification server the command fails with its own error object.
      R"("notifyKind":"object")",
      R"("hasInspect":true)",
      R"("channel":")" + channel + "\"",
      // The survey calls every command without arguments; only this one answers.
      R"("answered":["runtime_capabilities"])",
      std::string(R"("unavailable":)") + (notes ? "0" : "43"),
  };
  for (const auto& e : expected) EXPECT_NE(res.find(e), std::string::npos) << e << "\n" << res;
  EXPECT_TRUE(fs::exists(shot) && fs::file_size(shot) > 0) << shot;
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
