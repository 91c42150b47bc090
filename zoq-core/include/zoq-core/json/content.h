// Buffered generic JSON content: one JSON value read into an owned tree, for readers that must
// look at a value before they know its type (untagged alternatives, objects whose tag may come
// last) and as the "already parsed JSON tree" that typed values are read from. Objects keep
// their members in order, duplicates included.
//
// ContentReader offers the reading operations of Reader over such a tree, so any typed reader
// reads a Content exactly as it reads text: same results, same messages. Its errors carry no
// position; when the content was buffered in the middle of a text reading, the text reader gives
// a data error its own position as the error passes back through it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "zoq-core/json/error.h"
#include "zoq-core/json/reader.h"

namespace zoq_core::json {

class Content {
 public:
  struct Member;
  using Array = std::vector<Content>;
  using Object = std::vector<Member>;
  enum class Kind : std::uint8_t { Null, Bool, U64, I64, F64, String, Array, Object };

  Content() = default;
  Content(std::nullptr_t) {}
  explicit Content(bool v) : v_(v) {}
  explicit Content(std::uint64_t v) : v_(v) {}
  explicit Content(std::int64_t v) : v_(v) {}
  explicit Content(double v) : v_(v) {}
  explicit Content(std::string v) : v_(std::move(v)) {}
  explicit Content(std::string_view v) : v_(std::string(v)) {}
  explicit Content(const char* v) : v_(std::string(v)) {}
  explicit Content(Array v) : v_(std::move(v)) {}
  explicit Content(Object v) : v_(std::move(v)) {}
  static Content from_number(const Number& n);

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool is_null() const { return kind() == Kind::Null; }
  bool as_bool() const { return std::get<bool>(v_); }
  std::uint64_t as_u64() const { return std::get<std::uint64_t>(v_); }
  std::int64_t as_i64() const { return std::get<std::int64_t>(v_); }
  double as_f64() const { return std::get<double>(v_); }
  const std::string& as_string() const { return std::get<std::string>(v_); }
  std::string& as_string() { return std::get<std::string>(v_); }
  const Array& as_array() const { return std::get<Array>(v_); }
  Array& as_array() { return std::get<Array>(v_); }
  const Object& as_object() const { return std::get<Object>(v_); }
  Object& as_object() { return std::get<Object>(v_); }
  // The number held (U64, I64 or F64 content only).
  Number as_number() const;

  // The first member named `key` of an object, or null.
  const Content* find(std::string_view key) const;

  // How a message describes this value when it is not what was expected.
  Unexpected unexpected() const;

  friend bool operator==(const Content&, const Content&);

 private:
  std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double, std::string, Array, Object> v_;
};

struct Content::Member {
  std::string key;
  Content value;
  friend bool operator==(const Member&, const Member&) = default;
};

// The reading operations of Reader (see reader.h) over a Content tree.
class ContentReader {
 public:
  explicit ContentReader(const Content& root) : next_(&root) {}

  struct Seq {
    const Content::Array* items = nullptr;
    std::size_t index = 0;
  };
  struct Map {
    const Content::Object* members = nullptr;
    std::size_t index = 0;
  };
  struct Variant {
    std::string_view name;
    bool object_form = false;
    std::size_t members = 0;
  };

  Peek peek_kind() const;
  JsonResult<bool> read_bool();
  JsonResult<Number> read_number(std::string_view expected);
  JsonResult<std::string_view> read_str(std::string_view expected);
  JsonStatus read_unit(std::string_view expected);
  JsonResult<bool> read_null_if_present();

  JsonResult<Seq> begin_seq(std::string_view expected);
  JsonResult<bool> seq_next(Seq& seq);
  JsonStatus seq_end(Seq& seq);
  JsonError seq_abort(Seq& seq, JsonError err);

  JsonResult<Map> begin_map(std::string_view expected);
  JsonResult<std::optional<std::string_view>> map_next_key(Map& map);
  JsonStatus map_colon() { return {}; }
  JsonStatus map_end(Map& map);
  JsonError map_abort(Map& map, JsonError err);

  JsonResult<Variant> begin_enum();
  JsonStatus enum_end(Variant& variant);

  JsonStatus skip();
  JsonStatus finish() { return {}; }
  JsonError invalid_type_here(std::string_view expected);
  JsonError fix(JsonError err) const { return err; }

 private:
  // The value the next read consumes.
  const Content* take() {
    const Content* c = next_;
    next_ = nullptr;
    return c;
  }
  JsonStatus enter();

  const Content* next_;
  int remaining_depth_ = kNestingBudget;
};

}  // namespace zoq_core::json
