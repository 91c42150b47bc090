// The window of a window-function call: WindowSpec with its optional explicit frame
// (WindowFrame, FrameMode, FrameBound). A frame offset is kept as the expression written, for
// the window operator to evaluate when the query runs.
#pragma once

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "zoq-core/json/describe.h"
#include "zoq-sql/ast/box.h"
#include "zoq-sql/ast/forward.h"

namespace zoq_sql::ast::expressions {

namespace json = zoq_core::json;

enum class FrameMode { Rows, Range, Groups };

constexpr auto json_describe(json::Type<FrameMode>) {
  return json::enumeration<FrameMode>("FrameMode", json::unit("Rows", FrameMode::Rows),
                                      json::unit("Range", FrameMode::Range), json::unit("Groups", FrameMode::Groups));
}

// One end of a frame. The variants are in the order the stored form lists them, which is not
// the order in which SQL names the bounds.
struct FrameBound {
  struct UnboundedPreceding {};
  struct UnboundedFollowing {};
  struct CurrentRow {};
  struct Preceding {
    Box<Expr> offset;
  };
  struct Following {
    Box<Expr> offset;
  };
  using Node = std::variant<UnboundedPreceding, UnboundedFollowing, CurrentRow, Preceding, Following>;

  Node node;

  FrameBound() = default;
  template <class A>
    requires is_alternative_v<std::remove_cvref_t<A>, Node>
  FrameBound(A&& alternative) : node(std::forward<A>(alternative)) {}  // NOLINT(google-explicit-constructor)
};

constexpr auto json_describe(json::Type<FrameBound>) {
  return json::enumeration<FrameBound>(
      "FrameBound", &FrameBound::node, json::unit<FrameBound::UnboundedPreceding>("UnboundedPreceding"),
      json::unit<FrameBound::UnboundedFollowing>("UnboundedFollowing"),
      json::unit<FrameBound::CurrentRow>("CurrentRow"), json::newtype("Preceding", &FrameBound::Preceding::offset),
      json::newtype("Following", &FrameBound::Following::offset));
}

// An explicit frame clause; a single bound written without BETWEEN ends at CurrentRow.
struct WindowFrame {
  FrameMode mode = FrameMode::Rows;
  FrameBound start;
  FrameBound end;
};

constexpr auto json_describe(json::Type<WindowFrame>) {
  return json::record<WindowFrame>("WindowFrame", json::field("mode", &WindowFrame::mode),
                                   json::field("start", &WindowFrame::start), json::field("end", &WindowFrame::end));
}

// The OVER clause of a window-function call. A window has no name: named windows are refused
// before a tree is built.
struct WindowSpec {
  std::vector<Expr> partition_by;
  std::vector<OrderBy> order_by;
  // Absent: the window operator applies its default frame.
  std::optional<WindowFrame> frame;
};

constexpr auto json_describe(json::Type<WindowSpec>) {
  return json::record<WindowSpec>("WindowSpec", json::field("partition_by", &WindowSpec::partition_by),
                                  json::field("order_by", &WindowSpec::order_by),
                                  json::field("frame", &WindowSpec::frame));
}

}  // namespace zoq_sql::ast::expressions
