// The operators + - * / with a temporal operand, and the calendar steps under them: moving a
// timestamp by an interval, scaling an interval, the calendar difference of `age`, and the
// splitting of microsecond counts into calendar date-times.
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "expr/time/time_ops.h"
#include "zoq-core/debug_text.h"
#include "expr/scalar_helpers/value_helpers.h"
#include "zoq-sql/expr/binary.h"
#include "zoq-sql/expr/conversion.h"
#include "zoq-sql/expr/time.h"

namespace zoq_sql::expr::time {

namespace {

namespace tc = zoq_core::types::temporal;
using binary::division_by_zero;
using binary::out_of_range;
using zoq_core::types::temporal::TemporalKind;
using zoq_core::types::value::ValueKind;
using zoq_sql::ast::expressions::BinaryOp;

using scalar_helpers::fits_i32;

bool is_point_in_time(TemporalKind k) { return k != TemporalKind::Interval; }

// The arithmetic that a negated interval field needs: -INT_MIN does not exist.
template <class T>
SQLResult<T> checked_negate(T v) {
  if (v == std::numeric_limits<T>::min()) return std::unexpected(out_of_range("interval"));
  return static_cast<T>(-v);
}

SQLError unsupported_arith(const Value& lhs, BinaryOp op, const Value& rhs) {
  return SQLError::type_mismatch(fmt::format("unsupported temporal arithmetic: {} {} {}",
                                             zoq_core::types::value::to_debug_string(lhs),
                                             zoq_core::debug_text::to_debug_string(op),
                                             zoq_core::types::value::to_debug_string(rhs)));
}

SQLResult<Value> date_plus_days(std::int32_t days, std::int64_t n, bool subtract) {
  std::int64_t out = 0;
  const bool overflow = subtract ? __builtin_sub_overflow(static_cast<std::int64_t>(days), n, &out)
                                 : __builtin_add_overflow(static_cast<std::int64_t>(days), n, &out);
  if (overflow) return std::unexpected(out_of_range("date"));
  return date_value(out);
}

SQLResult<Value> interval_sum(const TemporalValue::Interval& a, const TemporalValue::Interval& b, bool subtract) {
  std::int32_t months = 0;
  std::int32_t days = 0;
  std::int64_t micros = 0;
  const bool overflow = subtract ? (__builtin_sub_overflow(a.months, b.months, &months) ||
                                    __builtin_sub_overflow(a.days, b.days, &days) ||
                                    __builtin_sub_overflow(a.micros, b.micros, &micros))
                                 : (__builtin_add_overflow(a.months, b.months, &months) ||
                                    __builtin_add_overflow(a.days, b.days, &days) ||
                                    __builtin_add_overflow(a.micros, b.micros, &micros));
  if (overflow) return std::unexpected(out_of_range("interval"));
  return Value::temporal(TemporalValue::interval(months, days, micros));
}

SQLResult<Value> timestamp_difference(const TemporalValue& lhs, const TemporalValue& rhs) {
  auto l = temporal_timestamp_micros(lhs);
  if (!l) return std::unexpected(std::move(l.error()));
  auto r = temporal_timestamp_micros(rhs);
  if (!r) return std::unexpected(std::move(r.error()));
  std::int64_t d = 0;
  if (__builtin_sub_overflow(*l, *r, &d)) return std::unexpected(out_of_range("interval"));
  return Value::temporal(TemporalValue::interval(0, static_cast<std::int32_t>(d / tc::kMicrosPerDay),
                                                 d % tc::kMicrosPerDay));
}

SQLResult<Value> scale_by(const TemporalValue::Interval& iv, const Value& factor, bool divide) {
  auto f = conversion::to_f64(factor);
  if (!f) return std::unexpected(std::move(f.error()));
  double x = *f;
  if (divide) {
    if (x == 0.0) return std::unexpected(division_by_zero());
    x = 1.0 / x;
  }
  return scale_interval(iv.months, iv.days, iv.micros, x);
}

// Whole days of a day count as Timestamp microseconds, refusing counts whose midnight does
// not fit 64 bits instead of wrapping.
SQLResult<std::int64_t> midnight_micros(std::int64_t days) {
  std::int64_t out = 0;
  if (__builtin_mul_overflow(days, tc::kMicrosPerDay, &out)) return std::unexpected(out_of_range("timestamp"));
  return out;
}

}  // namespace

SQLResult<Value> date_value(std::int64_t days) {
  if (!fits_i32(days)) return std::unexpected(out_of_range("date"));
  return Value::temporal(TemporalValue::date(static_cast<std::int32_t>(days)));
}

SQLResult<NaiveDateTime> naive_from_micros(std::int64_t micros) {
  const std::int64_t days = tc::floor_div(micros, tc::kMicrosPerDay);
  const std::int64_t rest = tc::floor_mod(micros, tc::kMicrosPerDay);
  auto date = tc::civil_from_days(days);
  if (!date) return std::unexpected(out_of_range("timestamp"));
  return NaiveDateTime{days, *date, rest / tc::kMicrosPerSecond, (rest % tc::kMicrosPerSecond) * 1000};
}

std::int64_t micros_from_naive(const NaiveDateTime& dt) {
  return (dt.days * tc::kSecondsPerDay + dt.seconds) * tc::kMicrosPerSecond + dt.nanos / 1000;
}

SQLResult<std::int64_t> temporal_timestamp_micros(const TemporalValue& v) {
  if (const auto* d = v.get_if<TemporalValue::Date>()) return midnight_micros(d->days);
  if (const auto* t = v.get_if<TemporalValue::Timestamp>()) return t->micros;
  if (const auto* t = v.get_if<TemporalValue::TimestampTz>()) return t->micros;
  return std::unexpected(SQLError::type_mismatch("expected date or timestamp, got " + v.to_debug_string()));
}

SQLResult<NaiveDateTime> temporal_naive(const TemporalValue& v) {
  auto micros = temporal_timestamp_micros(v);
  if (!micros) return std::unexpected(std::move(micros.error()));
  return naive_from_micros(*micros);
}

SQLResult<std::int64_t> timestamp_plus_interval(std::int64_t t, std::int32_t months, std::int32_t days,
                                                std::int64_t micros) {
  auto start = naive_from_micros(t);
  if (!start) return std::unexpected(std::move(start.error()));
  const std::int64_t sub_second = start->nanos / 1000;

  // The calendar's years are far inside 64 bits, so the month index cannot overflow.
  const std::int64_t k = start->date.year * 12 + (start->date.month - 1) + months;
  const std::int64_t year = tc::floor_div(k, 12);
  const auto month = static_cast<unsigned>(tc::floor_mod(k, 12) + 1);
  const unsigned length = tc::days_in_month(year, month);
  const unsigned day = start->date.day < length ? start->date.day : length;
  auto moved = tc::days_from_civil(year, month, day);
  if (!moved) return std::unexpected(out_of_range("date"));

  const std::int64_t new_days = *moved + days;
  if (!tc::day_in_calendar(new_days)) return std::unexpected(out_of_range("timestamp"));
  const std::int64_t base = (new_days * tc::kSecondsPerDay + start->seconds) * tc::kMicrosPerSecond + sub_second;
  std::int64_t out = 0;
  if (__builtin_add_overflow(base, micros, &out)) return std::unexpected(out_of_range("timestamp"));
  return out;
}

SQLResult<Value> add_interval_to_temporal(const TemporalValue& v, std::int32_t months, std::int32_t days,
                                          std::int64_t micros) {
  // Both operands reduced into one day first, so the sum never overflows.
  const auto wrap_time = [micros](std::int64_t t) {
    return (tc::floor_mod(t, tc::kMicrosPerDay) + tc::floor_mod(micros, tc::kMicrosPerDay)) % tc::kMicrosPerDay;
  };
  switch (v.kind()) {
    case TemporalKind::Date: {
      auto start = midnight_micros(v.get_if<TemporalValue::Date>()->days);
      if (!start) return std::unexpected(std::move(start.error()));
      auto t = timestamp_plus_interval(*start, months, days, micros);
      if (!t) return std::unexpected(std::move(t.error()));
      return Value::temporal(TemporalValue::timestamp(*t));
    }
    case TemporalKind::Time:
      return Value::temporal(TemporalValue::time(wrap_time(v.get_if<TemporalValue::Time>()->micros)));
    case TemporalKind::TimeTz: {
      const auto& tz = *v.get_if<TemporalValue::TimeTz>();
      return Value::temporal(TemporalValue::time_tz(wrap_time(tz.micros), tz.offset_minutes));
    }
    case TemporalKind::Timestamp: {
      auto t = timestamp_plus_interval(v.get_if<TemporalValue::Timestamp>()->micros, months, days, micros);
      if (!t) return std::unexpected(std::move(t.error()));
      return Value::temporal(TemporalValue::timestamp(*t));
    }
    case TemporalKind::TimestampTz: {
      auto t = timestamp_plus_interval(v.get_if<TemporalValue::TimestampTz>()->micros, months, days, micros);
      if (!t) return std::unexpected(std::move(t.error()));
      return Value::temporal(TemporalValue::timestamp_tz(*t));
    }
    case TemporalKind::Interval: break;
  }
  return std::unexpected(SQLError::type_mismatch("cannot add interval to interval through this path"));
}

SQLResult<Value> scale_interval(std::int32_t months, std::int32_t days, std::int64_t micros, double f) {
  // [-2^31, 2^31): the range of a 32-bit field, tested on the truncated float.
  const auto in_i32 = [](double x) { return std::isfinite(x) && x >= -2147483648.0 && x < 2147483648.0; };
  if (!std::isfinite(f)) return std::unexpected(out_of_range("interval"));
  const double fm = f * static_cast<double>(months);
  const double m = std::trunc(fm);
  if (!in_i32(m)) return std::unexpected(out_of_range("interval"));
  const double x = f * static_cast<double>(days) + (fm - m) * 30.0;
  const double d = std::trunc(x);
  if (!in_i32(d)) return std::unexpected(out_of_range("interval"));
  const double u = f * static_cast<double>(micros) + (x - d) * static_cast<double>(tc::kMicrosPerDay);
  auto us = conversion::float_to_i64_rounded(u, "interval");
  if (!us) return std::unexpected(std::move(us.error()));
  return Value::temporal(
      TemporalValue::interval(static_cast<std::int32_t>(m), static_cast<std::int32_t>(d), *us));
}

SQLResult<Value> age_between(const TemporalValue& a, const TemporalValue& b) {
  auto am = temporal_timestamp_micros(a);
  if (!am) return std::unexpected(std::move(am.error()));
  auto bm = temporal_timestamp_micros(b);
  if (!bm) return std::unexpected(std::move(bm.error()));
  const std::int64_t sign = *am >= *bm ? 1 : -1;
  auto hi = naive_from_micros(sign > 0 ? *am : *bm);
  if (!hi) return std::unexpected(std::move(hi.error()));
  auto lo = naive_from_micros(sign > 0 ? *bm : *am);
  if (!lo) return std::unexpected(std::move(lo.error()));

  const auto time_of_day = [](const NaiveDateTime& dt) {
    return dt.seconds * tc::kMicrosPerSecond + dt.nanos / 1000;
  };
  std::int64_t years = hi->date.year - lo->date.year;
  std::int64_t months = static_cast<std::int64_t>(hi->date.month) - lo->date.month;
  std::int64_t days = static_cast<std::int64_t>(hi->date.day) - lo->date.day;
  std::int64_t time = time_of_day(*hi) - time_of_day(*lo);
  if (time < 0) {
    time += tc::kMicrosPerDay;
    days -= 1;
  }
  if (days < 0) {
    days += tc::days_in_month(lo->date.year, lo->date.month);
    months -= 1;
  }
  // The calendar spans about 524 288 years, so the month count fits 32 bits.
  return Value::temporal(TemporalValue::interval(static_cast<std::int32_t>(sign * (years * 12 + months)),
                                                 static_cast<std::int32_t>(sign * days), sign * time));
}

SQLResult<Value> temporal_arith(const Value& lhs, const Value& rhs, BinaryOp op) {
  const TemporalValue* lt = lhs.kind() == ValueKind::Temporal ? &lhs.as_temporal() : nullptr;
  const TemporalValue* rt = rhs.kind() == ValueKind::Temporal ? &rhs.as_temporal() : nullptr;
  const auto* ld = lt ? lt->get_if<TemporalValue::Date>() : nullptr;
  const auto* rd = rt ? rt->get_if<TemporalValue::Date>() : nullptr;
  const auto* li = lt ? lt->get_if<TemporalValue::Interval>() : nullptr;
  const auto* ri = rt ? rt->get_if<TemporalValue::Interval>() : nullptr;
  const bool l_int = lhs.kind() == ValueKind::Int;
  const bool r_int = rhs.kind() == ValueKind::Int;

  switch (op) {
    case BinaryOp::Add:
      if (ld && r_int) return date_plus_days(ld->days, rhs.as_int(), false);
      if (l_int && rd) return date_plus_days(rd->days, lhs.as_int(), false);
      if (li && ri) return interval_sum(*li, *ri, false);
      if (lt && is_point_in_time(lt->kind()) && ri) return add_interval_to_temporal(*lt, ri->months, ri->days, ri->micros);
      if (li && rt && is_point_in_time(rt->kind())) return add_interval_to_temporal(*rt, li->months, li->days, li->micros);
      break;
    case BinaryOp::Subtract: {
      if (ld && r_int) return date_plus_days(ld->days, rhs.as_int(), true);
      if (ld && rd) return Value::integer(static_cast<std::int64_t>(ld->days) - rd->days);
      if (li && ri) return interval_sum(*li, *ri, true);
      if (lt && is_point_in_time(lt->kind()) && ri) {
        auto months = checked_negate(ri->months);
        if (!months) return std::unexpected(std::move(months.error()));
        auto days = checked_negate(ri->days);
        if (!days) return std::unexpected(std::move(days.error()));
        auto micros = checked_negate(ri->micros);
        if (!micros) return std::unexpected(std::move(micros.error()));
        return add_interval_to_temporal(*lt, *months, *days, *micros);
      }
      const auto* ltime = lt ? lt->get_if<TemporalValue::Time>() : nullptr;
      const auto* rtime = rt ? rt->get_if<TemporalValue::Time>() : nullptr;
      if (ltime && rtime) {
        std::int64_t d = 0;
        if (__builtin_sub_overflow(ltime->micros, rtime->micros, &d)) return std::unexpected(out_of_range("interval"));
        return Value::temporal(TemporalValue::interval(0, 0, d));
      }
      if (lt && rt) return timestamp_difference(*lt, *rt);
      break;
    }
    case BinaryOp::Multiply:
      if (li && !rt) return scale_by(*li, rhs, false);
      if (!lt && ri) return scale_by(*ri, lhs, false);
      break;
    case BinaryOp::Divide:
      if (li && !rt) return scale_by(*li, rhs, true);
      break;
    default: break;
  }
  return std::unexpected(unsupported_arith(lhs, op, rhs));
}

}  // namespace zoq_sql::expr::time
