#include "ipc/dispatcher.h"

#include <fmt/format.h>

#include "ipc/interim_args.h"
#include "ipc/json_quote.h"

namespace pelk_lib::ipc {
namespace {

// Command names are 9 to 36 bytes long: anything else is rejected before the lookup.
constexpr std::size_t kMinName = 9;
constexpr std::size_t kMaxName = 36;

}  // namespace

std::string envelope(const Outcome& outcome) {
  if (const auto* ok = std::get_if<Success>(&outcome)) return "{\"ok\":true,\"value\":" + ok->json + "}";
  if (const auto* err = std::get_if<error::CommandError>(&outcome)) return "{\"ok\":false,\"error\":" + err->to_json() + "}";
  return "{\"ok\":false,\"error\":" + json_quote(std::get<FrameError>(outcome).text) + "}";
}

FrameError argument_failure(std::string_view command, std::string_view key, std::string_view cause) {
  return FrameError{fmt::format("invalid args `{}` for command `{}`: {}", key, command, cause)};
}

std::expected<std::shared_ptr<state::AppState>, FrameError> CommandContext::take_state() const {
  if (!state) return std::unexpected(FrameError{fmt::format("state not managed for key `state` of command `{}`", command)});
  return state;
}

std::expected<std::optional<std::string>, FrameError> CommandContext::take_text(std::string_view key,
                                                                                 bool optional) const {
  if (bytes_payload)
    return std::unexpected(argument_failure(
        command, key,
        fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", command, key)));
  auto member = read_text_member(args_json, key);
  if (!member) return std::unexpected(argument_failure(command, key, member.error()));
  if (!*member && !optional)
    return std::unexpected(argument_failure(command, key, fmt::format("command {} missing required key {}", command, key)));
  return std::move(*member);
}

void Dispatcher::add(std::string name, Mode mode, Handler handler) {
  commands_.insert_or_assign(std::move(name), Entry{mode, std::move(handler)});
}

bool Dispatcher::contains(std::string_view name) const { return mode_of(name).has_value(); }

std::optional<Mode> Dispatcher::mode_of(std::string_view name) const {
  if (name.size() < kMinName || name.size() > kMaxName) return std::nullopt;
  const auto it = commands_.find(name);
  if (it == commands_.end()) return std::nullopt;
  return it->second.mode;
}

bool Dispatcher::dispatch(Call call, AppHandle* app, const state::StateManager& states, Responder respond) const {
  if (call.command.size() < kMinName || call.command.size() > kMaxName) return false;
  const auto it = commands_.find(std::string_view(call.command));
  if (it == commands_.end()) return false;
  const Entry& entry = it->second;
  if (entry.mode == Mode::Sync) {
    CommandContext ctx{call.command, call.args_json, call.bytes_payload, app, states.get()};
    respond(entry.handler(ctx));
    return true;
  }
  // The call moves into its task; the state handle is taken there, as late as possible.
  spawn_([handler = entry.handler, call = std::move(call), app, &states, respond = std::move(respond)]() mutable {
    CommandContext ctx{call.command, call.args_json, call.bytes_payload, app, states.get()};
    respond(handler(ctx));
  });
  return true;
}

}  // namespace pelk_lib::ipc
