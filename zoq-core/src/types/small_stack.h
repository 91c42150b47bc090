// A LIFO work list that keeps its first N frames inline, so that walking a shallow value
// allocates nothing and only deep nesting reaches the heap.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

namespace zoq_core::types::detail {

template <class T, std::size_t N>
class SmallStack {
 public:
  bool empty() const { return size_ == 0; }
  T& top() { return size_ <= N ? inline_[size_ - 1] : spill_.back(); }
  void push(const T& v) {
    if (size_ < N) {
      inline_[size_] = v;
    } else {
      spill_.push_back(v);
    }
    ++size_;
  }
  void pop() {
    if (size_ > N) spill_.pop_back();
    --size_;
  }

 private:
  std::array<T, N> inline_{};
  std::vector<T> spill_;
  std::size_t size_ = 0;
};

}  // namespace zoq_core::types::detail
