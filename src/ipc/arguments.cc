#include "ipc/arguments.h"

#include <fmt/format.h>

#include "zoq-core/json/codec.h"

namespace pelk_lib::ipc {
namespace json = zoq_core::json;
namespace {

// The member `key` of the payload; a payload that is not an object has no members. Of
// repeated keys the last one counts, as in an object read into a map.
const json::Content* member(const json::Content& payload, std::string_view key) {
  if (payload.kind() != json::Content::Kind::Object) return nullptr;
  const json::Content* found = nullptr;
  for (const auto& m : payload.as_object())
    if (m.key == key) found = &m.value;
  return found;
}

// Converts a present, non-null member (or a null one of a required argument) to the
// argument's type; the error is the JSON reader's own message.
std::expected<Arguments::Value, std::string> convert(const ArgSpec& spec, const json::Content& value) {
  switch (spec.type) {
    case ArgType::Text: {
      auto s = json::from_content<std::string>(value);
      if (!s) return std::unexpected(s.error().display());
      return Arguments::Value(std::move(*s));
    }
    case ArgType::Unsigned: {
      auto n = json::from_content<std::uint64_t>(value);
      if (!n) return std::unexpected(n.error().display());
      return Arguments::Value(*n);
    }
    case ArgType::RecordList: {
      auto list = json::from_content<std::vector<json::Content>>(value);
      if (!list) return std::unexpected(list.error().display());
      return Arguments::Value(std::move(*list));
    }
    case ArgType::Record:
      if (spec.check) {
        if (auto failure = spec.check(value)) return std::unexpected(std::move(*failure));
      }
      return Arguments::Value(value);
    case ArgType::AnyJson: return Arguments::Value(value);
    case ArgType::App:
    case ArgType::State: break;
  }
  return std::unexpected(std::string("not a payload argument"));
}

}  // namespace

FrameError argument_failure(std::string_view command, std::string_view key, std::string_view cause) {
  return FrameError{fmt::format("invalid args `{}` for command `{}`: {}", key, command, cause)};
}

const Arguments::Value* Arguments::find(std::string_view key) const {
  for (const auto& [k, v] : values_)
    if (k == key) return &v;
  return nullptr;
}

AppHandle* Arguments::app() const {
  const auto* v = find("app");
  const auto* app = v ? std::get_if<AppHandle*>(v) : nullptr;
  return app ? *app : nullptr;
}

std::shared_ptr<state::AppState> Arguments::state() const {
  const auto* v = find("state");
  const auto* st = v ? std::get_if<std::shared_ptr<state::AppState>>(v) : nullptr;
  return st ? *st : nullptr;
}

const std::string* Arguments::text(std::string_view key) const {
  const auto* v = find(key);
  return v ? std::get_if<std::string>(v) : nullptr;
}

std::optional<std::uint64_t> Arguments::unsigned_int(std::string_view key) const {
  const auto* v = find(key);
  const auto* n = v ? std::get_if<std::uint64_t>(v) : nullptr;
  if (!n) return std::nullopt;
  return *n;
}

const json::Content* Arguments::json(std::string_view key) const {
  const auto* v = find(key);
  return v ? std::get_if<json::Content>(v) : nullptr;
}

const std::vector<json::Content>* Arguments::json_list(std::string_view key) const {
  const auto* v = find(key);
  return v ? std::get_if<std::vector<json::Content>>(v) : nullptr;
}

std::expected<Arguments, FrameError> read_arguments(const CallInput& call, std::span<const ArgSpec> specs) {
  Arguments args;
  std::optional<json::Content> payload;
  for (const ArgSpec& spec : specs) {
    if (spec.type == ArgType::App) {
      args.add(spec.key, call.app);
      continue;
    }
    if (spec.type == ArgType::State) {
      if (!call.state)
        return std::unexpected(
            FrameError{fmt::format("state not managed for key `{}` of command `{}`", spec.key, call.command)});
      args.add(spec.key, call.state);
      continue;
    }
    if (call.bytes_payload)
      return std::unexpected(argument_failure(
          call.command, spec.key,
          fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", call.command,
                      spec.key)));
    if (!payload) {
      auto parsed = json::parse(call.payload_json);
      if (!parsed) return std::unexpected(argument_failure(call.command, spec.key, parsed.error().display()));
      payload = std::move(*parsed);
    }
    const json::Content* value = member(*payload, spec.key);
    if (spec.optional && (!value || value->is_null())) {
      args.add(spec.key, std::monostate{});
      continue;
    }
    if (!value)
      return std::unexpected(argument_failure(
          call.command, spec.key, fmt::format("command {} missing required key {}", call.command, spec.key)));
    auto converted = convert(spec, *value);
    if (!converted) return std::unexpected(argument_failure(call.command, spec.key, converted.error()));
    args.add(spec.key, std::move(*converted));
  }
  return args;
}

}  // namespace pelk_lib::ipc
