#include "zoq-core/json/content.h"

namespace zoq_core::json {

Content Content::from_number(const Number& n) {
  switch (n.kind) {
    case Number::Kind::U64: return Content(n.u);
    case Number::Kind::I64: return Content(n.i);
    case Number::Kind::F64: break;
  }
  return Content(n.f);
}

Number Content::as_number() const {
  switch (kind()) {
    case Kind::U64: return Number::from_u64(as_u64());
    case Kind::I64: return Number::from_i64(as_i64());
    default: return Number::from_f64(as_f64());
  }
}

const Content* Content::find(std::string_view key) const {
  if (kind() != Kind::Object) return nullptr;
  for (const auto& m : as_object()) {
    if (m.key == key) return &m.value;
  }
  return nullptr;
}

Unexpected Content::unexpected() const {
  switch (kind()) {
    case Kind::Null: return Unexpected::null();
    case Kind::Bool: return Unexpected::boolean(as_bool());
    case Kind::U64: return Unexpected::unsigned_int(as_u64());
    case Kind::I64: return Unexpected::signed_int(as_i64());
    case Kind::F64: return Unexpected::floating(as_f64());
    case Kind::String: return Unexpected::str(as_string());
    case Kind::Array: return Unexpected::seq();
    case Kind::Object: return Unexpected::map();
  }
  return Unexpected::null();
}

bool operator==(const Content& a, const Content& b) { return a.v_ == b.v_; }

Peek ContentReader::peek_kind() const {
  if (!next_) return Peek::End;
  switch (next_->kind()) {
    case Content::Kind::Null: return Peek::Null;
    case Content::Kind::Bool: return next_->as_bool() ? Peek::True : Peek::False;
    case Content::Kind::U64:
    case Content::Kind::I64:
    case Content::Kind::F64: return Peek::Number;
    case Content::Kind::String: return Peek::String;
    case Content::Kind::Array: return Peek::Array;
    case Content::Kind::Object: return Peek::Object;
  }
  return Peek::Other;
}

JsonError ContentReader::invalid_type_here(std::string_view expected) {
  const Content* c = take();
  if (!c) return syntax_error(SyntaxCode::EofWhileParsingValue);
  return invalid_type(c->unexpected(), expected);
}

JsonResult<bool> ContentReader::read_bool() {
  if (peek_kind() != Peek::True && peek_kind() != Peek::False) return std::unexpected(invalid_type_here("a boolean"));
  return take()->as_bool();
}

JsonResult<Number> ContentReader::read_number(std::string_view expected) {
  if (peek_kind() != Peek::Number) return std::unexpected(invalid_type_here(expected));
  return take()->as_number();
}

JsonResult<std::string_view> ContentReader::read_str(std::string_view expected) {
  if (peek_kind() != Peek::String) return std::unexpected(invalid_type_here(expected));
  return std::string_view(take()->as_string());
}

JsonStatus ContentReader::read_unit(std::string_view expected) {
  if (peek_kind() != Peek::Null) return std::unexpected(invalid_type_here(expected));
  take();
  return {};
}

JsonResult<bool> ContentReader::read_null_if_present() {
  if (peek_kind() != Peek::Null) return false;
  take();
  return true;
}

JsonStatus ContentReader::enter() {
  if (--remaining_depth_ == 0) return std::unexpected(syntax_error(SyntaxCode::RecursionLimitExceeded));
  return {};
}

JsonResult<ContentReader::Seq> ContentReader::begin_seq(std::string_view expected) {
  if (peek_kind() != Peek::Array) return std::unexpected(invalid_type_here(expected));
  if (auto st = enter(); !st) return std::unexpected(st.error());
  return Seq{&take()->as_array(), 0};
}

JsonResult<bool> ContentReader::seq_next(Seq& seq) {
  if (seq.index >= seq.items->size()) return false;
  next_ = &(*seq.items)[seq.index++];
  return true;
}

JsonStatus ContentReader::seq_end(Seq& seq) {
  ++remaining_depth_;
  if (seq.index < seq.items->size()) return std::unexpected(syntax_error(SyntaxCode::TrailingCharacters));
  return {};
}

JsonError ContentReader::seq_abort(Seq&, JsonError err) {
  ++remaining_depth_;
  return err;
}

JsonResult<ContentReader::Map> ContentReader::begin_map(std::string_view expected) {
  if (peek_kind() != Peek::Object) return std::unexpected(invalid_type_here(expected));
  if (auto st = enter(); !st) return std::unexpected(st.error());
  return Map{&take()->as_object(), 0};
}

JsonResult<std::optional<std::string_view>> ContentReader::map_next_key(Map& map) {
  if (map.index >= map.members->size()) return std::nullopt;
  const auto& member = (*map.members)[map.index++];
  next_ = &member.value;
  return std::optional<std::string_view>(member.key);
}

JsonStatus ContentReader::map_end(Map&) {
  ++remaining_depth_;
  return {};
}

JsonError ContentReader::map_abort(Map&, JsonError err) {
  ++remaining_depth_;
  return err;
}

JsonResult<ContentReader::Variant> ContentReader::begin_enum() {
  switch (peek_kind()) {
    case Peek::String: return Variant{take()->as_string(), false, 0};
    case Peek::Object: {
      const auto& members = take()->as_object();
      if (members.empty()) return std::unexpected(syntax_error(SyntaxCode::ExpectedSomeValue));
      if (auto st = enter(); !st) return std::unexpected(st.error());
      next_ = &members.front().value;
      return Variant{members.front().key, true, members.size()};
    }
    case Peek::End: return std::unexpected(syntax_error(SyntaxCode::EofWhileParsingValue));
    default: return std::unexpected(syntax_error(SyntaxCode::ExpectedSomeValue));
  }
}

JsonStatus ContentReader::enum_end(Variant& variant) {
  if (!variant.object_form) return {};
  ++remaining_depth_;
  if (variant.members != 1) return std::unexpected(syntax_error(SyntaxCode::ExpectedSomeValue));
  return {};
}

JsonStatus ContentReader::skip() {
  if (!take()) return std::unexpected(syntax_error(SyntaxCode::EofWhileParsingValue));
  return {};
}

}  // namespace zoq_core::json
