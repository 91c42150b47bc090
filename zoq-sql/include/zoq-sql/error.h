// The error of the SQL layers: every statement compiler, the PL/pgSQL front end and the
// engine's SQL execution report failures as an SQLError, which has a fixed display text and a
// five-character SQLSTATE that clients and PL/pgSQL exception handlers match on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "zoq-core/debug_text.h"
#include "zoq-core/error.h"

namespace zoq_sql::error {

// The variants in their fixed declaration order; `SQLError::kind()` numbers them so.
enum class SQLErrorKind : std::uint8_t {
  Parse,
  Unsupported,
  UnknownTable,
  UnknownColumn,
  UnknownFunction,
  TypeMismatch,
  BadArity,
  MissingParam,
  VectorDimMismatch,
  Cancelled,
  Routine,
  Internal,
};

// The display text of a cancelled statement; it is the text of the cancellation marker too.
inline constexpr std::string_view kCancelledText = "canceling statement due to user request";

class SQLError {
 public:
  // One payload type per variant, in declaration order.
  struct Parse {
    std::string text;
    bool operator==(const Parse&) const = default;
  };
  struct Unsupported {
    std::string text;
    bool operator==(const Unsupported&) const = default;
  };
  struct UnknownTable {
    std::string text;
    bool operator==(const UnknownTable&) const = default;
  };
  struct UnknownColumn {
    std::string text;
    bool operator==(const UnknownColumn&) const = default;
  };
  struct UnknownFunction {
    std::string text;
    bool operator==(const UnknownFunction&) const = default;
  };
  struct TypeMismatch {
    std::string text;
    bool operator==(const TypeMismatch&) const = default;
  };
  struct BadArity {
    std::string name;
    std::string expected;  // written by the code that raises it, e.g. "1" or "1 or 2"
    std::size_t actual = 0;
    bool operator==(const BadArity&) const = default;
  };
  struct MissingParam {
    std::size_t number = 0;
    bool operator==(const MissingParam&) const = default;
  };
  struct VectorDimMismatch {
    std::size_t expected = 0;
    std::size_t actual = 0;
    bool operator==(const VectorDimMismatch&) const = default;
  };
  struct Cancelled {
    bool operator==(const Cancelled&) const = default;
  };
  struct Routine {
    std::string sqlstate;
    std::string message;
    bool operator==(const Routine&) const = default;
  };
  struct Internal {
    std::string text;
    bool operator==(const Internal&) const = default;
  };

  using Payload = std::variant<Parse, Unsupported, UnknownTable, UnknownColumn, UnknownFunction,
                               TypeMismatch, BadArity, MissingParam, VectorDimMismatch, Cancelled,
                               Routine, Internal>;

  template <class P>
    requires std::is_constructible_v<Payload, P&&>
  SQLError(P&& payload) : payload_(std::forward<P>(payload)) {}  // NOLINT: implicit by design

  static SQLError parse(std::string text) { return Parse{std::move(text)}; }
  static SQLError unsupported(std::string text) { return Unsupported{std::move(text)}; }
  static SQLError unknown_table(std::string text) { return UnknownTable{std::move(text)}; }
  static SQLError unknown_column(std::string text) { return UnknownColumn{std::move(text)}; }
  static SQLError unknown_function(std::string text) { return UnknownFunction{std::move(text)}; }
  static SQLError type_mismatch(std::string text) { return TypeMismatch{std::move(text)}; }
  static SQLError bad_arity(std::string name, std::string expected, std::size_t actual) {
    return BadArity{std::move(name), std::move(expected), actual};
  }
  static SQLError missing_param(std::size_t number) { return MissingParam{number}; }
  static SQLError vector_dim_mismatch(std::size_t expected, std::size_t actual) {
    return VectorDimMismatch{expected, actual};
  }
  static SQLError cancelled() { return Cancelled{}; }
  static SQLError routine(std::string sqlstate, std::string message) {
    return Routine{std::move(sqlstate), std::move(message)};
  }
  static SQLError internal(std::string text) { return Internal{std::move(text)}; }

  SQLErrorKind kind() const noexcept { return static_cast<SQLErrorKind>(payload_.index()); }
  const Payload& payload() const noexcept { return payload_; }

  // The payload of variant P, or null when the error is another variant.
  template <class P>
  const P* as() const noexcept {
    return std::get_if<P>(&payload_);
  }

  // The five-character code: fixed per variant, the carried one for Routine.
  std::string_view sqlstate() const noexcept;

  // The display text ("unknown table: t", "No value supplied for parameter $3", ...).
  std::string to_string() const;

  // The underlying failure: the cancellation marker for Cancelled, absent otherwise.
  zoq_core::error::CausePtr source() const;

  friend bool operator==(const SQLError&, const SQLError&) = default;

 private:
  Payload payload_;
};

template <class T>
using SQLResult = std::expected<T, SQLError>;

// The debug form: `Parse("...")`, `BadArity { name: "f", expected: "1", actual: 2 }`,
// `Cancelled(QueryCancelled)`.
void debug_fmt(zoq_core::debug_text::Formatter& f, const SQLError& e);

inline std::ostream& operator<<(std::ostream& os, const SQLError& e) {
  return os << e.to_string();
}

}  // namespace zoq_sql::error

template <>
struct fmt::formatter<zoq_sql::error::SQLError> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(const zoq_sql::error::SQLError& e, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(e.to_string(), ctx);
  }
};
