#include "context/command_permissions.h"

#include <array>

#include <fmt/format.h>

namespace pelk_lib::context {
namespace {

struct PluginGrant {
  std::string_view plugin;
  std::vector<std::string_view> commands;
};

const std::vector<PluginGrant>& granted() {
  static const std::vector<PluginGrant> table = {
      {"app",
       {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "supports_multiple_windows",
        "version", "shell_version"}},
      {"dialog", {"message", "open", "save"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"fs",
       {"exists", "fstat", "lstat", "open", "read", "read_file", "read_text_file", "read_text_file_lines",
        "read_text_file_lines_next", "seek", "stat"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu",
       {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup", "prepend",
        "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
        "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon", "set_text",
        "text"}},
      {"notification",
       {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active", "get_pending",
        "is_permission_granted", "list_channels", "notify", "permission_state", "register_action_types",
        "register_listener", "remove_active", "request_permission", "show"}},
      {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
      {"process", {"exit", "restart"}},
      {"resources", {"close"}},
      {"shell", {"open"}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
        "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
      {"updater", {"check", "download", "download_and_install", "install"}},
      {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window",
       {"activity_name", "available_monitors", "current_monitor", "cursor_position", "get_all_windows",
        "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable",
        "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
        "is_minimizable", "is_minimized", "is_resizable", "is_visible", "monitor_from_point", "outer_position",
        "outer_size", "primary_monitor", "scale_factor", "scene_identifier", "theme", "title", "center", "close",
        "hide", "minimize", "set_focus", "set_position", "set_size", "show", "start_dragging", "unminimize"}},
      {"window-state", {"filename", "restore_state", "save_window_state"}},
  };
  return table;
}

// The custom schemes of the program; pages they serve count as the app's own.
constexpr std::array<std::string_view, 7> kProgramSchemes = {
    "pelk-image:", "pelk-thumb:", "pelk-video:", "pelk-note-image:", "pelk-note-video:", "pelk-note-file:", "pelk-doc:"};

}  // namespace

CommandPermissions CommandPermissions::built_in() {
  CommandPermissions p;
  for (const auto& g : granted())
    for (auto cmd : g.commands)
      p.allowed_[fmt::format("plugin:{}|{}", g.plugin, cmd)].push_back(Grant{true, {"main"}});
  return p;
}

std::optional<std::string> CommandPermissions::check(std::string_view full_name, const CallSite& site) const {
  const bool plugin = full_name.starts_with("plugin:");
  // The program's own commands are not in the table: a local page passes without a lookup.
  if (!plugin && site.local_origin) return std::nullopt;
  if (plugin) {
    if (auto it = allowed_.find(std::string(full_name)); it != allowed_.end()) {
      for (const auto& grant : it->second) {
        if (grant.local != site.local_origin) continue;
        for (const auto& pattern : grant.window_patterns)
          if (glob_match(pattern, site.window_label)) return std::nullopt;
      }
    }
  }
  return fmt::format("Command {} not allowed by ACL", full_name);
}

bool is_local_origin(std::string_view uri) {
  constexpr std::string_view kOrigin = "pelk://localhost";
  if (uri.starts_with(kOrigin) && (uri.size() == kOrigin.size() || uri[kOrigin.size()] == '/')) return true;
  for (auto scheme : kProgramSchemes)
    if (uri.starts_with(scheme)) return true;
  return false;
}

bool glob_match(std::string_view pattern, std::string_view text) {
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace pelk_lib::context
