// Early return of the error of a std::expected inside a PL/pgSQL front-end function that returns
// a std::expected with the same error type.
#pragma once

#include <expected>
#include <utility>

#define PLPGSQL_TRY(expr)                                                              \
  do {                                                                                 \
    auto plpgsql_try_result_ = (expr);                                                 \
    if (!plpgsql_try_result_) return std::unexpected(std::move(plpgsql_try_result_.error())); \
  } while (0)

// Declares `var` from the value of a std::expected, or returns its error.
#define PLPGSQL_TRY_ASSIGN(var, expr)                                                  \
  auto var##_result_ = (expr);                                                         \
  if (!var##_result_) return std::unexpected(std::move(var##_result_.error()));        \
  auto var = std::move(*var##_result_)
