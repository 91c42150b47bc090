// The IPC command dispatcher: the table of the program's own commands by exact name, each
// with its mode (answered on the calling thread, or as a task on the thread pool) and its
// handler, which receives the payload object's raw JSON text.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "error.h"
#include "ipc/app_handle.h"
#include "state/app_state.h"

namespace pelk_lib::ipc {

// A successful answer: the result as JSON text ("null" for none).
struct Success {
  std::string json;
};
// A failure of the call frame (argument taking, state not yet managed): a plain text,
// which the page receives as a JSON string rather than a {"kind","message"} object.
struct FrameError {
  std::string text;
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

// What a handler works with.
struct CommandContext {
  std::string_view command;
  std::string_view args_json;
  bool bytes_payload = false;
  AppHandle* app = nullptr;
  std::shared_ptr<state::AppState> state;  // null until start-up hands it over

  // The `state` argument; a frame error while no state is managed.
  std::expected<std::shared_ptr<state::AppState>, FrameError> take_state() const;
  // A text payload argument, with the frame's failure texts; `optional` arguments are
  // absent (nothing) when the member is missing or null.
  std::expected<std::optional<std::string>, FrameError> take_text(std::string_view key, bool optional = false) const;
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

  // Adds or replaces the command `name`.
  void add(std::string name, Mode mode, Handler handler);
  bool contains(std::string_view name) const;
  std::optional<Mode> mode_of(std::string_view name) const;

  // False, without answering, when `name` is not a command; otherwise true, and the call
  // is answered (before returning for a sync command, from its task for an async one).
  bool dispatch(Call call, AppHandle* app, const state::StateManager& states, Responder respond) const;

 private:
  struct Entry {
    Mode mode;
    Handler handler;
  };
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  Spawner spawn_;
  std::unordered_map<std::string, Entry, NameHash, std::equal_to<>> commands_;
};

// The failure text of a payload argument: "invalid args `{key}` for command `{name}`: {cause}".
FrameError argument_failure(std::string_view command, std::string_view key, std::string_view cause);

}  // namespace pelk_lib::ipc
