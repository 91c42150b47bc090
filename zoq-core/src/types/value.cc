#include "zoq-core/types/value.h"

#include <utility>

namespace zoq_core::types::value {

namespace {

bool is_nonempty_container(const Value& v) {
  if (const auto* l = v.get_if<ValueKind::List>()) return !l->empty();
  if (const auto* m = v.get_if<ValueKind::Map>()) return !m->empty();
  return false;
}

bool has_nested_container(const Value& v) {
  if (const auto* l = v.get_if<ValueKind::List>()) {
    for (const auto& e : *l) {
      if (is_nonempty_container(e)) return true;
    }
  } else if (const auto* m = v.get_if<ValueKind::Map>()) {
    for (const auto& [k, e] : *m) {
      if (is_nonempty_container(e)) return true;
    }
  }
  return false;
}

}  // namespace

Value::Value(const Value& other) { copy_from(other); }

Value& Value::operator=(const Value& other) {
  if (this != &other) {
    Value copy(other);
    *this = std::move(copy);
  }
  return *this;
}

Value::~Value() {
  if (has_nested_container(*this)) dismantle();
}

void Value::copy_from(const Value& src) {
  if (!is_nonempty_container(src)) {
    v_ = src.v_;
    return;
  }
  // Each job fills one destination container from its source; nested non-empty containers
  // get a placeholder whose address stays put (the list is reserved in full, map nodes
  // never move) and a job of their own.
  struct Job {
    const Value* src;
    Value* dst;
  };
  std::vector<Job> jobs;
  jobs.push_back({&src, this});
  while (!jobs.empty()) {
    const Job job = jobs.back();
    jobs.pop_back();
    if (const auto* from = job.src->get_if<ValueKind::List>()) {
      auto& to = job.dst->v_.emplace<8>();
      to.reserve(from->size());
      for (const auto& e : *from) {
        if (is_nonempty_container(e)) {
          to.emplace_back();
          jobs.push_back({&e, &to.back()});
        } else {
          to.push_back(e);
        }
      }
    } else {
      const auto& source = job.src->as_map();
      auto& to = job.dst->v_.emplace<9>();
      for (const auto& [k, e] : source) {
        auto it = to.emplace_hint(to.end(), k, Value());
        if (is_nonempty_container(e)) {
          jobs.push_back({&e, &it->second});
        } else {
          it->second.v_ = e.v_;
        }
      }
    }
  }
}

void Value::dismantle() noexcept {
  std::vector<Value> pending;
  auto take_children = [&pending](Value& v) {
    if (auto* l = v.get_if<ValueKind::List>()) {
      for (auto& e : *l) {
        if (is_nonempty_container(e)) pending.push_back(std::move(e));
      }
    } else if (auto* m = v.get_if<ValueKind::Map>()) {
      for (auto& [k, e] : *m) {
        if (is_nonempty_container(e)) pending.push_back(std::move(e));
      }
    }
  };
  take_children(*this);
  while (!pending.empty()) {
    Value v = std::move(pending.back());
    pending.pop_back();
    take_children(v);
    // v goes out of scope holding only scalars and emptied containers.
  }
}

std::string_view Value::kind_name() const noexcept {
  switch (kind()) {
    case ValueKind::Null: return "Null";
    case ValueKind::Bool: return "Bool";
    case ValueKind::Int: return "Int";
    case ValueKind::Float: return "Float";
    case ValueKind::Str: return "Str";
    case ValueKind::Bytes: return "Bytes";
    case ValueKind::Temporal: return "Temporal";
    case ValueKind::Decimal: return "Decimal";
    case ValueKind::List: return "List";
    case ValueKind::Map: return "Map";
  }
  return "Null";
}

ValueList copy_values(std::span<const Value> values) {
  ValueList out;
  out.reserve(values.size());
  for (const auto& v : values) out.push_back(v);
  return out;
}

ValueList n_copies(Value v, std::size_t n) {
  ValueList out;
  if (n == 0) return out;
  out.reserve(n);
  for (std::size_t i = 1; i < n; ++i) out.push_back(v);
  out.push_back(std::move(v));
  return out;
}

}  // namespace zoq_core::types::value
