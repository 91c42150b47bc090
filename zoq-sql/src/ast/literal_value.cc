// The literal's box. Until the engine's value model is available to this component, the box
// holds the value in its JSON form, which is what the literal reads and writes; its debug text
// names the value kinds that the JSON form stands for.
#include <limits>
#include <memory>

#include "zoq-core/debug_text.h"
#include "zoq-core/json/content.h"
#include "zoq-sql/ast/expressions/literal_value.h"

namespace zoq_sql::ast::expressions {

namespace json = zoq_core::json;

struct LiteralValue::Payload {
  json::Content value;
};

LiteralValue::LiteralValue() : p_(std::make_unique<Payload>()) {}
LiteralValue::LiteralValue(const LiteralValue& other)
    : p_(other.p_ ? std::make_unique<Payload>(*other.p_) : std::make_unique<Payload>()) {}
LiteralValue::LiteralValue(LiteralValue&& other) noexcept = default;
LiteralValue& LiteralValue::operator=(const LiteralValue& other) {
  if (this != &other) {
    LiteralValue copy(other);
    p_ = std::move(copy.p_);
  }
  return *this;
}
LiteralValue& LiteralValue::operator=(LiteralValue&& other) noexcept = default;
LiteralValue::~LiteralValue() = default;

namespace {

template <class Src>
json::JsonStatus read_any(Src& src, LiteralValue& out) {
  json::Content value;
  if (auto st = json::Codec<json::Content>::read(src, value); !st) return st;
  if (!out.payload()) out = LiteralValue();
  out.payload()->value = std::move(value);
  return {};
}

void debug_content(Formatter& f, const json::Content& v) {
  using Kind = json::Content::Kind;
  switch (v.kind()) {
    case Kind::Null: f.unit("Null"); return;
    case Kind::Bool: f.tuple("Bool").field(v.as_bool()).finish(); return;
    case Kind::U64:
      if (v.as_u64() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        f.tuple("Int").field(static_cast<std::int64_t>(v.as_u64())).finish();
      } else {
        f.tuple("Float").field(static_cast<double>(v.as_u64())).finish();
      }
      return;
    case Kind::I64: f.tuple("Int").field(v.as_i64()).finish(); return;
    case Kind::F64: f.tuple("Float").field(v.as_f64()).finish(); return;
    case Kind::String: f.tuple("Str").field(std::string_view(v.as_string())).finish(); return;
    case Kind::Array: {
      auto list = zoq_core::debug_text::from_fn([&](Formatter& inner) {
        auto b = inner.list();
        for (const auto& e : v.as_array()) b.entry(zoq_core::debug_text::from_fn([&](Formatter& g) { debug_content(g, e); }));
        b.finish();
      });
      f.tuple("List").field(list).finish();
      return;
    }
    case Kind::Object: {
      auto map = zoq_core::debug_text::from_fn([&](Formatter& inner) {
        auto b = inner.map();
        for (const auto& m : v.as_object()) {
          b.entry(std::string_view(m.key), zoq_core::debug_text::from_fn([&](Formatter& g) { debug_content(g, m.value); }));
        }
        b.finish();
      });
      f.tuple("Map").field(map).finish();
      return;
    }
  }
}

}  // namespace

json::JsonStatus read_literal(json::Reader& src, LiteralValue& out) { return read_any(src, out); }
json::JsonStatus read_literal(json::ContentReader& src, LiteralValue& out) { return read_any(src, out); }

void write_literal(json::Writer& w, const LiteralValue& v) {
  if (!v.payload()) return w.null();
  json::Codec<json::Content>::write(w, v.payload()->value);
}

void debug_fmt(Formatter& f, const LiteralValue& v) {
  if (!v.payload()) return f.unit("Null");
  debug_content(f, v.payload()->value);
}

}  // namespace zoq_sql::ast::expressions
