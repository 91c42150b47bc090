#include <gtest/gtest.h>

#include "context/command_permissions.h"

namespace {

using namespace pelk_lib::context;

TEST(CommandPermissions, GrantsExactlyTheTable) {
  const auto acl = CommandPermissions::built_in();
  EXPECT_EQ(acl.allowed_count(), 142u);
  struct Case {
    std::string name;
    CallSite site;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {"plugin:window|start_dragging", {"main", true}, true},
      {"plugin:shell|open", {"main", true}, true},
      {"plugin:app|version", {"main", true}, true},
      {"plugin:fs|read_file", {"main", true}, true},
      // Not granted at all.
      {"plugin:fs|write_file", {"main", true}, false},
      {"plugin:shell|execute", {"main", true}, false},
      {"plugin:window|set_title", {"main", true}, false},
      // Names are compared exactly.
      {"plugin:Shell|open", {"main", true}, false},
      {"plugin:shell|open ", {"main", true}, false},
      // Granted, but from another window or a remote page.
      {"plugin:shell|open", {"settings", true}, false},
      {"plugin:shell|open", {"main", false}, false},
      // The program's own commands: no lookup from local pages, refused from remote ones.
      {"storage_initialize", {"main", true}, true},
      {"storage_initialize", {"other", true}, true},
      {"storage_initialize", {"main", false}, false},
  };
  for (const auto& c : cases) {
    const auto refused = acl.check(c.name, c.site);
    EXPECT_EQ(!refused.has_value(), c.allowed) << c.name << " from " << c.site.window_label;
    if (refused) {
      EXPECT_EQ(*refused, "Command " + c.name + " not allowed by ACL");
    }
  }
}

TEST(CommandPermissions, LocalOrigins) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"pelk://localhost/index.html", true}, {"pelk://localhost", true},       {"pelk-doc://c/1", true},
      {"pelk://localhost.evil.com/", false}, {"https://example.com/", false}, {"about:blank", false},
      {"pelkx://localhost/", false},
  };
  for (const auto& [uri, local] : cases) EXPECT_EQ(is_local_origin(uri), local) << uri;
}

TEST(CommandPermissions, GlobPatterns) {
  EXPECT_TRUE(glob_match("main", "main"));
  EXPECT_FALSE(glob_match("main", "main2"));
  EXPECT_FALSE(glob_match("main", "mai"));
  EXPECT_TRUE(glob_match("m*", "main"));
  EXPECT_TRUE(glob_match("*n", "main"));
  EXPECT_TRUE(glob_match("m?in", "main"));
  EXPECT_FALSE(glob_match("m?n", "main"));
}

}  // namespace
