// Teardown and comparison of query trees without recursion: a query of many words is a
// left-deep chain of ANDs as tall as the query is long.
#include "zoq-sql/fts_query/fts_node.h"

#include <utility>

namespace zoq_sql::fts_query {

namespace {

using Children = std::vector<std::unique_ptr<FTSNode>>;

// Moves the node's children onto `out`, leaving the node childless.
void take_children(FTSNode& n, Children& out) {
  auto take = [&out](std::unique_ptr<FTSNode>& child) {
    if (child) out.push_back(std::move(child));
  };
  if (auto* a = std::get_if<FTSNode::And>(&n.node)) {
    take(a->left);
    take(a->right);
  } else if (auto* o = std::get_if<FTSNode::Or>(&n.node)) {
    take(o->left);
    take(o->right);
  } else if (auto* t = std::get_if<FTSNode::Not>(&n.node)) {
    take(t->inner);
  }
}

template <class Leaf>
bool same_leaf(const Leaf& a, const Leaf& b) {
  if (a.field != b.field) return false;
  if constexpr (std::is_same_v<Leaf, FTSNode::Vector>) {
    return a.values == b.values;
  } else {
    return a.text == b.text;
  }
}

}  // namespace

FTSNode& FTSNode::operator=(FTSNode&& other) noexcept {
  // The old tree goes through the iterative destructor of `old`.
  FTSNode old(std::move(other));
  std::swap(node, old.node);
  return *this;
}

FTSNode::~FTSNode() {
  Children pending;
  take_children(*this, pending);
  while (!pending.empty()) {
    std::unique_ptr<FTSNode> n = std::move(pending.back());
    pending.pop_back();
    take_children(*n, pending);
    // n is childless now, so its own destructor does not recurse.
  }
}

bool operator==(const FTSNode& a, const FTSNode& b) {
  std::vector<std::pair<const FTSNode*, const FTSNode*>> pending{{&a, &b}};
  auto push = [&pending](const std::unique_ptr<FTSNode>& x, const std::unique_ptr<FTSNode>& y) {
    if (!x || !y) return x == y;
    pending.emplace_back(x.get(), y.get());
    return true;
  };
  while (!pending.empty()) {
    auto [x, y] = pending.back();
    pending.pop_back();
    if (x->node.index() != y->node.index()) return false;
    bool same = std::visit(
        [&](const auto& xv) -> bool {
          using T = std::decay_t<decltype(xv)>;
          const auto& yv = std::get<T>(y->node);
          if constexpr (std::is_same_v<T, FTSNode::And> || std::is_same_v<T, FTSNode::Or>) {
            return push(xv.left, yv.left) && push(xv.right, yv.right);
          } else if constexpr (std::is_same_v<T, FTSNode::Not>) {
            return push(xv.inner, yv.inner);
          } else {
            return same_leaf(xv, yv);
          }
        },
        x->node);
    if (!same) return false;
  }
  return true;
}

}  // namespace zoq_sql::fts_query
