// SQLParam: one positional statement parameter, bound to the placeholders $1 to $n in the order
// the caller gives them. Besides a scalar value a parameter can carry a float vector or a list of
// them, the forms the vector search functions take without a round trip through values.
#pragma once

#include <cstddef>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "zoq-core/debug_text.h"
#include "zoq-core/types/value.h"

namespace zoq_sql::params {

using zoq_core::types::value::Value;

class SQLParam {
 public:
  struct Scalar {
    Value value;
    friend bool operator==(const Scalar&, const Scalar&) = default;
  };
  struct Vector {
    std::vector<float> values;
    friend bool operator==(const Vector&, const Vector&) = default;
  };
  struct VectorList {
    std::vector<std::vector<float>> vectors;
    friend bool operator==(const VectorList&, const VectorList&) = default;
  };
  using Payload = std::variant<Scalar, Vector, VectorList>;

  SQLParam() = default;
  template <class P>
    requires std::is_constructible_v<Payload, P&&>
  SQLParam(P&& payload) : payload_(std::forward<P>(payload)) {}  // NOLINT: implicit by design

  static SQLParam scalar(Value v) { return Scalar{std::move(v)}; }
  static SQLParam vector(std::vector<float> v) { return Vector{std::move(v)}; }
  static SQLParam vector_list(std::vector<std::vector<float>> v) { return VectorList{std::move(v)}; }

  const Payload& payload() const noexcept { return payload_; }

  // What a statement reading the parameter sees: the scalar itself; a vector as a List of
  // Floats (each element widened exactly); a vector list as a List of such Lists.
  Value to_value() const;

  friend bool operator==(const SQLParam&, const SQLParam&) = default;

 private:
  Payload payload_;
};

// Scalar parameters from plain values, in order.
std::vector<SQLParam> scalar_params(std::span<const Value> values);

// `Scalar(Int(1))`, `Vector([1.0, 2.5])`, `VectorList([[1.0]])`.
void debug_fmt(zoq_core::debug_text::Formatter& f, const SQLParam& p);

}  // namespace zoq_sql::params
