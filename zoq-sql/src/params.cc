#include "zoq-sql/params.h"

namespace zoq_sql::params {

namespace {

Value float_list(const std::vector<float>& v) {
  Value::List out;
  out.reserve(v.size());
  for (float x : v) out.push_back(Value::floating(static_cast<double>(x)));
  return Value::list(std::move(out));
}

}  // namespace

Value SQLParam::to_value() const {
  if (const auto* s = std::get_if<Scalar>(&payload_)) return s->value;
  if (const auto* v = std::get_if<Vector>(&payload_)) return float_list(v->values);
  const auto& vl = std::get<VectorList>(payload_);
  Value::List out;
  out.reserve(vl.vectors.size());
  for (const auto& v : vl.vectors) out.push_back(float_list(v));
  return Value::list(std::move(out));
}

std::vector<SQLParam> scalar_params(std::span<const Value> values) {
  std::vector<SQLParam> out;
  out.reserve(values.size());
  for (const auto& v : values) out.push_back(SQLParam::scalar(v));
  return out;
}

void debug_fmt(zoq_core::debug_text::Formatter& f, const SQLParam& p) {
  if (const auto* s = std::get_if<SQLParam::Scalar>(&p.payload())) {
    f.tuple("Scalar").field(s->value).finish();
  } else if (const auto* v = std::get_if<SQLParam::Vector>(&p.payload())) {
    f.tuple("Vector").field(v->values).finish();
  } else {
    f.tuple("VectorList").field(std::get<SQLParam::VectorList>(p.payload()).vectors).finish();
  }
}

}  // namespace zoq_sql::params
