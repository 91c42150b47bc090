// The window-state plugin's data: the size, position and maximised, visible, decorated and
// full-screen state of each window by label, kept in one JSON file under the data
// directory so that the main window opens again where the user left it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace pelk_lib::plugins {

inline constexpr std::string_view kWindowStateFile = ".window-state.json";

// Which parts of a window's state to save or restore (the plugin's flag bits).
enum StateFlags : std::uint32_t {
  kStateSize = 1u << 0,
  kStatePosition = 1u << 1,
  kStateMaximized = 1u << 2,
  kStateVisible = 1u << 3,
  kStateDecorations = 1u << 4,
  kStateFullscreen = 1u << 5,
  kStateAll = 0x3F,
};

struct WindowState {
  int width = 0;
  int height = 0;
  int x = 0;
  int y = 0;
  bool maximized = false;
  bool visible = true;
  bool decorated = true;
  bool fullscreen = false;
  friend bool operator==(const WindowState&, const WindowState&) = default;
};

using WindowStates = std::map<std::string, WindowState>;

std::string window_states_json(const WindowStates& states);
// A missing, unreadable or malformed file, and entries of the wrong shape, read as nothing:
// the window then opens with its configured size.
WindowStates parse_window_states(std::string_view json);

WindowStates load_window_states(const std::filesystem::path& file);
// Writes through a temporary sibling renamed into place, so a crash never leaves half a
// file; false when it could not be written.
bool save_window_states(const std::filesystem::path& file, const WindowStates& states);

// `saved` with only the parts named by `flags` taken from `current`.
WindowState merge_window_state(const WindowState& saved, const WindowState& current, std::uint32_t flags);

}  // namespace pelk_lib::plugins
