// Where the application keeps its files: the data directory (database, models, media,
// sync state) and the shared sync folder that the user's own sync tool keeps in step.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace pelk_lib::state {

// What the resolver reads from the environment, gathered so that the rules can be tested
// without touching the process environment.
struct DataDirInputs {
  std::optional<std::string> pelk_data_dir;  // PELK_DATA_DIR
  std::optional<std::string> home;           // HOME
  // The per-user data folder of the desktop (XDG data home); nothing when unknown.
  std::optional<std::filesystem::path> user_data_dir;

  static DataDirInputs from_environment();
};

// The data directory, created with its parents where possible. The only failure is the
// fatal one: no rule applies and the desktop offers no per-user data folder.
std::expected<std::filesystem::path, std::string> resolve_data_dir(const DataDirInputs& inputs);

}  // namespace pelk_lib::state

namespace pelk_lib {

// The application's folder inside the shared sync folder: PELK_SYNC_DIR when set,
// otherwise home/Library/Mobile Documents/com~apple~CloudDocs/Pelk (home from HOME, else
// the user database). Nothing is created or checked. Nothing when no home is known.
std::optional<std::filesystem::path> resolve_icloud_dir();

}  // namespace pelk_lib
