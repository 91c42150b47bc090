#include "error.h"

#include "ipc/json_quote.h"

namespace pelk_lib::error {
namespace {

struct KindForms {
  std::string_view name;
  std::string_view tag;
  std::string_view prefix;
};

KindForms forms(CommandError::Kind kind) {
  switch (kind) {
    case CommandError::Kind::NotInitialized: return {"NotInitialized", "not-initialized", "not initialized: "};
    case CommandError::Kind::NotImplemented: return {"NotImplemented", "not-implemented", "not implemented: "};
    case CommandError::Kind::InvalidInput: return {"InvalidInput", "invalid-input", "invalid input: "};
    case CommandError::Kind::Unavailable: return {"Unavailable", "unavailable", "unavailable: "};
    case CommandError::Kind::Internal: return {"Internal", "internal", "internal error: "};
  }
  return {"Internal", "internal", "internal error: "};
}

}  // namespace

std::string_view CommandError::tag() const { return forms(kind_).tag; }

std::string CommandError::display() const {
  std::string out(forms(kind_).prefix);
  out += message_;
  return out;
}

std::string CommandError::debug() const {
  std::string out(forms(kind_).name);
  out += '(';
  out += ipc::json_quote(message_);
  out += ')';
  return out;
}

std::string CommandError::to_json() const {
  std::string out = "{\"kind\":";
  out += ipc::json_quote(tag());
  out += ",\"message\":";
  out += ipc::json_quote(message_);
  out += '}';
  return out;
}

}  // namespace pelk_lib::error
