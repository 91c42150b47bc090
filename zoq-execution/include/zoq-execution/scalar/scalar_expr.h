// ScalarExpr: the bound scalar expression every plan carries (projections, conditions, keys,
// join conditions, VALUES rows, assignments), lowered node for node from the syntax tree's
// Expr, with subquery bodies replaced by the index of their plan in the holding plan's list of
// subquery plans. Plain values: copies are deep, equality is structural (literals by value
// equality, so 1 equals 1.0), the debug text reaches users inside error messages, and the JSON
// form is kept in stored view plans.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "zoq-core/debug_text.h"
#include "zoq-core/json/describe.h"
#include "zoq-core/types/value.h"
#include "zoq-core/types/value_json.h"
#include "zoq-sql/ast/syntax_tree.h"

namespace zoq_execution::scalar {

namespace json = zoq_core::json;
using zoq_core::debug_text::Formatter;
using zoq_core::types::value::Value;
using zoq_sql::ast::Box;
using zoq_sql::ast::expressions::BinaryOp;
using zoq_sql::ast::expressions::FrameMode;
using zoq_sql::ast::expressions::NullsOrder;

struct ScalarExpr;
struct ScalarOrder;
struct ScalarWindowSpec;
struct ScalarWindowFrame;
struct ScalarFrameBound;

void debug_fmt(Formatter& f, const ScalarExpr& v);
void debug_fmt(Formatter& f, const ScalarOrder& v);
void debug_fmt(Formatter& f, const ScalarWindowSpec& v);
void debug_fmt(Formatter& f, const ScalarWindowFrame& v);
void debug_fmt(Formatter& f, const ScalarFrameBound& v);

// Boxed children compare by what they hold.
bool operator==(const Box<ScalarExpr>& a, const Box<ScalarExpr>& b);

}  // namespace zoq_execution::scalar

namespace zoq_core::json {
// The expression's codec bounds how deep a stored-document writing descends.
template <>
struct Codec<zoq_execution::scalar::ScalarExpr>;
}  // namespace zoq_core::json

namespace zoq_execution::scalar {

// One end of a window frame. The declared order (unbounded following second) is the order the
// stored form lists the variants in, not the order SQL names them.
struct ScalarFrameBound {
  struct UnboundedPreceding {
    friend bool operator==(const UnboundedPreceding&, const UnboundedPreceding&) = default;
  };
  struct UnboundedFollowing {
    friend bool operator==(const UnboundedFollowing&, const UnboundedFollowing&) = default;
  };
  struct CurrentRow {
    friend bool operator==(const CurrentRow&, const CurrentRow&) = default;
  };
  struct Preceding {
    Box<ScalarExpr> offset;
    friend bool operator==(const Preceding&, const Preceding&) = default;
  };
  struct Following {
    Box<ScalarExpr> offset;
    friend bool operator==(const Following&, const Following&) = default;
  };
  using Node = std::variant<UnboundedPreceding, UnboundedFollowing, CurrentRow, Preceding, Following>;

  Node node;

  ScalarFrameBound() = default;
  template <class A>
    requires zoq_sql::ast::is_alternative_v<std::remove_cvref_t<A>, Node>
  ScalarFrameBound(A&& alternative) : node(std::forward<A>(alternative)) {}  // NOLINT(google-explicit-constructor)
  friend bool operator==(const ScalarFrameBound&, const ScalarFrameBound&) = default;
};

struct ScalarWindowFrame {
  FrameMode mode = FrameMode::Rows;
  ScalarFrameBound start;
  ScalarFrameBound end;
  friend bool operator==(const ScalarWindowFrame&, const ScalarWindowFrame&) = default;
};

// The OVER clause of a window call.
struct ScalarWindowSpec {
  std::vector<ScalarExpr> partition_by;
  std::vector<ScalarOrder> order_by;
  // Absent when the statement gave no frame.
  std::optional<ScalarWindowFrame> frame;
  friend bool operator==(const ScalarWindowSpec&, const ScalarWindowSpec&) = default;
};

struct ScalarExpr {
  // The bare star; it never evaluates.
  struct Star {
    friend bool operator==(const Star&, const Star&) = default;
  };
  struct Column {
    std::string name;
    friend bool operator==(const Column&, const Column&) = default;
  };
  struct QualifiedColumn {
    std::string qualifier;
    std::string column;
    // The row key: qualifier, one dot, column.
    std::string key;
    friend bool operator==(const QualifiedColumn&, const QualifiedColumn&) = default;
  };
  struct Literal {
    Value value;
    friend bool operator==(const Literal&, const Literal&) = default;
  };
  // The statement parameter $number, counted from 1.
  struct Param {
    std::uint64_t number = 0;
    friend bool operator==(const Param&, const Param&) = default;
  };
  // A call by name; distinct, order_by and filter belong to aggregate calls.
  struct Func {
    std::string name;
    std::vector<ScalarExpr> args;
    bool distinct = false;
    std::vector<ScalarOrder> order_by;
    std::optional<Box<ScalarExpr>> filter;
    friend bool operator==(const Func&, const Func&) = default;
  };
  struct Array {
    std::vector<ScalarExpr> elements;
    friend bool operator==(const Array&, const Array&) = default;
  };
  struct Binary {
    BinaryOp op = BinaryOp::Equal;
    Box<ScalarExpr> lhs;
    Box<ScalarExpr> rhs;
    friend bool operator==(const Binary&, const Binary&) = default;
  };
  struct Not {
    Box<ScalarExpr> expr;
    friend bool operator==(const Not&, const Not&) = default;
  };
  struct And {
    std::vector<ScalarExpr> operands;
    friend bool operator==(const And&, const And&) = default;
  };
  struct Or {
    std::vector<ScalarExpr> operands;
    friend bool operator==(const Or&, const Or&) = default;
  };
  struct IsNull {
    Box<ScalarExpr> expr;
    bool negated = false;
    friend bool operator==(const IsNull&, const IsNull&) = default;
  };
  // Both bounds inclusive; there is no negated form.
  struct Between {
    Box<ScalarExpr> expr;
    Box<ScalarExpr> low;
    Box<ScalarExpr> high;
    friend bool operator==(const Between&, const Between&) = default;
  };
  struct InList {
    Box<ScalarExpr> expr;
    std::vector<ScalarExpr> list;
    bool negated = false;
    friend bool operator==(const InList&, const InList&) = default;
  };
  struct WindowCall {
    std::string name;
    std::vector<ScalarExpr> args;
    ScalarWindowSpec spec;
    friend bool operator==(const WindowCall&, const WindowCall&) = default;
  };
  // With `base`, each pair is (value compared with base, result); without, (condition, result).
  struct Case {
    std::optional<Box<ScalarExpr>> base;
    std::vector<std::pair<ScalarExpr, ScalarExpr>> when;
    std::optional<Box<ScalarExpr>> else_branch;
    friend bool operator==(const Case&, const Case&) = default;
  };
  struct Cast {
    Box<ScalarExpr> expr;
    std::string ty;
    friend bool operator==(const Cast&, const Cast&) = default;
  };
  // The index of the subquery's plan in the holding plan's list (0-based).
  struct ScalarSubquery {
    std::uint64_t index = 0;
    friend bool operator==(const ScalarSubquery&, const ScalarSubquery&) = default;
  };
  struct Exists {
    std::uint64_t subquery = 0;
    bool negated = false;
    friend bool operator==(const Exists&, const Exists&) = default;
  };
  struct InSubquery {
    Box<ScalarExpr> expr;
    std::uint64_t subquery = 0;
    bool negated = false;
    friend bool operator==(const InSubquery&, const InSubquery&) = default;
  };

  using Node = std::variant<Star, Column, QualifiedColumn, Literal, Param, Func, Array, Binary, Not, And, Or, IsNull,
                            Between, InList, WindowCall, Case, Cast, ScalarSubquery, Exists, InSubquery>;

  Node node;

  // Star.
  ScalarExpr();
  template <class A>
    requires zoq_sql::ast::is_alternative_v<std::remove_cvref_t<A>, Node>
  ScalarExpr(A&& alternative) : node(std::forward<A>(alternative)) {}  // NOLINT(google-explicit-constructor)
  ScalarExpr(const ScalarExpr& other);
  ScalarExpr(ScalarExpr&& other) noexcept;
  ScalarExpr& operator=(const ScalarExpr& other);
  ScalarExpr& operator=(ScalarExpr&& other) noexcept;
  ~ScalarExpr();

  // A deep copy (the copy constructor does the same).
  ScalarExpr clone() const { return *this; }

  friend bool operator==(const ScalarExpr& a, const ScalarExpr& b) { return a.node == b.node; }
};

// One ORDER BY item of an aggregate call or window specification.
struct ScalarOrder {
  ScalarExpr expr;
  bool descending = false;
  // Absent when the statement did not say.
  std::optional<NullsOrder> nulls;
  friend bool operator==(const ScalarOrder&, const ScalarOrder&) = default;
};

// ---- Building and inspecting ----

// QualifiedColumn with key qualifier "." column; nothing is quoted or checked.
ScalarExpr qualified_column(std::string qualifier, std::string column);

// Adds every column the expression reads (unqualified names) to `columns`; false when that
// cannot be known (a star, a window call or a subquery), the names added so far then staying.
bool collect_columns(const ScalarExpr& expr, std::set<std::string, std::less<>>& columns);

// True when a WindowCall occurs in the tree.
bool contains_window(const ScalarExpr& expr);

// True when a Func whose name the predicate accepts occurs in the tree (window calls and
// subqueries are not looked into; an InSubquery's probe is).
bool contains_aggregate(const ScalarExpr& expr, const std::function<bool(std::string_view)>& is_aggregate);

// ---- JSON form ----

constexpr auto json_describe(json::Type<ScalarFrameBound>) {
  using B = ScalarFrameBound;
  return json::enumeration<B>("ScalarFrameBound", &B::node, json::unit<B::UnboundedPreceding>("UnboundedPreceding"),
                              json::unit<B::UnboundedFollowing>("UnboundedFollowing"),
                              json::unit<B::CurrentRow>("CurrentRow"), json::newtype("Preceding", &B::Preceding::offset),
                              json::newtype("Following", &B::Following::offset));
}

constexpr auto json_describe(json::Type<ScalarWindowFrame>) {
  return json::record<ScalarWindowFrame>("ScalarWindowFrame", json::field("mode", &ScalarWindowFrame::mode),
                                         json::field("start", &ScalarWindowFrame::start),
                                         json::field("end", &ScalarWindowFrame::end));
}

constexpr auto json_describe(json::Type<ScalarWindowSpec>) {
  return json::record<ScalarWindowSpec>("ScalarWindowSpec",
                                        json::field("partition_by", &ScalarWindowSpec::partition_by),
                                        json::field("order_by", &ScalarWindowSpec::order_by),
                                        json::field("frame", &ScalarWindowSpec::frame));
}

constexpr auto json_describe(json::Type<ScalarOrder>) {
  return json::record<ScalarOrder>("ScalarOrder", json::field("expr", &ScalarOrder::expr),
                                   json::field("descending", &ScalarOrder::descending),
                                   json::field("nulls", &ScalarOrder::nulls));
}

constexpr auto json_describe(json::Type<ScalarExpr>) {
  using E = ScalarExpr;
  return json::enumeration<E>(
      "ScalarExpr", &E::node, json::unit<E::Star>("Star"), json::newtype("Column", &E::Column::name),
      json::struct_variant<E::QualifiedColumn>("QualifiedColumn",
                                               json::field("qualifier", &E::QualifiedColumn::qualifier),
                                               json::field("column", &E::QualifiedColumn::column),
                                               json::field("key", &E::QualifiedColumn::key)),
      json::newtype("Literal", &E::Literal::value), json::newtype("Param", &E::Param::number),
      json::struct_variant<E::Func>("Func", json::field("name", &E::Func::name), json::field("args", &E::Func::args),
                                    json::field("distinct", &E::Func::distinct),
                                    json::field("order_by", &E::Func::order_by),
                                    json::field("filter", &E::Func::filter)),
      json::newtype("Array", &E::Array::elements),
      json::struct_variant<E::Binary>("Binary", json::field("op", &E::Binary::op), json::field("lhs", &E::Binary::lhs),
                                      json::field("rhs", &E::Binary::rhs)),
      json::newtype("Not", &E::Not::expr), json::newtype("And", &E::And::operands),
      json::newtype("Or", &E::Or::operands),
      json::struct_variant<E::IsNull>("IsNull", json::field("expr", &E::IsNull::expr),
                                      json::field("negated", &E::IsNull::negated)),
      json::struct_variant<E::Between>("Between", json::field("expr", &E::Between::expr),
                                       json::field("low", &E::Between::low), json::field("high", &E::Between::high)),
      json::struct_variant<E::InList>("InList", json::field("expr", &E::InList::expr),
                                      json::field("list", &E::InList::list),
                                      json::field("negated", &E::InList::negated)),
      json::struct_variant<E::WindowCall>("WindowCall", json::field("name", &E::WindowCall::name),
                                          json::field("args", &E::WindowCall::args),
                                          json::field("spec", &E::WindowCall::spec)),
      json::struct_variant<E::Case>("Case", json::field("base", &E::Case::base), json::field("when", &E::Case::when),
                                    json::field("else_branch", &E::Case::else_branch)),
      json::struct_variant<E::Cast>("Cast", json::field("expr", &E::Cast::expr), json::field("ty", &E::Cast::ty)),
      json::newtype("ScalarSubquery", &E::ScalarSubquery::index),
      json::struct_variant<E::Exists>("Exists", json::field("subquery", &E::Exists::subquery),
                                      json::field("negated", &E::Exists::negated)),
      json::struct_variant<E::InSubquery>("InSubquery", json::field("expr", &E::InSubquery::expr),
                                          json::field("subquery", &E::InSubquery::subquery),
                                          json::field("negated", &E::InSubquery::negated)));
}

// The JSON text of an expression (compact). Reading: zoq_core::json::from_json<ScalarExpr>.
std::string to_json(const ScalarExpr& expr);
json::JsonResult<ScalarExpr> from_json(std::string_view text);

// The text for a document the engine keeps and reads back (a view's plan): refused with the
// reader's "recursion limit exceeded" when it could not be read again.
json::JsonResult<std::string> to_stored_json(const ScalarExpr& expr);

}  // namespace zoq_execution::scalar

namespace zoq_core::json {

template <>
struct Codec<zoq_execution::scalar::ScalarExpr> {
  static constexpr auto kDesc = json_describe(Type<zoq_execution::scalar::ScalarExpr>{});
  template <class Src>
  static JsonStatus read(Src& src, zoq_execution::scalar::ScalarExpr& out) {
    return detail::read_described(src, out, kDesc);
  }
  static void write(Writer& w, const zoq_execution::scalar::ScalarExpr& v);
};

}  // namespace zoq_core::json
