// The IPC command dispatcher: the table of the program's own commands by exact name, each
// with its mode (answered on the calling thread, or as a task on the thread pool), its
// declared arguments and its handler, which runs only once every argument has been read.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "error.h"
#include "ipc/app_handle.h"
#include "ipc/arguments.h"
#include "state/app_state.h"

namespace pelk_lib::ipc {

// A successful answer: the result as JSON text ("null" for none).
struct Success {
  std::string json;
};
using Outcome = std::variant<Success, error::CommandError, FrameError>;

// The reply text handed back to the page: {"ok":true,"value":...} or
// {"ok":false,"error":...}, where error is the command's error object or the frame's string.
std::string envelope(const Outcome& outcome);

// One call as the transport hands it over.
struct Call {
  std::string command;
  std::string args_json = "{}";  // the payload object
  bool bytes_payload = false;    // a raw-bytes payload, on which every payload argument fails
};

// What a handler works with: its name and its arguments, read as the command declares them.
struct CommandContext {
  std::string_view command;
  const Arguments& args;
};

using Handler = std::function<Outcome(const CommandContext&)>;
enum class Mode { Sync, Async };
// Answers a call; called exactly once per handled call, on any thread.
using Responder = std::function<void(Outcome)>;
// Runs a task on the thread pool.
using Spawner = std::function<void(std::function<void()>)>;

class Dispatcher {
 public:
  explicit Dispatcher(Spawner spawn) : spawn_(std::move(spawn)) {}

  // Adds or replaces the command `name`, whose arguments are `args` in the order taken.
  void add(std::string name, Mode mode, std::span<const ArgSpec> args, Handler handler);
  bool contains(std::string_view name) const;
  std::optional<Mode> mode_of(std::string_view name) const;

  // False, without answering, when `name` is not a command; otherwise true, and the call
  // is answered (before returning for a sync command, from its task for an async one).
  bool dispatch(Call call, AppHandle* app, const state::StateManager& states, Responder respond) const;

 private:
  struct Entry {
    Mode mode;
    std::vector<ArgSpec> args;
    Handler handler;
  };
  // Reads the arguments and runs the handler; on the caller's thread or in the task.
  static Outcome run(const Entry& entry, const Call& call, AppHandle* app, const state::StateManager& states);
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  Spawner spawn_;
  // Shared with the tasks of running calls, so that replacing a command cannot pull an entry
  // from under them.
  std::unordered_map<std::string, std::shared_ptr<const Entry>, NameHash, std::equal_to<>> commands_;
};

}  // namespace pelk_lib::ipc
