#include "ipc/dispatcher.h"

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

void Dispatcher::add(std::string name, Mode mode, std::span<const ArgSpec> args, Handler handler) {
  commands_.insert_or_assign(
      std::move(name), std::make_shared<const Entry>(Entry{mode, {args.begin(), args.end()}, std::move(handler)}));
}

Outcome Dispatcher::run(const Entry& entry, const Call& call, AppHandle* app, const state::StateManager& states) {
  auto args = read_arguments(CallInput{call.command, call.args_json, call.bytes_payload, app, states.get()}, entry.args);
  if (!args) return std::move(args.error());
  return entry.handler(CommandContext{call.command, *args});
}

bool Dispatcher::contains(std::string_view name) const { return mode_of(name).has_value(); }

std::optional<Mode> Dispatcher::mode_of(std::string_view name) const {
  if (name.size() < kMinName || name.size() > kMaxName) return std::nullopt;
  const auto it = commands_.find(name);
  if (it == commands_.end()) return std::nullopt;
  return it->second->mode;
}

bool Dispatcher::dispatch(Call call, AppHandle* app, const state::StateManager& states, Responder respond) const {
  if (call.command.size() < kMinName || call.command.size() > kMaxName) return false;
  const auto it = commands_.find(std::string_view(call.command));
  if (it == commands_.end()) return false;
  std::shared_ptr<const Entry> entry = it->second;
  if (entry->mode == Mode::Sync) {
    respond(run(*entry, call, app, states));
    return true;
  }
  // The call moves into its task; the state handle is taken there, as late as possible.
  spawn_([entry = std::move(entry), call = std::move(call), app, &states, respond = std::move(respond)]() mutable {
    respond(run(*entry, call, app, states));
  });
  return true;
}

}  // namespace pelk_lib::ipc
