#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "expr_scalar_cases.h"
#include "zoq-sql/expr/families.h"

namespace zoq_sql::expr::scalar_array {
namespace {

using namespace zoq_sql::expr::testing;

using Case = CallCase;

void run(const std::vector<Case>& cases) { expect_family_calls(eval_array_functions, cases); }

TEST(ArrayFunctions, UnnestCatAppendPrepend) {
  run({
      {"unnest", {N()}, ok(L({}))},
      {"unnest", {L({I(1), N()})}, ok(L({I(1), N()}))},
      {"unnest", {I(5)}, err("type mismatch: unnest: not an array Int(5)", "42804")},
      {"unnest", {}, err("type mismatch: unnest takes 1 arg", "42804")},
      {"array_cat", {L({I(1), I(2)}), L({I(3)})}, ok(L({I(1), I(2), I(3)}))},
      {"array_cat", {L({L({I(1), I(2)})}), L({L({I(3), I(4)})})}, ok(L({L({I(1), I(2)}), L({I(3), I(4)})}))},
      {"array_cat", {L({L({I(1), I(2)})}), L({I(3), I(4)})},
       err("type mismatch: cannot mix nested arrays and scalar elements", "42804")},
      {"array_cat", {S("x"), L({I(1)})}, err("type mismatch: array_cat: both args must be arrays", "42804")},
      {"array_cat", {L({I(1)})}, err("type mismatch: array_cat takes 2 args", "42804")},
      {"array_append", {N(), I(1)}, ok(L({I(1)}))},
      {"array_append", {L({I(1), I(2)}), N()}, ok(L({I(1), I(2), N()}))},
      {"array_append", {L({L({I(1), I(2)})}), L({I(3)})},
       err("type mismatch: multidimensional arrays must have matching dimensions", "42804")},
      {"array_append", {S("a"), I(1)}, err("type mismatch: array_append: not an array Str(\"a\")", "42804")},
      {"array_prepend", {I(0), L({I(1), I(2)})}, ok(L({I(0), I(1), I(2)}))},
      {"array_prepend", {I(0), N()}, ok(L({I(0)}))},
      {"array_prepend", {I(0), I(1)}, err("type mismatch: array_prepend: not an array Int(1)", "42804")},
      {"array_prepend", {I(0)}, err("type mismatch: array_prepend takes 2 args", "42804")},
  });
}

// Concatenating with a Null array keeps the other array, as the || operator on arrays does.
TEST(ArrayFunctions, CatWithNullKeepsTheOtherArray) {
  run({
      {"array_cat", {N(), L({I(1)})}, ok(L({I(1)}))},
      {"array_cat", {L({I(1)}), N()}, ok(L({I(1)}))},
      {"array_cat", {N(), N()}, ok(N())},
      {"array_cat", {N(), I(1)}, err("type mismatch: array_cat: both args must be arrays", "42804")},
  });
}

TEST(ArrayFunctions, RemoveAndPositionUseValueEquality) {
  run({
      {"array_remove", {L({I(1), I(2), I(1), N()}), I(1)}, ok(L({I(2), N()}))},
      {"array_remove", {L({I(1), N(), I(2)}), N()}, ok(L({I(1), I(2)}))},
      {"array_remove", {L({F(1.0), I(2)}), I(1)}, ok(L({I(2)}))},
      {"array_remove", {N(), I(1)}, ok(N())},
      {"array_remove", {I(1), I(1)}, err("type mismatch: array_remove: not an array Int(1)", "42804")},
      {"array_position", {L({I(5), I(6), I(5)}), I(5)}, ok(I(1))},
      {"array_position", {L({I(5), I(6)}), I(7)}, ok(N())},
      {"array_position", {L({I(1), N()}), N()}, ok(I(2))},
      {"array_position", {L({D("2.0"), I(3)}), I(3)}, ok(I(2))},
      {"array_position", {N(), I(1)}, ok(N())},
      {"array_position", {L({I(1)})}, err("type mismatch: array_position takes 2 args", "42804")},
  });
}

TEST(ArrayFunctions, CardinalityAndBounds) {
  const Value grid = L({L({I(1), I(2), I(3)}), L({I(4), I(5), I(6)})});
  run({
      {"cardinality", {L({})}, ok(I(0))},
      {"cardinality", {L({L({I(1), I(2)}), L({I(3), I(4)}), L({I(5), I(6)})})}, ok(I(6))},
      {"cardinality", {N()}, ok(N())},
      {"cardinality", {L({L({I(1)}), I(2)})}, err("type mismatch: cannot mix nested arrays and scalar elements", "42804")},
      {"cardinality", {S("{1}")}, err("type mismatch: cardinality: not an array Str(\"{1}\")", "42804")},
      {"array_length", {grid, I(1)}, ok(I(2))},
      {"array_length", {grid, I(2)}, ok(I(3))},
      {"array_length", {grid, I(3)}, ok(N())},
      {"array_length", {grid, I(0)}, ok(N())},
      {"array_length", {grid, N()}, ok(N())},
      {"array_length", {grid, S("x")}, err("type mismatch: cannot parse \"x\" as integer", "42804")},
      {"array_length", {L({}), I(1)}, ok(N())},
      {"array_length", {L({}), S("x")}, ok(N())},
      {"array_length", {N(), I(1)}, ok(N())},
      {"array_length", {I(3), N()}, err("type mismatch: array_length: not an array Int(3)", "42804")},
      {"array_upper", {grid, I(2)}, ok(I(3))},
      {"array_upper", {grid}, err("type mismatch: array_upper takes 2 args", "42804")},
      {"array_lower", {L({I(1), I(2)}), I(1)}, ok(I(1))},
      {"array_lower", {L({I(1), I(2)}), I(2)}, ok(N())},
      {"array_lower", {L({L({})}), I(2)}, ok(N())},
      {"array_length", {L({L({I(1)}), L({I(1), I(2)})}), I(1)},
       err("type mismatch: multidimensional arrays must have matching dimensions", "42804")},
  });
}

TEST(ArrayFunctions, ForeignNamesAreNotHandled) {
  run({{"array_fill", {I(1), L({I(2)})}, "NotHandled"}, {"upper", {S("a")}, "NotHandled"}});
}

}  // namespace
}  // namespace zoq_sql::expr::scalar_array
