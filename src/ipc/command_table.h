// The vocabulary between the web UI and the backend: every IPC command by name, with its
// mode, its arguments in the order taken, the subsystem that owns its body and, once built,
// the body. Commands without a body answer the not-implemented error naming themselves,
// after their arguments have been read.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <span>
#include <string_view>

#include "ipc/arguments.h"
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

// A command's body: runs with the arguments read.
using Body = Outcome (*)(const CommandContext&);

inline constexpr std::size_t kMaxArguments = 4;

struct CommandInfo {
  std::string_view name;
  Mode mode = Mode::Async;
  Owner owner = Owner::Shell;
  bool notes_feature = false;  // switched off in stable-channel builds
  std::array<ArgSpec, kMaxArguments> arg_slots{};
  std::size_t arg_count = 0;
  Body body = nullptr;  // null while the owning subsystem is not built
  // The text argument that names a file or folder on disk: it must pass the process's
  // user path grant before the body runs.
  std::string_view user_path_arg = {};

  std::span<const ArgSpec> args() const { return {arg_slots.data(), arg_count}; }
  bool implemented() const { return body != nullptr; }
};

// All 174 commands.
std::span<const CommandInfo> command_table();
// The command `name`, or null.
const CommandInfo* find_command(std::string_view name);

inline constexpr std::string_view kNotesUnavailable = "Notes are only available in dev-channel builds.";

// Fills the dispatcher with every command of the table and its arguments: the bodies built
// so far, and for the others the not-implemented answer (or, for the notes commands of a
// stable build, the unavailable answer). Every answer comes after the arguments were read,
// and for a command with a user path argument after that path passed the grant.
void register_commands(Dispatcher& dispatcher);

}  // namespace pelk_lib::ipc
