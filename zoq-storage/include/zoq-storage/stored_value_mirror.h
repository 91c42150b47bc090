// A mirror of the engine value in which a float is kept as its raw bit pattern, so that NaN
// payloads, infinities and the sign of zero survive a round trip through JSON exactly. Two
// stored forms use it with different JSON tags (the document store's typed values and the
// persisted B-tree index entries); `Tag` keeps them distinct types.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "zoq-core/json/error.h"
#include "zoq-core/json/writer.h"
#include "zoq-core/types/value.h"

namespace zoq_storage::stored_value {

using zoq_core::types::value::Value;

template <class Tag>
class BasicStoredValue {
 public:
  struct FloatBits {
    std::uint64_t bits = 0;
  };
  using Bytes = std::vector<std::uint8_t>;
  using List = std::vector<BasicStoredValue>;
  using Map = std::map<std::string, BasicStoredValue, std::less<>>;
  using Payload = std::variant<std::monostate, bool, std::int64_t, FloatBits, std::string, Bytes,
                               zoq_core::types::temporal::TemporalValue, zoq_core::types::decimal::DecimalValue,
                               List, Map>;

  Payload payload;

  // The same shape; a float becomes its bit pattern. Cannot fail.
  static BasicStoredValue from_value(const Value& v);
  // The exact inverse of from_value.
  Value into_value() &&;

  // Compact JSON: an object with the tag member first and "value" second (absent for Null).
  void write_json(zoq_core::json::Writer& w) const;
  std::string to_json() const;
  // One stored value, whitespace around it allowed. Tag and value in either order, other
  // members skipped, or a two-element array [name, content].
  static zoq_core::json::JsonResult<BasicStoredValue> from_json(std::string_view text);
};

}  // namespace zoq_storage::stored_value
