// What a query outputs and in which order: Projection (one select-list or RETURNING item) and
// OrderBy with NullsOrder (one sort item of a query, an aggregate call or a window).
#pragma once

#include <optional>
#include <string>

#include "zoq-core/json/describe.h"
#include "zoq-sql/ast/expressions/expr.h"
#include "zoq-sql/ast/forward.h"

namespace zoq_sql::ast::expressions {

// Absent in a sort item, nulls come first exactly when the item is descending.
enum class NullsOrder { First, Last };

constexpr auto json_describe(json::Type<NullsOrder>) {
  return json::enumeration<NullsOrder>("NullsOrder", json::unit("First", NullsOrder::First),
                                       json::unit("Last", NullsOrder::Last));
}

struct OrderBy {
  Expr expr;
  bool descending = false;
  std::optional<NullsOrder> nulls;
};

constexpr auto json_describe(json::Type<OrderBy>) {
  return json::record<OrderBy>("OrderBy", json::field("expr", &OrderBy::expr),
                               json::field("descending", &OrderBy::descending), json::field("nulls", &OrderBy::nulls));
}

struct Projection {
  Expr expr;
  // The output name written after the expression, as the parser delivers it.
  std::optional<std::string> alias;
};

constexpr auto json_describe(json::Type<Projection>) {
  return json::record<Projection>("Projection", json::field("expr", &Projection::expr),
                                  json::field("alias", &Projection::alias));
}

}  // namespace zoq_sql::ast::expressions
