// The vocabulary between the web UI and the backend: every IPC command by name, with its
// mode and the subsystem that owns its body. Commands whose owner is not built yet answer
// the not-implemented error naming themselves.
#pragma once

#include <span>
#include <string_view>

#include "ipc/dispatcher.h"

namespace pelk_lib::ipc {

enum class Owner {
  Shell,
  Configuration,
  StorageAdministration,
  ConversationCommands,
  NotesCommands,
  ModelCommands,
  LanAndSyncCommands,
  UsageStatistics,
};

struct CommandInfo {
  std::string_view name;
  Mode mode;
  Owner owner;
  bool notes_feature;  // switched off in stable-channel builds
};

// All 174 commands.
std::span<const CommandInfo> command_table();

inline constexpr std::string_view kNotesUnavailable = "Notes are only available in dev-channel builds.";

// Fills the dispatcher with every command of the table: the bodies built so far, and for
// the others the not-implemented answer (or, for the notes commands of a stable build, the
// unavailable answer).
void register_commands(Dispatcher& dispatcher);

}  // namespace pelk_lib::ipc
