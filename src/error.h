// CommandError: the one error type of the IPC commands and of the services behind them.
// It reaches the web UI as {"kind": ..., "message": ...}; there are deliberately no
// implicit conversions from other error types, so each call site chooses the kind.
#pragma once

#include <string>
#include <string_view>

namespace pelk_lib::error {

class CommandError {
 public:
  enum class Kind { NotInitialized, NotImplemented, InvalidInput, Unavailable, Internal };

  static CommandError not_initialized(std::string message) { return {Kind::NotInitialized, std::move(message)}; }
  static CommandError not_implemented(std::string message) { return {Kind::NotImplemented, std::move(message)}; }
  static CommandError invalid_input(std::string message) { return {Kind::InvalidInput, std::move(message)}; }
  static CommandError unavailable(std::string message) { return {Kind::Unavailable, std::move(message)}; }
  static CommandError internal(std::string message) { return {Kind::Internal, std::move(message)}; }

  Kind kind() const { return kind_; }
  const std::string& message() const { return message_; }

  // The wire tag of the kind: "not-initialized", "not-implemented", ...
  std::string_view tag() const;
  // "invalid input: {message}" and so on; no trailing newline.
  std::string display() const;
  // `InvalidInput("...")`, the message as an escaped string literal.
  std::string debug() const;
  // {"kind":"...","message":"..."} with "kind" first.
  std::string to_json() const;

  friend bool operator==(const CommandError&, const CommandError&) = default;

 private:
  CommandError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

  Kind kind_;
  std::string message_;
};

}  // namespace pelk_lib::error
