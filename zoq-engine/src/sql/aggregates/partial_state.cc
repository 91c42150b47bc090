#include "zoq-engine/sql/aggregates/partial_state.h"

#include <bit>

#include <fmt/format.h>

namespace zoq_engine::sql::aggregates::partial_state {

using accumulator::int128_text;
using accumulator::kDecimalBit;
using accumulator::kFloatBit;
using zoq_core::types::value::DecimalValue;
using zoq_core::types::value::ValueKind;

namespace {

SQLError internal(std::string text) { return SQLError::internal(std::move(text)); }
SQLError mismatch(std::string text) { return SQLError::type_mismatch(std::move(text)); }

Value be_bytes(unsigned __int128 v, std::size_t width) {
  Value::Bytes out(width);
  for (std::size_t i = 0; i < width; ++i) out[width - 1 - i] = static_cast<std::uint8_t>(v >> (8 * i));
  return Value::bytes(std::move(out));
}

SQLResult<unsigned __int128> read_be(const Value& v, std::size_t width, std::string_view field) {
  if (v.kind() != ValueKind::Bytes) return std::unexpected(internal(fmt::format("invalid partial {}", field)));
  const auto& b = v.as_bytes();
  if (b.size() != width) return std::unexpected(internal(fmt::format("invalid partial {} width", field)));
  unsigned __int128 out = 0;
  for (auto byte : b) out = (out << 8) | byte;
  return out;
}

SQLResult<std::uint64_t> decode_unsigned(const Value& v, std::string_view field) {
  auto r = read_be(v, 8, field);
  if (!r) return std::unexpected(r.error());
  return static_cast<std::uint64_t>(*r);
}

// An exact float sum, or Null when it is absent or zero (most groups sum no floats, and the
// full form is hundreds of bytes that every spilled partial row would carry).
Value encode_exact(const std::unique_ptr<ExactFloatSum>& sum) {
  if (!sum || sum->is_zero()) return Value::null();
  return Value::bytes(sum->encode());
}

SQLResult<std::unique_ptr<ExactFloatSum>> decode_exact(const Value& v, std::string_view field) {
  if (v.is_null()) return std::unique_ptr<ExactFloatSum>{};
  if (v.kind() != ValueKind::Bytes) return std::unexpected(internal(fmt::format("invalid partial {}", field)));
  auto sum = ExactFloatSum::decode(v.as_bytes());
  if (!sum) return std::unexpected(internal(fmt::format("invalid partial {} width", field)));
  if (sum->is_zero()) return std::unique_ptr<ExactFloatSum>{};
  return std::make_unique<ExactFloatSum>(*sum);
}

void merge_exact(std::unique_ptr<ExactFloatSum>& target, const std::unique_ptr<ExactFloatSum>& other) {
  if (!other) return;
  if (!target) target = std::make_unique<ExactFloatSum>();
  target->merge(*other);
}

SQLResult<std::optional<bool>> optional_bool(const Value& v, std::string_view field) {
  if (v.is_null()) return std::optional<bool>{};
  if (v.kind() != ValueKind::Bool) return std::unexpected(internal(fmt::format("invalid partial {}", field)));
  return std::optional<bool>{v.as_bool()};
}

Value optional_value(const std::optional<Value>& v) { return v ? *v : Value::null(); }

SQLResult<std::optional<DecimalValue>> decimal_component(const AggregateAccumulator& acc) {
  if (acc.numeric_kind & kDecimalBit) return acc.decimal_sum;
  if (acc.integer_sum == 0) return std::optional<DecimalValue>{};
  auto d = DecimalValue::parse(int128_text(acc.integer_sum));
  if (!d) return std::unexpected(mismatch("integer aggregate does not fit decimal"));
  return std::optional<DecimalValue>{*d};
}


}  // namespace

std::string group_column(std::size_t i) { return fmt::format("{}{}", kGroupPrefix, i); }

std::vector<std::string> partial_schema(std::size_t group_count) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < group_count; ++i) out.push_back(group_column(i));
  out.emplace_back(kStateColumn);
  return out;
}

Value encode_accumulator(AggregateAccumulator acc) {
  Value::List f;
  f.reserve(13);
  f.push_back(be_bytes(acc.count, 8));
  f.push_back(encode_exact(acc.float_terms));
  f.push_back(be_bytes(static_cast<unsigned __int128>(acc.integer_sum), 16));
  f.push_back(acc.decimal_sum ? Value::decimal(*acc.decimal_sum) : Value::null());
  f.push_back(Value::integer(acc.numeric_kind));
  f.push_back(optional_value(acc.min));
  f.push_back(optional_value(acc.max));
  f.push_back(acc.bool_and ? Value::boolean(*acc.bool_and) : Value::null());
  f.push_back(acc.bool_or ? Value::boolean(*acc.bool_or) : Value::null());
  f.push_back(be_bytes(acc.statistics_count, 8));
  f.push_back(encode_exact(acc.statistics_sum));
  f.push_back(encode_exact(acc.statistics_squares));
  f.push_back(Value::boolean(acc.statistics_float_flag));
  return Value::list(std::move(f));
}

Row encode_partial_group(std::vector<Value> key, std::vector<AggregateAccumulator> accumulators) {
  Row row;
  for (std::size_t i = 0; i < key.size(); ++i) row.emplace(group_column(i), std::move(key[i]));
  Value::List states;
  states.reserve(accumulators.size());
  for (auto& acc : accumulators) states.push_back(encode_accumulator(std::move(acc)));
  row.emplace(std::string(kStateColumn), Value::list(std::move(states)));
  return row;
}

SQLResult<AggregateAccumulator> decode_accumulator(Value state, const ScalarExpr& call, std::uint64_t budget) {
  const auto* f = std::get_if<ScalarExpr::Func>(&call.node);
  if (!f) return std::unexpected(internal("partial aggregate target is not a function"));
  if (state.kind() != ValueKind::List) return std::unexpected(internal("partial aggregate accumulator is not a list"));
  auto& v = state.as_list();
  if (v.size() != 13)
    return std::unexpected(internal(fmt::format("partial aggregate accumulator has {} fields, expected 13", v.size())));
  auto acc = AggregateAccumulator::with_budget(budget);
  acc.state_plan = accumulator::builtin_plan(f->name);
  auto count = decode_unsigned(v[0], "count");
  if (!count) return std::unexpected(count.error());
  acc.count = *count;
  auto sum = decode_exact(v[1], "sum");
  if (!sum) return std::unexpected(sum.error());
  acc.float_terms = std::move(*sum);
  auto isum = read_be(v[2], 16, "integer sum");
  if (!isum) return std::unexpected(isum.error());
  acc.integer_sum = static_cast<__int128>(*isum);
  if (v[3].kind() == ValueKind::Decimal) acc.decimal_sum = v[3].as_decimal();
  else if (!v[3].is_null()) return std::unexpected(internal("invalid partial decimal sum"));
  if (v[4].kind() != ValueKind::Int || v[4].as_int() < 0 || v[4].as_int() > 3)
    return std::unexpected(internal("invalid partial numeric kind"));
  acc.numeric_kind = static_cast<std::uint8_t>(v[4].as_int());
  if (!v[5].is_null()) acc.min = std::move(v[5]);
  if (!v[6].is_null()) acc.max = std::move(v[6]);
  auto band = optional_bool(v[7], "bool_and");
  if (!band) return std::unexpected(band.error());
  acc.bool_and = *band;
  auto bor = optional_bool(v[8], "bool_or");
  if (!bor) return std::unexpected(bor.error());
  acc.bool_or = *bor;
  auto scount = decode_unsigned(v[9], "statistics count");
  if (!scount) return std::unexpected(scount.error());
  acc.statistics_count = *scount;
  auto ssum = decode_exact(v[10], "statistics sum");
  if (!ssum) return std::unexpected(ssum.error());
  acc.statistics_sum = std::move(*ssum);
  auto squares = decode_exact(v[11], "statistics squares");
  if (!squares) return std::unexpected(squares.error());
  acc.statistics_squares = std::move(*squares);
  if (v[12].kind() != ValueKind::Bool) return std::unexpected(internal("invalid statistics float flag"));
  acc.statistics_float_flag = v[12].as_bool();
  return acc;
}

SQLResult<std::pair<std::vector<Value>, std::vector<AggregateAccumulator>>> decode_partial_group(
    Row row, std::span<const ScalarExpr> calls, std::uint64_t budget, std::size_t group_count) {
  std::vector<Value> key;
  key.reserve(group_count);
  for (std::size_t i = 0; i < group_count; ++i) {
    auto node = row.extract(group_column(i));
    if (!node) return std::unexpected(internal(fmt::format("partial aggregate group key {} is missing", i)));
    key.push_back(std::move(node.mapped()));
  }
  auto state = row.extract(std::string(kStateColumn));
  if (!state || state.mapped().kind() != ValueKind::List)
    return std::unexpected(internal("partial aggregate state vector is missing"));
  auto& list = state.mapped().as_list();
  if (list.size() != calls.size())
    return std::unexpected(internal(
        fmt::format("partial aggregate state count {} does not match target count {}", list.size(), calls.size())));
  std::vector<AggregateAccumulator> accs;
  accs.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    auto acc = decode_accumulator(std::move(list[i]), calls[i], budget);
    if (!acc) return std::unexpected(acc.error());
    accs.push_back(std::move(*acc));
  }
  return std::pair{std::move(key), std::move(accs)};
}

SQLResult<void> merge_accumulators(AggregateAccumulator& t, AggregateAccumulator o) {
  auto td = decimal_component(t), od = decimal_component(o);
  if (!td) return std::unexpected(td.error());
  if (!od) return std::unexpected(od.error());
  if (t.count + o.count < t.count) return std::unexpected(mismatch("aggregate count overflow"));
  t.count += o.count;
  __int128 isum;
  if (__builtin_add_overflow(t.integer_sum, o.integer_sum, &isum))
    return std::unexpected(mismatch("integer aggregate overflow"));
  t.integer_sum = isum;
  std::uint8_t kind = static_cast<std::uint8_t>(((t.numeric_kind | o.numeric_kind) & kDecimalBit) |
                                                (((t.numeric_kind | o.numeric_kind) & kFloatBit)));
  if (kind & kDecimalBit) {
    if (*td && *od) {
      auto s = (*td)->checked_add(**od);
      if (!s) return std::unexpected(mismatch("decimal aggregate overflow"));
      t.decimal_sum = *s;
    } else if (*td || *od) {
      t.decimal_sum = *td ? **td : **od;
    } else {
      t.decimal_sum = DecimalValue::from_i64(0);
    }
  } else {
    t.decimal_sum.reset();
  }
  merge_exact(t.float_terms, o.float_terms);
  t.numeric_kind = kind;
  if (o.statistics_count != 0) {
    const std::uint64_t n = t.statistics_count + o.statistics_count;
    if (n < t.statistics_count) return std::unexpected(mismatch("statistical aggregate count overflow"));
    t.statistics_count = n;
    merge_exact(t.statistics_sum, o.statistics_sum);
    merge_exact(t.statistics_squares, o.statistics_squares);
    t.statistics_float_flag = t.statistics_float_flag || o.statistics_float_flag;
  }
  if (o.min) {
    if (!t.min) {
      t.min = std::move(o.min);
    } else {
      auto lt = accumulator::extreme_lt(*o.min, *t.min);
      if (!lt) return std::unexpected(lt.error());
      if (*lt) t.min = std::move(o.min);
    }
  }
  if (o.max) {
    if (!t.max) {
      t.max = std::move(o.max);
    } else {
      auto lt = accumulator::extreme_lt(*t.max, *o.max);
      if (!lt) return std::unexpected(lt.error());
      if (*lt) t.max = std::move(o.max);
    }
  }
  if (o.bool_and) t.bool_and = t.bool_and ? (*t.bool_and && *o.bool_and) : *o.bool_and;
  if (o.bool_or) t.bool_or = t.bool_or ? (*t.bool_or || *o.bool_or) : *o.bool_or;
  return {};
}

}  // namespace zoq_engine::sql::aggregates::partial_state
