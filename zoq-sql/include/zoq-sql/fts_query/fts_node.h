// The parsed form of a full-text query string: a small boolean tree of words, phrases and
// vectors (each optionally limited to one field) joined by AND, OR and NOT. The retrieval
// bridge compiles it into retrieval operators.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace zoq_sql::fts_query {

struct FTSNode {
  struct Term {
    std::optional<std::string> field;
    std::string text;  // one word, in the case in which it was written
  };
  struct Phrase {
    std::optional<std::string> field;
    std::string text;  // the characters between the quotes, exactly as written
  };
  struct Vector {
    std::optional<std::string> field;
    std::vector<float> values;
  };
  struct And {
    std::unique_ptr<FTSNode> left;
    std::unique_ptr<FTSNode> right;
  };
  struct Or {
    std::unique_ptr<FTSNode> left;
    std::unique_ptr<FTSNode> right;
  };
  struct Not {
    std::unique_ptr<FTSNode> inner;
  };
  using Variant = std::variant<Term, Phrase, Vector, And, Or, Not>;

  Variant node;

  template <class V>
    requires std::is_constructible_v<Variant, V&&>
  FTSNode(V&& v) : node(std::forward<V>(v)) {}  // NOLINT: implicit by design

  FTSNode(FTSNode&&) noexcept = default;
  FTSNode& operator=(FTSNode&& other) noexcept;
  FTSNode(const FTSNode&) = delete;
  FTSNode& operator=(const FTSNode&) = delete;

  // A chain of implied ANDs is a left-deep tree as tall as the query is long, so the tree
  // is torn down and compared with an explicit stack rather than by recursion.
  ~FTSNode();

  // Structural equality; vector values compare as floats (NaN is unequal to itself).
  friend bool operator==(const FTSNode& a, const FTSNode& b);

  static FTSNode make_and(FTSNode left, FTSNode right) {
    return And{std::make_unique<FTSNode>(std::move(left)),
               std::make_unique<FTSNode>(std::move(right))};
  }
  static FTSNode make_or(FTSNode left, FTSNode right) {
    return Or{std::make_unique<FTSNode>(std::move(left)),
              std::make_unique<FTSNode>(std::move(right))};
  }
  static FTSNode make_not(FTSNode inner) {
    return Not{std::make_unique<FTSNode>(std::move(inner))};
  }

  template <class P>
  const P* as() const noexcept {
    return std::get_if<P>(&node);
  }
};

}  // namespace zoq_sql::fts_query
