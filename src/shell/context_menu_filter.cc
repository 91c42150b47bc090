#include "shell/context_menu_filter.h"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "zoq-core/log.h"

namespace pelk_lib::shell {
namespace {

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

constexpr std::array<std::string_view, 5> kDeveloperTitles = {"reload", "inspector", "reload page", "show inspector",
                                                               "inspect element"};

// WebKit's own entries are known by their stock action; everything else by its GAction.
std::string action_name(WebKitContextMenuItem* item) {
  switch (webkit_context_menu_item_get_stock_action(item)) {
    case WEBKIT_CONTEXT_MENU_ACTION_RELOAD: return "reload";
    case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT: return "inspect-element";
    default: break;
  }
  if (GAction* a = webkit_context_menu_item_get_gaction(item)) {
    if (const char* name = g_action_get_name(a)) return name;
  }
  return {};
}

bool is_separator_at(WebKitContextMenu* menu, guint i) {
  return webkit_context_menu_item_is_separator(webkit_context_menu_get_item_at_position(menu, i));
}

void remove_at(WebKitContextMenu* menu, guint i) {
  webkit_context_menu_remove(menu, webkit_context_menu_get_item_at_position(menu, i));
}

void filter_webkit_menu(WebKitContextMenu* menu) {
  for (guint n = webkit_context_menu_get_n_items(menu); n-- > 0;) {
    if (n >= webkit_context_menu_get_n_items(menu)) continue;
    WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(menu, n);
    if (WebKitContextMenu* sub = webkit_context_menu_item_get_submenu(item)) filter_webkit_menu(sub);
    if (webkit_context_menu_item_is_separator(item)) continue;
    if (is_developer_entry(MenuEntry{"", action_name(item), false, {}})) webkit_context_menu_remove(menu, item);
  }
  while (webkit_context_menu_get_n_items(menu) > 0 && is_separator_at(menu, 0)) remove_at(menu, 0);
  while (webkit_context_menu_get_n_items(menu) > 0 && is_separator_at(menu, webkit_context_menu_get_n_items(menu) - 1))
    remove_at(menu, webkit_context_menu_get_n_items(menu) - 1);
  for (guint i = 1; i < webkit_context_menu_get_n_items(menu);) {
    if (is_separator_at(menu, i) && is_separator_at(menu, i - 1)) {
      remove_at(menu, i);
    } else {
      ++i;
    }
  }
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent* event, WebKitHitTestResult*, gpointer) {
  GdkModifierType state{};
  const bool have_state = event && gdk_event_get_state(event, &state);
  if (!(have_state && (state & GDK_CONTROL_MASK))) filter_webkit_menu(menu);
  return FALSE;  // show the (filtered) menu
}

}  // namespace

bool is_developer_entry(const MenuEntry& entry) {
  if (entry.separator) return false;
  const std::string title = ascii_lower(entry.title);
  if (std::find(kDeveloperTitles.begin(), kDeveloperTitles.end(), title) != kDeveloperTitles.end()) return true;
  if (entry.action.empty()) return false;
  const std::string action = ascii_lower(entry.action);
  return action.find("inspect") != std::string::npos || action.find("reload") != std::string::npos;
}

void trim_separators(std::vector<MenuEntry>& menu) {
  while (!menu.empty() && menu.front().separator) menu.erase(menu.begin());
  while (!menu.empty() && menu.back().separator) menu.pop_back();
  bool prev_sep = false;
  for (std::size_t i = 0; i < menu.size(); ++i) {
    if (menu[i].separator && prev_sep) {
      while (i < menu.size() && menu[i].separator) menu.erase(menu.begin() + static_cast<std::ptrdiff_t>(i));
      if (i >= menu.size()) break;
    }
    prev_sep = menu[i].separator;
  }
}

void remove_developer_items(std::vector<MenuEntry>& menu) {
  for (std::size_t n = menu.size(); n-- > 0;) {
    if (n >= menu.size()) continue;
    MenuEntry& item = menu[n];
    if (!item.submenu.empty()) {
      remove_developer_items(item.submenu);
      trim_separators(item.submenu);
    }
    if (is_developer_entry(item)) menu.erase(menu.begin() + static_cast<std::ptrdiff_t>(n));
  }
  trim_separators(menu);
}

void install_context_menu_filter(WebKitWebView* view) {
  if (g_object_get_data(G_OBJECT(view), "pelk-context-menu-filter")) return;
  g_object_set_data(G_OBJECT(view), "pelk-context-menu-filter", GINT_TO_POINTER(1));
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
}

}  // namespace pelk_lib::shell
