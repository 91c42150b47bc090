// Structured logging: one line per event on standard output, filtered by target.
//
// A target is a module path such as "pelk_lib::services::notification". The filter is a
// comma-separated list of directives: a bare level ("info") sets the default, and
// "prefix=level" sets the level of every target that begins with prefix (the longest
// matching prefix wins). Messages start with a bracketed area tag ("[startup] ...").
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace zoq_core::log {

enum class Level { Trace = 0, Debug = 1, Info = 2, Warn = 3, Error = 4, Off = 5 };

inline constexpr std::string_view kDefaultFilter = "info,pelk=debug";
// The environment variable that holds the filter.
inline constexpr const char* kFilterEnv = "PELK_LOG";

class Filter {
 public:
  // Parses a filter text; nothing when any directive does not parse.
  static std::optional<Filter> parse(std::string_view text);
  bool enabled(Level level, std::string_view target) const;

 private:
  Level default_level_ = Level::Error;
  std::vector<std::pair<std::string, Level>> directives_;  // longest prefix first
};

// Installs the process-wide filter from the environment (default kDefaultFilter when the
// variable is unset or does not parse). Returns false when a logger was already installed.
bool init_from_env();
// Installs a given filter; used by tests and tools.
void set_filter(Filter filter);
// Redirects output (default stdout); the callback receives whole lines without newline.
void set_sink(void (*sink)(std::string_view line));

bool enabled(Level level, std::string_view target);
void write(Level level, std::string_view target, std::string_view message);

template <class... A>
void log(Level level, std::string_view target, fmt::format_string<A...> f, A&&... args) {
  if (enabled(level, target)) write(level, target, fmt::format(f, std::forward<A>(args)...));
}
template <class... A>
void trace(std::string_view target, fmt::format_string<A...> f, A&&... args) { log(Level::Trace, target, f, std::forward<A>(args)...); }
template <class... A>
void debug(std::string_view target, fmt::format_string<A...> f, A&&... args) { log(Level::Debug, target, f, std::forward<A>(args)...); }
template <class... A>
void info(std::string_view target, fmt::format_string<A...> f, A&&... args) { log(Level::Info, target, f, std::forward<A>(args)...); }
template <class... A>
void warn(std::string_view target, fmt::format_string<A...> f, A&&... args) { log(Level::Warn, target, f, std::forward<A>(args)...); }
template <class... A>
void error(std::string_view target, fmt::format_string<A...> f, A&&... args) { log(Level::Error, target, f, std::forward<A>(args)...); }

}  // namespace zoq_core::log
