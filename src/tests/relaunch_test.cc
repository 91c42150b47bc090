// The relaunch command end to end: the real program, asked from its page to relaunch, runs
// its exit cleanup and starts again in the same process as the one running instance, whose
// page then loads and runs. The automation script is a named pipe, so each start's page
// reads the script the test writes for it, and the test learns of each start from that read.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/scratch_dir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Writes `body` to the pipe once the program opens it for reading; false if the program
// ended first or never opened it within `limit`, which only guards against a hang.
bool hand_script(const fs::path& fifo, pid_t pid, const std::string& body, std::chrono::seconds limit) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < give_up) {
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      ::fcntl(fd, F_SETFL, 0);
      const bool ok = ::write(fd, body.data(), body.size()) == static_cast<ssize_t>(body.size());
      ::close(fd);
      return ok;
    }
    if (errno != ENXIO) return false;
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Waits until the file holds `text`; false if the process ended first or `limit` passed.
bool wait_for_line(const fs::path& file, const std::string& text, pid_t pid, std::chrono::seconds limit) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < give_up) {
    std::ifstream in(file);
    const std::string out((std::istreambuf_iterator<char>(in)), {});
    if (out.find(text) != std::string::npos) return true;
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// The exit status once the process has ended; killed and -1 after `limit`.
int wait_for_exit(pid_t pid, std::chrono::seconds limit) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (std::chrono::steady_clock::now() < give_up) {
    if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return -1;
}

TEST(Relaunch, StartsTheProgramAgainAsTheRunningInstance) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  const fs::path dir = pelk_test::make_scratch_dir("relaunch");
  const fs::path fifo = dir / "automation.js";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path log = dir / "out.log";
  const std::string data_env = "PELK_DATA_DIR=" + (dir / "data").string();

  std::vector<std::string> env_text = {data_env};
  for (char** e = environ; *e; ++e)
    if (!std::string_view(*e).starts_with("PELK_DATA_DIR=")) env_text.emplace_back(*e);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = {PELK_BINARY, "--automation-script", fifo.string()};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, PELK_BINARY, &actions, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);

  const std::string ready = "while (!window.pelk) await new Promise((r) => setTimeout(r, 10));\nawait window.pelk.ready;\n";
  const bool first = hand_script(fifo, pid, ready + "await window.pelk.invoke('pelk_update_relaunch');\nreturn 'asked';\n",
                                 std::chrono::seconds(60));
  // The first start has let go of the pipe once it starts again: the next read of the pipe
  // comes from the started-again program.
  const bool restarting = first && wait_for_line(log, "[relaunch] starting", pid, std::chrono::seconds(60));
  const bool second =
      restarting && hand_script(fifo, pid, ready + "return 'started again';\n", std::chrono::seconds(60));
  if (!second) ::kill(pid, SIGKILL);
  const int status = wait_for_exit(pid, std::chrono::seconds(60));
  std::ifstream in(log);
  const std::string out((std::istreambuf_iterator<char>(in)), {});
  ASSERT_TRUE(first && restarting && second) << out;
  EXPECT_EQ(status, 0) << out;

  std::size_t starts = 0;
  for (auto at = out.find("[startup] Pelk"); at != std::string::npos; at = out.find("[startup] Pelk", at + 1)) ++starts;
  EXPECT_EQ(starts, 2u) << out;
  // The cleanup ran before the new start, and the new start's page ran its script.
  const auto cleanup = out.find("[shutdown] native runtime cleanup completed");
  const auto relaunch = out.find("[relaunch] starting");
  EXPECT_NE(cleanup, std::string::npos) << out;
  EXPECT_LT(cleanup, relaunch) << out;
  EXPECT_LT(relaunch, out.rfind("[startup] Pelk")) << out;
  EXPECT_NE(out.find("[automation] result: started again"), std::string::npos) << out;
  fs::remove_all(dir);
}

}  // namespace
