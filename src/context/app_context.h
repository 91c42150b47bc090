// The built-in application context: the constant record, fixed when the program is built,
// with which the desktop shell starts (identity, window, security policy, updater
// settings, command permissions and the embedded web assets). Built once, then read-only.
#pragma once

#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "context/command_permissions.h"
#include "context/embedded_assets.h"

namespace pelk_lib::context {

inline constexpr std::string_view kProductName = "Pelk";
inline constexpr std::string_view kVersion = "0.11.18";
inline constexpr std::string_view kIdentifier = "io.orvanel.pelk";
inline constexpr std::string_view kDescription = "Local-first Apple Silicon LLM chat with conversation memory";
inline constexpr std::string_view kHttpUserAgent = "Pelk/0.11.18 (https://orvanel.io)";
inline constexpr std::string_view kLanUserAgent = "Pelk/0.11.18 LAN Remote";
// The release channel baked into this build: "stable" or "dev".
inline constexpr std::string_view kReleaseChannel = PELK_CHANNEL;
inline constexpr bool kNotesEnabled = kReleaseChannel == "dev";

// The scheme and host under which the embedded web UI is served; the page's origin.
inline constexpr std::string_view kAssetScheme = "pelk";
inline constexpr std::string_view kAssetOrigin = "pelk://localhost";

struct SemVer {
  unsigned major = 0, minor = 0, patch = 0;
  friend bool operator==(const SemVer&, const SemVer&) = default;
};
// Parses "MAJOR.MINOR.PATCH" (no pre-release or build part, no leading zeros).
std::expected<SemVer, std::string> parse_semver(std::string_view text);

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string description;
  std::string short_name;
  std::string authors;
};

struct WindowConfig {
  std::string label = "main";
  std::string title = "pelk";
  std::string page = "index.html";
  int width = 1200, height = 800;
  int min_width = 800, min_height = 500;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool visible = true, focused = true, decorations = true;
  bool title_hidden = true;
  bool page_zoom_shortcuts = false;
};

struct UpdaterConfig {
  std::vector<std::string> endpoints;
  std::string pubkey;  // base64 of a minisign public-key file
};

struct SecurityConfig {
  std::string policy;  // the configured content-security policy
  bool freeze_prototype = false;
  bool ipc_isolation = false;
};

struct AppContext {
  std::string product_name;
  std::string version;
  std::string identifier;
  PackageInfo package;
  std::vector<WindowConfig> windows;
  SecurityConfig security;
  UpdaterConfig updater;
  CommandPermissions permissions;
  const EmbeddedAssets* assets = nullptr;
};

// Builds the context; fails only when a constant does not parse (the version text).
std::expected<AppContext, std::string> build_context();

}  // namespace pelk_lib::context
