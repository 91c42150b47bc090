// The restart clause of ALTER SEQUENCE, which stored documents hold in two forms: the current
// tagged one and an older optional integer.
#include <cstdint>
#include <limits>
#include <optional>

#include "zoq-sql/ast/sequences_transactions.h"

namespace zoq_sql::ast {

namespace {

using zoq_core::json::Content;

std::optional<std::int64_t> as_i64(const Content& c) {
  switch (c.kind()) {
    case Content::Kind::I64: return c.as_i64();
    case Content::Kind::U64:
      if (c.as_u64() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return static_cast<std::int64_t>(c.as_u64());
      }
      return std::nullopt;
    default: return std::nullopt;
  }
}

// The tagged form: a name alone, or an object of exactly one member.
std::optional<SequenceRestart> current_form(const Content& value) {
  std::string_view name;
  const Content* payload = nullptr;
  if (value.kind() == Content::Kind::String) {
    name = value.as_string();
  } else if (value.kind() == Content::Kind::Object && value.as_object().size() == 1) {
    name = value.as_object()[0].key;
    payload = &value.as_object()[0].value;
  } else {
    return std::nullopt;
  }
  const bool no_payload = payload == nullptr || payload->is_null();
  if (name == "Unchanged" && no_payload) return SequenceRestart::Unchanged{};
  if (name == "FromStart" && no_payload) return SequenceRestart::FromStart{};
  if (name == "With" && payload != nullptr) {
    if (auto n = as_i64(*payload)) return SequenceRestart::With{*n};
  }
  return std::nullopt;
}

std::optional<SequenceRestart> older_form(const Content& value) {
  if (value.is_null()) return SequenceRestart::Unchanged{};
  if (auto n = as_i64(value)) return SequenceRestart::With{*n};
  return std::nullopt;
}

}  // namespace

zoq_core::json::JsonResult<SequenceRestart> sequence_restart_from_content(const Content& value) {
  if (auto r = current_form(value)) return std::move(*r);
  if (auto r = older_form(value)) return std::move(*r);
  return std::unexpected(zoq_core::json::custom_error("data did not match any variant of untagged enum Representation"));
}

}  // namespace zoq_sql::ast
