// Removes the web view's developer entries (reload, inspector) from its context menu
// unless the user holds Ctrl while opening it (Ctrl stands in for the Command key). The
// filtering itself works on a plain menu tree so that its rules can be tested alone.
#pragma once

#include <string>
#include <vector>

typedef struct _WebKitWebView WebKitWebView;

namespace pelk_lib::shell {

struct MenuEntry {
  std::string title;
  std::string action;  // the entry's action name; empty when it has none
  bool separator = false;
  std::vector<MenuEntry> submenu;
  friend bool operator==(const MenuEntry&, const MenuEntry&) = default;
};

// Whether an entry (title or action) is a developer entry.
bool is_developer_entry(const MenuEntry& entry);
// Removes developer entries, recursively, and tidies separators at every level.
void remove_developer_items(std::vector<MenuEntry>& menu);
// Drops leading and trailing separators and collapses runs of separators.
void trim_separators(std::vector<MenuEntry>& menu);

// Connects the filter to the web view's context-menu signal; once per web view.
void install_context_menu_filter(WebKitWebView* view);

}  // namespace pelk_lib::shell
