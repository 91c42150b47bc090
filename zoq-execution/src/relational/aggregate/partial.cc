#include "zoq-execution/relational/aggregate/partial.h"

#include <bit>

#include <fmt/format.h>

namespace zoq_execution::relational::aggregate::partial {

using physical::exec_fail;
using zoq_core::types::value::ValueKind;

namespace {

Value be_bytes(std::uint64_t v) {
  Value::Bytes b(8);
  for (int i = 0; i < 8; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * (7 - i)));
  return Value::bytes(std::move(b));
}

}  // namespace

std::string group_column(std::size_t i) { return fmt::format("{}{}", kGroupPrefix, i); }

std::vector<std::string> schema(std::size_t n) {
  std::vector<std::string> out;
  out.reserve(n + 1);
  for (std::size_t i = 0; i < n; ++i) out.push_back(group_column(i));
  out.emplace_back(kStateColumn);
  return out;
}

Value encode_fold(fold::AggFold f) {
  Value::List items;
  items.reserve(4);
  items.push_back(be_bytes(f.count));
  items.push_back(f.sum ? be_bytes(std::bit_cast<std::uint64_t>(*f.sum)) : Value::null());
  items.push_back(f.min ? std::move(*f.min) : Value::null());
  items.push_back(f.max ? std::move(*f.max) : Value::null());
  return Value::list(std::move(items));
}

Row encode_group(fold::GroupState group) {
  Row row;
  for (std::size_t i = 0; i < group.key.size(); ++i) row.insert_or_assign(group_column(i), std::move(group.key[i]));
  Value::List states;
  states.reserve(group.folds.size());
  for (auto& f : group.folds) states.push_back(encode_fold(std::move(f)));
  row.insert_or_assign(std::string(kStateColumn), Value::list(std::move(states)));
  return row;
}

ExecResult<std::uint64_t> decode_u64(const Value& value, std::string_view label) {
  if (value.kind() != ValueKind::Bytes) return exec_fail(fmt::format("partial aggregate {} is not bytes", label));
  const auto& b = value.as_bytes();
  if (b.size() != 8) return exec_fail(fmt::format("partial aggregate {} has {} bytes, expected 8", label, b.size()));
  std::uint64_t v = 0;
  for (auto x : b) v = (v << 8) | x;
  return v;
}

ExecResult<fold::AggFold> decode_fold(Value value, const AggregateSpec& spec) {
  if (value.kind() != ValueKind::List) return exec_fail("partial aggregate fold is not a list");
  auto& items = value.as_list();
  if (items.size() != 4) return exec_fail(fmt::format("partial aggregate fold has {} fields, expected 4", items.size()));
  fold::AggFold f;
  auto count = decode_u64(items[0], "count");
  if (!count) return std::unexpected(count.error());
  f.count = *count;
  if (!items[1].is_null()) {
    auto sum = decode_u64(items[1], "sum");
    if (!sum) return std::unexpected(sum.error());
    f.sum = std::bit_cast<double>(*sum);
  }
  if (!items[2].is_null()) f.min = std::move(items[2]);
  if (!items[3].is_null()) f.max = std::move(items[3]);
  // Partial rows exist only for aggregations without DISTINCT; the set stays empty if one slips in.
  if (spec.distinct) f.distinct_values.emplace(1);
  return f;
}

ExecResult<fold::GroupState> decode_group(Row row, std::size_t group_columns, std::span<const AggregateSpec> aggregates) {
  fold::GroupState g;
  g.key.reserve(group_columns);
  for (std::size_t i = 0; i < group_columns; ++i) {
    auto node = row.extract(group_column(i));
    if (node.empty()) return exec_fail(fmt::format("partial aggregate group key {} is missing", i));
    g.key.push_back(std::move(node.mapped()));
  }
  auto state = row.extract(std::string(kStateColumn));
  if (state.empty() || state.mapped().kind() != ValueKind::List) return exec_fail("partial aggregate state vector is missing");
  auto& states = state.mapped().as_list();
  if (states.size() != aggregates.size())
    return exec_fail(fmt::format("partial aggregate state count {} does not match aggregate count {}", states.size(),
                                 aggregates.size()));
  g.folds.reserve(states.size());
  for (std::size_t j = 0; j < states.size(); ++j) {
    auto f = decode_fold(std::move(states[j]), aggregates[j]);
    if (!f) return std::unexpected(f.error());
    g.folds.push_back(std::move(*f));
  }
  return g;
}

ExecStatus merge_group(fold::GroupState& target, fold::GroupState other) {
  bool same = target.key.size() == other.key.size() && target.folds.size() == other.folds.size();
  for (std::size_t i = 0; same && i < target.key.size(); ++i) same = target.key[i].eq(other.key[i]);
  if (!same) return exec_fail("incompatible partial aggregate groups cannot be merged");
  for (std::size_t j = 0; j < target.folds.size(); ++j)
    if (auto r = fold::merge_fold(target.folds[j], std::move(other.folds[j])); !r) return r;
  return {};
}

}  // namespace zoq_execution::relational::aggregate::partial
