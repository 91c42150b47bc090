// The geospatial family: point, st_distance, st_within / st_dwithin and the interval predicate
// overlaps. Geometry is planar: points are plain coordinate pairs and distances Euclidean, in
// the coordinates' own units. There is no Null rule; a Null argument fails where it is read.
#include <algorithm>
#include <cmath>

#include "expr/scalar_helpers/value_helpers.h"
#include "expr/time/naive_date_time.h"
#include "zoq-sql/expr/conversion.h"
#include "zoq-sql/expr/families.h"

namespace zoq_sql::expr::scalar_geospatial {

namespace {

SQLResult<Value> point(std::span<const Value> args) {
  if (args.size() != 2) return std::unexpected(wrong_arg_count("point", "2"));
  auto x = conversion::to_f64(args[0]);
  if (!x) return std::unexpected(std::move(x.error()));
  auto y = conversion::to_f64(args[1]);
  if (!y) return std::unexpected(std::move(y.error()));
  return Value::list({Value::floating(*x), Value::floating(*y)});
}

SQLResult<double> distance(const Value& a, const Value& b) {
  auto pa = scalar_helpers::point_xy(a);
  if (!pa) return std::unexpected(std::move(pa.error()));
  auto pb = scalar_helpers::point_xy(b);
  if (!pb) return std::unexpected(std::move(pb.error()));
  const double dx = pb->first - pa->first;
  const double dy = pb->second - pa->second;
  return std::sqrt(dx * dx + dy * dy);
}

SQLResult<Value> st_distance(std::span<const Value> args) {
  if (args.size() != 2) return std::unexpected(wrong_arg_count("st_distance", "2"));
  auto d = distance(args[0], args[1]);
  if (!d) return std::unexpected(std::move(d.error()));
  return Value::floating(*d);
}

// st_within and st_dwithin: within `radius` (0 without a third argument) of each other.
SQLResult<Value> within(std::string_view name, std::span<const Value> args) {
  if (args.size() != 2 && args.size() != 3) return std::unexpected(wrong_arg_count(name, "2-3"));
  auto d = distance(args[0], args[1]);
  if (!d) return std::unexpected(std::move(d.error()));
  double radius = 0.0;
  if (args.size() == 3) {
    auto r = conversion::to_f64(args[2]);
    if (!r) return std::unexpected(std::move(r.error()));
    radius = *r;
  }
  // A NaN on either side compares false, so it is never within.
  return Value::boolean(*d <= radius);
}

SQLResult<Value> overlaps(std::span<const Value> args) {
  if (args.size() != 4) {
    return std::unexpected(SQLError::type_mismatch("overlaps takes 4 args (start1, end1, start2, end2)"));
  }
  std::int64_t t[4];
  for (std::size_t i = 0; i < 4; ++i) {
    auto when = time::parse_timestamp(conversion::value_to_string(args[i]));
    if (!when) return std::unexpected(std::move(when.error()));
    t[i] = time::micros_from_naive(*when);
  }
  // As SQL's OVERLAPS: each pair is read as a period whatever order its ends are written in, a
  // period is half-open, and two periods that start together overlap even when one is empty.
  const auto [s1, e1] = std::minmax(t[0], t[1]);
  const auto [s2, e2] = std::minmax(t[2], t[3]);
  if (s1 > s2) return Value::boolean(s1 < e2);
  if (s1 < s2) return Value::boolean(s2 < e1);
  return Value::boolean(true);
}

CallOutcome lift(SQLResult<Value> r) {
  if (!r) return std::unexpected(std::move(r.error()));
  return handled(std::move(*r));
}

}  // namespace

CallOutcome eval_geospatial_functions(std::string_view name, std::span<const Value> args) {
  if (name == "point") return lift(point(args));
  if (name == "st_distance") return lift(st_distance(args));
  if (name == "st_within" || name == "st_dwithin") return lift(within(name, args));
  if (name == "overlaps") return lift(overlaps(args));
  return not_handled();
}

}  // namespace zoq_sql::expr::scalar_geospatial
