// A main for the fuzz target where no libFuzzer build is at hand (the project's g++ has no
// libFuzzer instrumentation): it runs every file of the given folders or files through the
// target, and with --mutate SECONDS keeps feeding random byte-level mutations of them until
// the time is up. Sanitizer builds turn any fault into a crash with a report; the input that
// was running is then written to ./crash-input.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <csignal>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
// Set by sanitizer runtimes when they are linked in.
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

namespace {

std::vector<std::string> load(const std::vector<std::string>& paths) {
  std::vector<std::string> inputs;
  auto read = [&](const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    inputs.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  for (const auto& p : paths) {
    if (std::filesystem::is_directory(p)) {
      std::vector<std::filesystem::path> files;
      for (const auto& e : std::filesystem::directory_iterator(p)) {
        if (e.is_regular_file()) files.push_back(e.path());
      }
      std::sort(files.begin(), files.end());
      for (const auto& f : files) read(f);
    } else {
      read(p);
    }
  }
  return inputs;
}

// The input being run, for the crash handlers; only async-signal-safe calls touch it there.
const std::string* g_current = nullptr;

void save_current_input() {
  if (g_current == nullptr) return;
  const int fd = ::open("crash-input", O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return;
  const char* p = g_current->data();
  std::size_t left = g_current->size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n <= 0) break;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  ::close(fd);
}

void on_fatal_signal(int sig) {
  save_current_input();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

void install_crash_handlers() {
  if (__sanitizer_set_death_callback != nullptr) __sanitizer_set_death_callback(save_current_input);
  for (const int sig : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL}) std::signal(sig, on_fatal_signal);
}

void run(const std::string& input) {
  g_current = &input;
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
}

std::string mutate(const std::vector<std::string>& corpus, std::mt19937_64& rng) {
  static const char* const kTokens[] = {
      "(", ")", "'", "\"", "$$", "$1", ";", ",", "::", "[", "]", "SELECT ", " FROM ",
      " WHERE ", "MERGE ", " RETURNING *", " JSON_TABLE(", " COLUMNS (", " NOT MATCHED BY SOURCE",
      "BEGIN ", " END;", " LOOP ", " EXCEPTION WHEN ", "\\", "E'", "U&'", "/*", "*/", "--", "\n",
  };
  std::string s = corpus[rng() % corpus.size()];
  const int steps = 1 + static_cast<int>(rng() % 6);
  for (int i = 0; i < steps; ++i) {
    const std::size_t at = s.empty() ? 0 : rng() % (s.size() + 1);
    switch (rng() % 6) {
      case 0: if (!s.empty() && at < s.size()) s[at] = static_cast<char>(rng()); break;
      case 1: if (at < s.size()) s.erase(at, 1 + rng() % std::min<std::size_t>(8, s.size() - at)); break;
      case 2: s.insert(at, kTokens[rng() % std::size(kTokens)]); break;
      case 3: {  // splice a piece of another input
        const std::string& o = corpus[rng() % corpus.size()];
        if (!o.empty()) {
          const std::size_t from = rng() % o.size();
          s.insert(at, o.substr(from, 1 + rng() % 32));
        }
        break;
      }
      case 4: if (!s.empty()) s.insert(at, std::string(1 + rng() % 64, s[rng() % s.size()])); break;
      case 5: s.insert(at, 1, static_cast<char>(rng())); break;
    }
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 0;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--mutate" && i + 1 < argc) {
      seconds = std::atof(argv[++i]);
    } else {
      paths.push_back(arg);
    }
  }
  install_crash_handlers();
  const auto corpus = load(paths);
  if (corpus.empty()) {
    std::cerr << "usage: " << argv[0] << " [--mutate SECONDS] CORPUS_DIR_OR_FILE...\n";
    return 2;
  }
  for (const auto& input : corpus) run(input);
  std::uint64_t runs = corpus.size();
  if (seconds > 0) {
    std::mt19937_64 rng(std::random_device{}());
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      for (int k = 0; k < 256; ++k, ++runs) {
        const std::string input = mutate(corpus, rng);
        run(input);
      }
    }
  }
  std::cout << "ran " << runs << " inputs without a fault\n";
  return 0;
}
