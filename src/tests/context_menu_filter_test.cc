#include <gtest/gtest.h>

#include "shell/context_menu_filter.h"

namespace {

using pelk_lib::shell::MenuEntry;

MenuEntry item(std::string title, std::string action = {}) { return MenuEntry{std::move(title), std::move(action), false, {}}; }
MenuEntry sep() { return MenuEntry{"", "", true, {}}; }

TEST(ContextMenuFilter, RemovesDeveloperEntries) {
  struct Case {
    const char* name;
    std::vector<MenuEntry> menu;
    std::vector<MenuEntry> expected;
  };
  const std::vector<Case> cases = {
      {"only developer entries leave nothing", {item("Reload"), sep(), item("Inspect Element"), sep()}, {}},
      {"copy and paste stay", {item("Copy"), sep(), item("Reload"), sep(), item("Paste")},
       {item("Copy"), sep(), item("Paste")}},
      {"title match ignores case", {item("RELOAD"), item("Copy")}, {item("Copy")}},
      {"a longer title stays unless its action matches", {item("Reload Everything"), item("Reloaded", "doReload:")},
       {item("Reload Everything")}},
      {"action names match anywhere, any case", {item("Look closer", "_inspectElement:"), item("Copy", "copy:")},
       {item("Copy", "copy:")}},
      {"submenus are filtered and tidied",
       {MenuEntry{"More", "", false, {sep(), item("Show Inspector"), sep(), item("Share"), sep()}}},
       {MenuEntry{"More", "", false, {item("Share")}}}},
      {"empty menu", {}, {}},
  };
  for (auto c : cases) {
    pelk_lib::shell::remove_developer_items(c.menu);
    EXPECT_EQ(c.menu, c.expected) << c.name;
  }
}

TEST(ContextMenuFilter, TrimSeparators) {
  std::vector<MenuEntry> m = {sep(), sep(), item("a"), sep(), sep(), sep(), item("b"), sep(), item("c"), sep()};
  pelk_lib::shell::trim_separators(m);
  EXPECT_EQ(m, (std::vector<MenuEntry>{item("a"), sep(), item("b"), sep(), item("c")}));
  std::vector<MenuEntry> only = {sep(), sep()};
  pelk_lib::shell::trim_separators(only);
  EXPECT_TRUE(only.empty());
}

}  // namespace
