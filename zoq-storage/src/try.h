// Early return of the error of a SQLiteResult (or any std::expected) inside a function that
// returns a std::expected with the same error type.
#pragma once

#include <expected>
#include <utility>

#define ZOQ_TRY(expr)                                                \
  do {                                                               \
    auto zoq_try_result_ = (expr);                                   \
    if (!zoq_try_result_) return std::unexpected(std::move(zoq_try_result_.error())); \
  } while (0)

// Declares `var` from the value of a std::expected, or returns its error.
#define ZOQ_TRY_ASSIGN(var, expr)                                    \
  auto var##_result_ = (expr);                                       \
  if (!var##_result_) return std::unexpected(std::move(var##_result_.error())); \
  auto var = std::move(*var##_result_)
