// Errors as values: every fallible operation returns std::expected<T, E>, where E is the
// component's own error type. ErrorCause carries the chain of underlying failures so that
// a component can put the action that failed before the cause, as in
// "open database: unable to open file".
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <utility>

namespace zoq_core::error {

// One link of a cause chain: the display text of an underlying failure and what caused it.
struct ErrorCause {
  std::string text;
  std::shared_ptr<const ErrorCause> next;

  // The whole chain joined with ": ", outermost first.
  std::string chain_text() const {
    std::string out = text;
    for (auto link = next.get(); link; link = link->next.get()) {
      out += ": ";
      out += link->text;
    }
    return out;
  }
};

using CausePtr = std::shared_ptr<const ErrorCause>;

inline CausePtr make_cause(std::string text, CausePtr next = nullptr) {
  return std::make_shared<const ErrorCause>(ErrorCause{std::move(text), std::move(next)});
}

// Component error with a kind, a message and an optional cause. Components that need fixed
// display texts give their own `display` through a function of the kind.
template <class Kind>
struct Error {
  Kind kind{};
  std::string message;
  CausePtr cause;

  Error() = default;
  Error(Kind k, std::string msg, CausePtr c = nullptr)
      : kind(k), message(std::move(msg)), cause(std::move(c)) {}
};

template <class T, class E>
using Result = std::expected<T, E>;

// Shorthand for returning an error from a function that returns Result<T, E>.
template <class E>
std::unexpected<std::decay_t<E>> fail(E&& e) {
  return std::unexpected<std::decay_t<E>>(std::forward<E>(e));
}

}  // namespace zoq_core::error
