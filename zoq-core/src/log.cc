#include "zoq-core/log.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace zoq_core::log {
namespace {

std::optional<Level> parse_level(std::string_view s) {
  std::string lower(s);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  if (lower == "trace") return Level::Trace;
  if (lower == "debug") return Level::Debug;
  if (lower == "info") return Level::Info;
  if (lower == "warn" || lower == "warning") return Level::Warn;
  if (lower == "error") return Level::Error;
  if (lower == "off") return Level::Off;
  return std::nullopt;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool valid_target(std::string_view t) {
  return !t.empty() && std::all_of(t.begin(), t.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '_' || c == ':' || c == '-' || c == '.';
  });
}

void stdout_sink(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

struct State {
  std::mutex mu;
  std::shared_ptr<const Filter> filter;
  void (*sink)(std::string_view) = stdout_sink;
  bool installed = false;
};

State& state() {
  static State s;
  return s;
}

std::shared_ptr<const Filter> current_filter() {
  auto& s = state();
  std::lock_guard lock(s.mu);
  if (!s.filter) s.filter = std::make_shared<const Filter>(*Filter::parse(kDefaultFilter));
  return s.filter;
}

constexpr std::string_view level_name(Level l) {
  switch (l) {
    case Level::Trace: return "TRACE";
    case Level::Debug: return "DEBUG";
    case Level::Info: return " INFO";
    case Level::Warn: return " WARN";
    case Level::Error: return "ERROR";
    case Level::Off: return "  OFF";
  }
  return "";
}

}  // namespace

std::optional<Filter> Filter::parse(std::string_view text) {
  Filter f;
  bool any = false;
  while (!text.empty()) {
    const auto comma = text.find(',');
    std::string_view part = trim(text.substr(0, comma));
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    if (part.empty()) continue;
    any = true;
    const auto eq = part.find('=');
    if (eq == std::string_view::npos) {
      if (auto lvl = parse_level(part)) {
        f.default_level_ = *lvl;
      } else if (valid_target(part)) {
        f.directives_.emplace_back(std::string(part), Level::Trace);
      } else {
        return std::nullopt;
      }
      continue;
    }
    const std::string_view target = trim(part.substr(0, eq));
    const auto lvl = parse_level(trim(part.substr(eq + 1)));
    if (!lvl || !valid_target(target)) return std::nullopt;
    f.directives_.emplace_back(std::string(target), *lvl);
  }
  if (!any) return std::nullopt;
  std::stable_sort(f.directives_.begin(), f.directives_.end(),
                   [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
  return f;
}

bool Filter::enabled(Level level, std::string_view target) const {
  if (level == Level::Off) return false;
  for (const auto& [prefix, lvl] : directives_) {
    if (target.starts_with(prefix)) return level >= lvl;
  }
  return level >= default_level_;
}

bool init_from_env() {
  const char* env = std::getenv(kFilterEnv);
  std::optional<Filter> f;
  if (env) f = Filter::parse(env);
  if (!f) f = Filter::parse(kDefaultFilter);
  auto& s = state();
  std::lock_guard lock(s.mu);
  if (s.installed) return false;
  s.installed = true;
  s.filter = std::make_shared<const Filter>(std::move(*f));
  return true;
}

void set_filter(Filter filter) {
  auto& s = state();
  std::lock_guard lock(s.mu);
  s.filter = std::make_shared<const Filter>(std::move(filter));
}

void set_sink(void (*sink)(std::string_view)) {
  auto& s = state();
  std::lock_guard lock(s.mu);
  s.sink = sink ? sink : stdout_sink;
}

bool enabled(Level level, std::string_view target) { return current_filter()->enabled(level, target); }

void write(Level level, std::string_view target, std::string_view message) {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const auto secs = time_point_cast<seconds>(now);
  const auto micros = duration_cast<microseconds>(now - secs).count();
  const std::time_t t = system_clock::to_time_t(secs);
  std::tm tm{};
  gmtime_r(&t, &tm);
  const std::string line = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z {} {}: {}", tm.tm_year + 1900,
                                       tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, micros,
                                       level_name(level), target, message);
  auto& s = state();
  std::lock_guard lock(s.mu);
  s.sink(line);
}

}  // namespace zoq_core::log
