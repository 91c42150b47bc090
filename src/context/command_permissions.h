// Which commands of the shell's plugins the web UI may call, from which window and which
// kind of page. The program's own IPC commands stay outside the table: from the app's own
// pages they pass without a lookup, from any other page they are refused.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pelk_lib::context {

// Who is calling: the label of the calling window and whether the page is one of the
// application's own (served from the asset origin or one of its custom schemes).
struct CallSite {
  std::string_view window_label;
  bool local_origin = false;
};

struct Grant {
  bool local = true;                         // execution context: the app's own pages
  std::vector<std::string> window_patterns;  // glob patterns over window labels
  friend bool operator==(const Grant&, const Grant&) = default;
};

class CommandPermissions {
 public:
  // The 142 granted plugin commands, each to the window "main" on local pages.
  static CommandPermissions built_in();

  // Nothing when the call may proceed; otherwise "Command {name} not allowed by ACL".
  std::optional<std::string> check(std::string_view full_name, const CallSite& site) const;

  std::size_t allowed_count() const { return allowed_.size(); }
  bool grants(std::string_view full_name) const { return allowed_.contains(std::string(full_name)); }

 private:
  std::unordered_map<std::string, std::vector<Grant>> allowed_;
};

// Whether a page URI belongs to the application: the asset origin or a custom scheme of
// the program.
bool is_local_origin(std::string_view page_uri);

// Glob match with "*" and "?" (used for window label patterns).
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace pelk_lib::context
