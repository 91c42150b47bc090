// Box<T>: the owning pointer through which a syntax-tree node holds a single child. Unlike
// std::unique_ptr it copies deeply, so a tree of boxes is a plain value; a box always holds a
// child except after it has been moved from.
#pragma once

#include <type_traits>
#include <utility>
#include <variant>

#include "zoq-core/debug_text.h"
#include "zoq-core/json/codec.h"

namespace zoq_sql::ast {

// True when A is one of the alternatives of the std::variant V: the tree's node types convert
// implicitly from exactly their alternatives.
template <class A, class V>
inline constexpr bool is_alternative_v = false;
template <class A, class... Ts>
inline constexpr bool is_alternative_v<A, std::variant<Ts...>> = (std::is_same_v<A, Ts> || ...);

template <class T>
class Box {
 public:
  Box() : p_(new T()) {}
  // A value is boxed implicitly, so that `Box<Expr> b = Expr(...)` reads naturally.
  Box(T value) : p_(new T(std::move(value))) {}  // NOLINT(google-explicit-constructor)
  Box(const Box& other) : p_(other.p_ ? new T(*other.p_) : nullptr) {}
  Box(Box&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  Box& operator=(const Box& other) {
    if (this != &other) {
      Box copy(other);
      std::swap(p_, copy.p_);
    }
    return *this;
  }
  Box& operator=(Box&& other) noexcept {
    if (this != &other) {
      T* old = std::exchange(p_, std::exchange(other.p_, nullptr));
      delete old;
    }
    return *this;
  }
  ~Box() { delete p_; }

  T& operator*() const { return *p_; }
  T* operator->() const { return p_; }
  T* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_;
};

// A boxed child prints as the child itself.
template <class T>
void debug_fmt(zoq_core::debug_text::Formatter& f, const Box<T>& b) {
  if (b) {
    f.value(*b);
  } else {
    f.write("null");
  }
}

}  // namespace zoq_sql::ast

namespace zoq_core::json {

// A boxed child is written and read as the child itself: the JSON has no wrapper for it.
template <class T>
struct Codec<zoq_sql::ast::Box<T>> {
  template <class Src>
  static JsonStatus read(Src& src, zoq_sql::ast::Box<T>& out) {
    if (!out) out = zoq_sql::ast::Box<T>();
    return Codec<T>::read(src, *out);
  }
  static void write(Writer& w, const zoq_sql::ast::Box<T>& v) {
    if (v) {
      Codec<T>::write(w, *v);
    } else {
      w.null();
    }
  }
};

}  // namespace zoq_core::json
