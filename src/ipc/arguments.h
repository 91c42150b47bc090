// The arguments of an IPC command: each command declares them once, in the order in which
// they are taken, and read_arguments takes them from a call with the call frame's failure
// texts, so that a command body only ever sees arguments that were read successfully.
#pragma once

#include <cstdint>
#include <expected>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "ipc/app_handle.h"
#include "state/app_state.h"
#include "zoq-core/json/codec.h"
#include "zoq-core/json/content.h"
#include "zoq-core/json/describe.h"

namespace pelk_lib::ipc {

// A failure of the call frame (argument taking, state not yet managed): a plain text,
// which the page receives as a JSON string rather than a {"kind","message"} object.
struct FrameError {
  std::string text;
};

enum class ArgType : std::uint8_t {
  App,         // the application handle; the payload is not read
  State,       // the process-wide AppState; the payload is not read
  Text,        // a JSON string
  Unsigned,    // a non-negative JSON integer
  AnyJson,     // a JSON value of any shape, taken unchanged
  Record,      // a record of the owning subsystem, held as buffered JSON until that subsystem reads it
  RecordList,  // a JSON array of such records, each held as buffered JSON
};

inline constexpr bool kOptional = true;

// Reads a Record argument as its declared type and answers the reader's failure text, or
// nothing when the value has that type's form.
using RecordCheck = std::optional<std::string> (*)(const zoq_core::json::Content&);

// One declared argument. `record` names the owning subsystem's type of a Record or
// RecordList argument; `check`, once that type's JSON form exists, reads the value as it.
struct ArgSpec {
  std::string_view key;
  ArgType type = ArgType::Text;
  bool optional = false;
  std::string_view record = {};
  RecordCheck check = nullptr;

  bool from_payload() const { return type != ArgType::App && type != ArgType::State; }
};

constexpr ArgSpec app() { return {"app", ArgType::App}; }
constexpr ArgSpec state() { return {"state", ArgType::State}; }
constexpr ArgSpec text(std::string_view key, bool optional = false) { return {key, ArgType::Text, optional}; }
constexpr ArgSpec unsigned_int(std::string_view key, bool optional = false) {
  return {key, ArgType::Unsigned, optional};
}
constexpr ArgSpec any_json(std::string_view key, bool optional = false) { return {key, ArgType::AnyJson, optional}; }
constexpr ArgSpec record(std::string_view key, std::string_view type, bool optional = false) {
  return {key, ArgType::Record, optional, type};
}
template <class T>
std::optional<std::string> check_record(const zoq_core::json::Content& value) {
  auto read = zoq_core::json::from_content<T>(value);
  if (!read) return read.error().display();
  return std::nullopt;
}

// A Record argument of a type with a declared JSON form: a value of another form fails the
// argument with the JSON reader's message, before the command runs.
template <zoq_core::json::Described T>
constexpr ArgSpec typed_record(std::string_view key, bool optional = false) {
  return {key, ArgType::Record, optional, zoq_core::json::Codec<T>::kDesc.name, &check_record<T>};
}

constexpr ArgSpec record_list(std::string_view key, std::string_view type, bool optional = false) {
  return {key, ArgType::RecordList, optional, type};
}

// The arguments of one call as read, by key. An optional argument that was absent holds
// nothing; the accessors answer nothing for it (and for a key the command does not declare).
class Arguments {
 public:
  using Value = std::variant<std::monostate, AppHandle*, std::shared_ptr<state::AppState>, std::string, std::uint64_t,
                             zoq_core::json::Content, std::vector<zoq_core::json::Content>>;

  void add(std::string_view key, Value value) { values_.emplace_back(key, std::move(value)); }

  AppHandle* app() const;
  std::shared_ptr<state::AppState> state() const;
  const std::string* text(std::string_view key) const;
  std::optional<std::uint64_t> unsigned_int(std::string_view key) const;
  // An AnyJson or Record argument.
  const zoq_core::json::Content* json(std::string_view key) const;
  const std::vector<zoq_core::json::Content>* json_list(std::string_view key) const;
  // A typed Record argument as its type; nothing when absent or not declared.
  template <class T>
  std::optional<T> record(std::string_view key) const {
    const auto* value = json(key);
    if (!value) return std::nullopt;
    auto read = zoq_core::json::from_content<T>(*value);
    if (!read) return std::nullopt;
    return std::move(*read);
  }

 private:
  const Value* find(std::string_view key) const;

  std::vector<std::pair<std::string_view, Value>> values_;
};

// What a call offers to its arguments.
struct CallInput {
  std::string_view command;
  std::string_view payload_json;  // the payload object's JSON text
  bool bytes_payload = false;     // a raw-bytes payload, on which every payload argument fails
  AppHandle* app = nullptr;
  std::shared_ptr<state::AppState> state;  // null until start-up hands it over
};

// Takes `specs` from the call in order; the first failure ends the reading and is the answer.
// The payload is parsed once, when the first payload argument is taken.
std::expected<Arguments, FrameError> read_arguments(const CallInput& call, std::span<const ArgSpec> specs);

// The failure text of a payload argument: "invalid args `{key}` for command `{name}`: {cause}".
FrameError argument_failure(std::string_view command, std::string_view key, std::string_view cause);

}  // namespace pelk_lib::ipc
