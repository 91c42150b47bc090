// Well-formed payloads for the commands of the table, for tests that call them.
#pragma once

#include <fmt/format.h>

#include <string>
#include <string_view>

#include "ipc/command_table.h"

namespace pelk_test {

// A payload member of the right type for each kind of argument.
inline std::string good_value(const pelk_lib::ipc::ArgSpec& a) {
  using pelk_lib::ipc::ArgType;
  switch (a.type) {
    case ArgType::Text: return R"("x")";
    case ArgType::Unsigned: return "7";
    case ArgType::Record:
      // A record whose type is read before the command runs needs a value of its form.
      if (a.check) return a.record == "LocalModelKind" ? R"("chat")" : "";
      return "{}";
    case ArgType::AnyJson: return "{}";
    case ArgType::RecordList: return "[]";
    case ArgType::App:
    case ArgType::State: break;
  }
  return {};
}

// The payload object with every payload argument given, except `left_out`; the member
// `replaced` gets `value` instead of a well-formed one.
inline std::string payload(const pelk_lib::ipc::CommandInfo& info, std::string_view left_out = {},
                           std::string_view replaced = {}, std::string_view value = {}) {
  std::string out = "{";
  for (const auto& a : info.args()) {
    if (!a.from_payload() || a.key == left_out) continue;
    if (out.size() > 1) out += ",";
    out += fmt::format(R"("{}":{})", a.key, a.key == replaced ? std::string(value) : good_value(a));
  }
  return out + "}";
}

// The payload above gives a user path argument the relative path "x", which the user path
// grant refuses before the command runs: the error object it answers, or nothing for a
// command without such an argument.
inline std::string user_path_refusal(const pelk_lib::ipc::CommandInfo& info) {
  if (info.user_path_arg.empty()) return {};
  return R"({"kind":"invalid-input","message":"path not allowed: x"})";
}

}  // namespace pelk_test
