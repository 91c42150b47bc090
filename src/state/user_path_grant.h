// Which file-system paths the page may name to the backend: the files and folders the user
// chose in a file dialog during this run, and everything under the data directory. Commands
// that take a path from the page ask the process's grant before they touch the file.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "error.h"

namespace pelk_lib::state {

enum class ChosenKind { File, Folder };

// The paths the user picked in the file dialogs of this run, kept in canonical form (a
// symlink the user picked counts as its target). Read and written from any thread.
class ChosenPaths {
 public:
  // Records a pick; a path that cannot be resolved is not recorded (false).
  bool add(const std::filesystem::path& path, ChosenKind kind);
  // Whether the canonical path `p` is a chosen file, a chosen folder or inside one.
  bool covers(const std::filesystem::path& p) const;

 private:
  mutable std::mutex mu_;
  std::vector<std::filesystem::path> files_;
  std::vector<std::filesystem::path> folders_;
};

// The registry the dialogs of this process fill.
std::shared_ptr<ChosenPaths> process_chosen_paths();

// The canonical form of an absolute path: symlinks resolved and "." and ".." removed for the
// part that exists, the rest normalised as text (it cannot hold a link). Nothing for an
// empty or relative path, one with a NUL byte, or one that cannot be resolved.
std::optional<std::filesystem::path> canonical_user_path(std::string_view path);

// Whether `inner` is `outer` or lies inside it, compared by whole path components.
bool is_within(const std::filesystem::path& inner, const std::filesystem::path& outer);

class UserPathGrant {
 public:
  // `data_dir` may be empty: then only chosen paths pass.
  UserPathGrant(const std::filesystem::path& data_dir, std::shared_ptr<const ChosenPaths> chosen);

  // The canonical path when the user chose it (or a folder holding it) or it lies under the
  // data directory; otherwise an invalid-input error: "path is empty" or
  // "path not allowed: {path}".
  std::expected<std::filesystem::path, error::CommandError> check(std::string_view path) const;

  // The grant of this process: the data directory set by `install_process_data_dir` and the
  // process's chosen paths.
  static UserPathGrant process();
  static void install_process_data_dir(const std::filesystem::path& data_dir);

 private:
  std::filesystem::path data_dir_;  // canonical; empty when none
  std::shared_ptr<const ChosenPaths> chosen_;
};

}  // namespace pelk_lib::state
