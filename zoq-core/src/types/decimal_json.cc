#include "zoq-core/types/decimal_json.h"

#include "zoq-core/json/describe.h"

namespace zoq_core::types::decimal {

namespace {

struct TaggedDecimal {
  std::string zoq_type;
  std::string value;
};

constexpr auto json_describe(json::Type<TaggedDecimal>) {
  return json::record<TaggedDecimal>("TaggedDecimal", json::field("$zoq_type", &TaggedDecimal::zoq_type),
                                     json::field("value", &TaggedDecimal::value));
}

json::JsonResult<DecimalValue> decode(const TaggedDecimal& t) {
  if (t.zoq_type != "decimal") return std::unexpected(json::custom_error("not a decimal value"));
  auto d = DecimalValue::parse(t.value);
  if (!d) return std::unexpected(json::custom_error("invalid decimal value"));
  return *d;
}

template <class Src>
json::JsonStatus read_tagged(Src& src, DecimalValue& out) {
  TaggedDecimal t;
  if (auto st = json::read_value(src, t); !st) return st;
  auto d = decode(t);
  if (!d) return std::unexpected(src.fix(std::move(d.error())));
  out = *d;
  return {};
}

}  // namespace

void write_json(json::Writer& w, const DecimalValue& v) {
  w.begin_object();
  w.key("$zoq_type");
  w.string("decimal");
  w.key("value");
  w.string(v.to_sql_string());
  w.end_object();
}

void serialize(const DecimalValue& v, std::string& out) {
  json::Writer w(out);
  write_json(w, v);
}

json::JsonStatus read_json(json::Reader& r, DecimalValue& out) { return read_tagged(r, out); }
json::JsonStatus read_json(json::ContentReader& r, DecimalValue& out) { return read_tagged(r, out); }

json::JsonResult<DecimalValue> deserialize(std::string_view text) { return json::from_json<DecimalValue>(text); }

json::JsonResult<DecimalValue> deserialize_tree(const json::Content& tree) {
  return json::from_content<DecimalValue>(tree);
}

}  // namespace zoq_core::types::decimal
