#include "zoq-storage/stored_value_mirror.h"

#include <bit>

#include "zoq-core/json/codec.h"
#include "zoq-core/json/content.h"
#include "zoq-core/types/decimal_json.h"
#include "zoq-core/types/temporal_json.h"
#include "zoq-storage/btree_index_value.h"
#include "zoq-storage/typed_value.h"

namespace zoq_storage::stored_value {

namespace json = zoq_core::json;
using json::Content;
using json::JsonResult;
using zoq_core::types::value::ValueKind;

template <class Tag>
BasicStoredValue<Tag> BasicStoredValue<Tag>::from_value(const Value& v) {
  using S = BasicStoredValue<Tag>;
  S out;
  switch (v.kind()) {
    case ValueKind::Null: break;
    case ValueKind::Bool: out.payload.template emplace<1>(v.as_bool()); break;
    case ValueKind::Int: out.payload.template emplace<2>(v.as_int()); break;
    case ValueKind::Float: out.payload.template emplace<3>(FloatBits{std::bit_cast<std::uint64_t>(v.as_float())}); break;
    case ValueKind::Str: out.payload.template emplace<4>(v.as_str()); break;
    case ValueKind::Bytes: out.payload.template emplace<5>(v.as_bytes()); break;
    case ValueKind::Temporal: out.payload.template emplace<6>(v.as_temporal()); break;
    case ValueKind::Decimal: out.payload.template emplace<7>(v.as_decimal()); break;
    case ValueKind::List: {
      List items;
      items.reserve(v.as_list().size());
      for (const auto& e : v.as_list()) items.push_back(from_value(e));
      out.payload.template emplace<8>(std::move(items));
      break;
    }
    case ValueKind::Map: {
      Map entries;
      for (const auto& [k, e] : v.as_map()) entries.emplace_hint(entries.end(), k, from_value(e));
      out.payload.template emplace<9>(std::move(entries));
      break;
    }
  }
  return out;
}

template <class Tag>
Value BasicStoredValue<Tag>::into_value() && {
  switch (payload.index()) {
    case 0: return Value::null();
    case 1: return Value::boolean(std::get<1>(payload));
    case 2: return Value::integer(std::get<2>(payload));
    case 3: return Value::floating(std::bit_cast<double>(std::get<3>(payload).bits));
    case 4: return Value::str(std::move(std::get<4>(payload)));
    case 5: return Value::bytes(std::move(std::get<5>(payload)));
    case 6: return Value::temporal(std::get<6>(payload));
    case 7: return Value::decimal(std::get<7>(payload));
    case 8: {
      Value::List items;
      items.reserve(std::get<8>(payload).size());
      for (auto& e : std::get<8>(payload)) items.push_back(std::move(e).into_value());
      return Value::list(std::move(items));
    }
    default: {
      Value::Map entries;
      for (auto& [k, e] : std::get<9>(payload)) entries.emplace_hint(entries.end(), k, std::move(e).into_value());
      return Value::map(std::move(entries));
    }
  }
}

template <class Tag>
void BasicStoredValue<Tag>::write_json(json::Writer& w) const {
  w.begin_object();
  w.key(Tag::key);
  w.string(Tag::names[payload.index()]);
  if (payload.index() != 0) {
    w.key("value");
    switch (payload.index()) {
      case 1: w.boolean(std::get<1>(payload)); break;
      case 2: w.i64(std::get<2>(payload)); break;
      case 3: w.u64(std::get<3>(payload).bits); break;
      case 4: w.string(std::get<4>(payload)); break;
      case 5:
        w.begin_array();
        for (auto b : std::get<5>(payload)) w.u64(b);
        w.end_array();
        break;
      case 6: zoq_core::types::temporal::write_json(w, std::get<6>(payload)); break;
      case 7: zoq_core::types::decimal::write_json(w, std::get<7>(payload)); break;
      case 8:
        w.begin_array();
        for (const auto& e : std::get<8>(payload)) e.write_json(w);
        w.end_array();
        break;
      default:
        w.begin_object();
        for (const auto& [k, e] : std::get<9>(payload)) {
          w.key(k);
          e.write_json(w);
        }
        w.end_object();
        break;
    }
  }
  w.end_object();
}

template <class Tag>
std::string BasicStoredValue<Tag>::to_json() const {
  std::string out;
  json::Writer w(out);
  write_json(w);
  return out;
}

namespace {

constexpr std::string_view kEnumName = "adjacently tagged enum StoredValue";

template <class Tag>
JsonResult<BasicStoredValue<Tag>> read_stored(const Content& c);

template <class Tag>
JsonResult<BasicStoredValue<Tag>> read_content(std::size_t variant, const Content* content) {
  using S = BasicStoredValue<Tag>;
  S out;
  auto wrong = [&](std::string_view expected) {
    return std::unexpected(json::invalid_type(content->unexpected(), expected));
  };
  if (variant == 0) {
    if (content && !content->is_null()) return wrong("unit");
    return out;
  }
  switch (variant) {
    case 1:
      if (content->kind() != Content::Kind::Bool) return wrong("a boolean");
      out.payload.template emplace<1>(content->as_bool());
      break;
    case 2:
      if (content->kind() == Content::Kind::I64) {
        out.payload.template emplace<2>(content->as_i64());
      } else if (content->kind() == Content::Kind::U64 &&
                 content->as_u64() <= static_cast<std::uint64_t>(INT64_MAX)) {
        out.payload.template emplace<2>(static_cast<std::int64_t>(content->as_u64()));
      } else if (content->kind() == Content::Kind::U64) {
        return std::unexpected(json::invalid_value(content->unexpected(), "i64"));
      } else {
        return wrong("i64");
      }
      break;
    case 3:
      if (content->kind() == Content::Kind::I64) return std::unexpected(json::invalid_value(content->unexpected(), "u64"));
      if (content->kind() != Content::Kind::U64) return wrong("u64");
      out.payload.template emplace<3>(typename S::FloatBits{content->as_u64()});
      break;
    case 4:
      if (content->kind() != Content::Kind::String) return wrong("a string");
      out.payload.template emplace<4>(content->as_string());
      break;
    case 5: {
      if (content->kind() != Content::Kind::Array) return wrong("a sequence");
      typename S::Bytes bytes;
      bytes.reserve(content->as_array().size());
      for (const auto& e : content->as_array()) {
        if (e.kind() == Content::Kind::U64 && e.as_u64() <= 255) {
          bytes.push_back(static_cast<std::uint8_t>(e.as_u64()));
        } else if (e.kind() == Content::Kind::U64 || e.kind() == Content::Kind::I64) {
          return std::unexpected(json::invalid_value(e.unexpected(), "u8"));
        } else {
          return std::unexpected(json::invalid_type(e.unexpected(), "u8"));
        }
      }
      out.payload.template emplace<5>(std::move(bytes));
      break;
    }
    case 6: {
      auto t = zoq_core::types::temporal::deserialize_tree(*content);
      if (!t) return std::unexpected(std::move(t.error()));
      out.payload.template emplace<6>(*t);
      break;
    }
    case 7: {
      auto d = zoq_core::types::decimal::deserialize_tree(*content);
      if (!d) return std::unexpected(std::move(d.error()));
      out.payload.template emplace<7>(*d);
      break;
    }
    case 8: {
      if (content->kind() != Content::Kind::Array) return wrong("a sequence");
      typename S::List items;
      items.reserve(content->as_array().size());
      for (const auto& e : content->as_array()) {
        auto item = read_stored<Tag>(e);
        if (!item) return std::unexpected(std::move(item.error()));
        items.push_back(std::move(*item));
      }
      out.payload.template emplace<8>(std::move(items));
      break;
    }
    default: {
      if (content->kind() != Content::Kind::Object) return wrong("a map");
      typename S::Map entries;
      for (const auto& m : content->as_object()) {
        auto item = read_stored<Tag>(m.value);
        if (!item) return std::unexpected(std::move(item.error()));
        entries.insert_or_assign(m.key, std::move(*item));  // a repeated key keeps the last value
      }
      out.payload.template emplace<9>(std::move(entries));
      break;
    }
  }
  return out;
}

template <class Tag>
JsonResult<std::size_t> variant_index(std::string_view name) {
  for (std::size_t i = 0; i < Tag::names.size(); ++i) {
    if (Tag::names[i] == name) return i;
  }
  return std::unexpected(json::unknown_variant(name, std::span<const std::string_view>(Tag::names)));
}

template <class Tag>
JsonResult<BasicStoredValue<Tag>> read_stored(const Content& c) {
  if (c.kind() == Content::Kind::Array) {
    const auto& items = c.as_array();
    if (items.size() != 2) return std::unexpected(json::invalid_length(items.size(), kEnumName));
    if (items[0].kind() != Content::Kind::String) {
      return std::unexpected(json::invalid_type(items[0].unexpected(), "variant identifier"));
    }
    auto index = variant_index<Tag>(items[0].as_string());
    if (!index) return std::unexpected(std::move(index.error()));
    return read_content<Tag>(*index, &items[1]);
  }
  if (c.kind() != Content::Kind::Object) return std::unexpected(json::invalid_type(c.unexpected(), kEnumName));
  const Content* tag = nullptr;
  const Content* value = nullptr;
  for (const auto& m : c.as_object()) {
    if (m.key == Tag::key) {
      if (tag) return std::unexpected(json::duplicate_field(Tag::key));
      tag = &m.value;
    } else if (m.key == "value") {
      if (value) return std::unexpected(json::duplicate_field("value"));
      value = &m.value;
    }
  }
  if (!tag) return std::unexpected(json::missing_field(Tag::key));
  if (tag->kind() != Content::Kind::String) {
    return std::unexpected(json::invalid_type(tag->unexpected(), "variant identifier"));
  }
  auto index = variant_index<Tag>(tag->as_string());
  if (!index) return std::unexpected(std::move(index.error()));
  if (!value && *index != 0) return std::unexpected(json::missing_field("value"));
  return read_content<Tag>(*index, value);
}

}  // namespace

template <class Tag>
JsonResult<BasicStoredValue<Tag>> BasicStoredValue<Tag>::from_json(std::string_view text) {
  auto tree = json::parse(text);
  if (!tree) return std::unexpected(std::move(tree.error()));
  return read_stored<Tag>(*tree);
}

template class BasicStoredValue<sqlite::btree_index::BTreeValueTag>;
template class BasicStoredValue<sqlite::document_store::typed_value::TypedValueTag>;

}  // namespace zoq_storage::stored_value
