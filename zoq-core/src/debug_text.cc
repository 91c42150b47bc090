#include "zoq-core/debug_text.h"

#include <charconv>
#include <cstring>

namespace zoq_core::debug_text {

void Formatter::write(std::string_view text) {
  if (layout_ == Layout::OneLine || depth_ == 0) {
    out_.append(text);
    return;
  }
  // Re-indent line breaks that come from text rendered elsewhere.
  while (!text.empty()) {
    const void* nl = std::memchr(text.data(), '\n', text.size());
    if (nl == nullptr) {
      out_.append(text);
      return;
    }
    const auto len = static_cast<std::size_t>(static_cast<const char*>(nl) - text.data());
    out_.append(text.substr(0, len));
    newline();
    text.remove_prefix(len + 1);
  }
}

void Formatter::write_integer(long long v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
}

void Formatter::write_integer(unsigned long long v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
}

void Formatter::newline() {
  out_.push_back('\n');
  out_.append(static_cast<std::size_t>(depth_) * 4, ' ');
}

void Formatter::begin_item() {
  if (layout_ == Layout::MultiLine) {
    ++depth_;
    newline();
  }
}

void Formatter::end_item() {
  if (layout_ == Layout::MultiLine) {
    out_.push_back(',');
    --depth_;
  }
}

void Formatter::close_item_lines(std::string_view closing) {
  if (layout_ == Layout::MultiLine) newline();
  out_.append(closing);
}

RecordBuilder Formatter::record(std::string_view name) {
  put(name);
  return RecordBuilder(*this);
}

TupleBuilder Formatter::tuple(std::string_view name) {
  put(name);
  return TupleBuilder(*this, name.empty());
}

ListBuilder Formatter::list() {
  put("[");
  return ListBuilder(*this);
}

MapBuilder Formatter::map() {
  put("{");
  return MapBuilder(*this);
}

void RecordBuilder::begin_field(std::string_view name) {
  if (!has_fields_) {
    f_.put(f_.multi_line() ? " {" : " { ");
    has_fields_ = true;
  } else if (!f_.multi_line()) {
    f_.put(", ");
  }
  f_.begin_item();
  f_.put(name);
  f_.put(": ");
}

void RecordBuilder::end_item() { f_.end_item(); }

void RecordBuilder::finish() {
  finished_ = true;
  // A record without fields is its name alone, in both layouts.
  if (!has_fields_) return;
  f_.close_item_lines(f_.multi_line() ? "}" : " }");
}

void TupleBuilder::begin_field() {
  if (fields_ == 0) {
    f_.put("(");
  } else if (!f_.multi_line()) {
    f_.put(", ");
  }
  f_.begin_item();
  ++fields_;
}

void TupleBuilder::end_item() { f_.end_item(); }

void TupleBuilder::finish() {
  finished_ = true;
  if (fields_ == 0) {
    // A named variant without data is its name; the empty plain tuple is "()".
    if (anonymous_) f_.put("()");
    return;
  }
  // A plain one-element tuple keeps its comma, "(a,)", so it does not read as a
  // parenthesised value.
  if (anonymous_ && fields_ == 1 && !f_.multi_line()) f_.put(",");
  f_.close_item_lines(")");
}

void ListBuilder::begin_entry() {
  if (has_entries_ && !f_.multi_line()) f_.put(", ");
  has_entries_ = true;
  f_.begin_item();
}

void ListBuilder::end_item() { f_.end_item(); }

void ListBuilder::finish() {
  finished_ = true;
  if (!has_entries_) {
    f_.put("]");
    return;
  }
  f_.close_item_lines("]");
}

void MapBuilder::begin_entry() {
  if (has_entries_ && !f_.multi_line()) f_.put(", ");
  has_entries_ = true;
  f_.begin_item();
}

void MapBuilder::end_item() { f_.end_item(); }

void MapBuilder::finish() {
  finished_ = true;
  if (!has_entries_) {
    f_.put("}");
    return;
  }
  f_.close_item_lines("}");
}

}  // namespace zoq_core::debug_text
