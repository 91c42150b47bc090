// Debug text of values. Scalars go through the shared formatter's builders; lists and maps are
// laid out here with an explicit work list (in the builders' exact one-line and multi-line
// forms), so that printing a deeply nested value does not recurse.
#include <string>

#include "small_stack.h"
#include "zoq-core/types/value.h"

namespace zoq_core::types::value {

namespace {

using debug_text::Formatter;
using debug_text::Layout;

void temporal_debug(Formatter& f, const TemporalValue& t) {
  using T = TemporalValue;
  if (const auto* d = t.get_if<T::Date>()) {
    f.record("Date").field("days", d->days).finish();
  } else if (const auto* tm = t.get_if<T::Time>()) {
    f.record("Time").field("micros", tm->micros).finish();
  } else if (const auto* tz = t.get_if<T::TimeTz>()) {
    f.record("TimeTz").field("micros", tz->micros).field("offset_minutes", tz->offset_minutes).finish();
  } else if (const auto* ts = t.get_if<T::Timestamp>()) {
    f.record("Timestamp").field("micros", ts->micros).finish();
  } else if (const auto* tt = t.get_if<T::TimestampTz>()) {
    f.record("TimestampTz").field("micros", tt->micros).finish();
  } else if (const auto* iv = t.get_if<T::Interval>()) {
    f.record("Interval").field("months", iv->months).field("days", iv->days).field("micros", iv->micros).finish();
  }
}

void scalar_debug(Formatter& f, const Value& v) {
  switch (v.kind()) {
    case ValueKind::Null: f.unit("Null"); return;
    case ValueKind::Bool: f.tuple("Bool").field(v.as_bool()).finish(); return;
    case ValueKind::Int: f.tuple("Int").field(v.as_int()).finish(); return;
    case ValueKind::Float: f.tuple("Float").field(v.as_float()).finish(); return;
    case ValueKind::Str: f.tuple("Str").field(std::string_view(v.as_str())).finish(); return;
    case ValueKind::Bytes: f.tuple("Bytes").field(v.as_bytes()).finish(); return;
    case ValueKind::Temporal: {
      const TemporalValue t = v.as_temporal();
      f.tuple("Temporal").field(debug_text::from_fn([&t](Formatter& g) { temporal_debug(g, t); })).finish();
      return;
    }
    case ValueKind::Decimal: {
      const std::string sql = v.as_decimal().to_sql_string();
      f.tuple("Decimal")
          .field(debug_text::from_fn([&sql](Formatter& g) {
            g.record("DecimalValue").field("inner", debug_text::Verbatim{sql}).finish();
          }))
          .finish();
      return;
    }
    case ValueKind::List:
    case ValueKind::Map: break;
  }
}

class Printer {
 public:
  Printer(std::string& out, Layout layout) : out_(out), multi_(layout == Layout::MultiLine), layout_(layout) {}

  void print(const Value& root) {
    open(root, 0);
    while (!stack_.empty()) {
      Frame& fr = stack_.top();
      const int depth = fr.depth;
      const Value* child = nullptr;
      if (const auto* l = fr.v->get_if<ValueKind::List>()) {
        if (fr.index < l->size()) {
          separator(fr.index, depth);
          child = &(*l)[fr.index++];
        }
      } else if (fr.it != fr.v->as_map().end()) {
        separator(fr.index++, depth);
        debug_text::append_quoted(out_, fr.it->first);
        out_ += ": ";
        child = &fr.it->second;
        ++fr.it;
      }
      if (child == nullptr) {
        close(fr.v->kind() == ValueKind::List ? "]" : "}", depth);
        stack_.pop();
      } else {
        open(*child, depth + 2);  // fr may dangle from here on
      }
    }
  }

 private:
  struct Frame {
    const Value* v = nullptr;
    std::size_t index = 0;
    Value::Map::const_iterator it{};
    int depth = 0;
  };

  void newline(int depth) {
    if (!multi_) return;
    out_ += '\n';
    out_.append(static_cast<std::size_t>(depth) * 4, ' ');
  }

  // A value whose first line starts at the current position, `depth` levels in.
  void open(const Value& v, int depth) {
    const auto* l = v.get_if<ValueKind::List>();
    const auto* m = v.get_if<ValueKind::Map>();
    if (l == nullptr && m == nullptr) {
      scalar(v, depth);
      return;
    }
    out_ += l ? "List(" : "Map(";
    newline(depth + 1);
    out_ += l ? "[" : "{";
    if (l ? l->empty() : m->empty()) {
      out_ += l ? "]" : "}";
      end_tuple(depth);
      return;
    }
    Frame fr;
    fr.v = &v;
    fr.depth = depth;
    if (m) fr.it = m->begin();
    stack_.push(fr);
  }

  void separator(std::size_t index, int depth) {
    if (multi_) {
      if (index > 0) out_ += ',';
      newline(depth + 2);
    } else if (index > 0) {
      out_ += ", ";
    }
  }

  void close(std::string_view bracket, int depth) {
    if (multi_) {
      out_ += ',';
      newline(depth + 1);
    }
    out_ += bracket;
    end_tuple(depth);
  }

  void end_tuple(int depth) {
    if (multi_) {
      out_ += ',';
      newline(depth);
    }
    out_ += ')';
  }

  void scalar(const Value& v, int depth) {
    if (!multi_) {
      Formatter f(out_, layout_);
      scalar_debug(f, v);
      return;
    }
    std::string text;
    Formatter f(text, layout_);
    scalar_debug(f, v);
    for (char c : text) {
      out_ += c;
      if (c == '\n') out_.append(static_cast<std::size_t>(depth) * 4, ' ');
    }
  }

  std::string& out_;
  bool multi_;
  Layout layout_;
  detail::SmallStack<Frame, 16> stack_;
};

}  // namespace

void debug_fmt(debug_text::Formatter& f, const Value& v) {
  std::string text;
  Printer(text, f.layout()).print(v);
  f.write(text);
}

std::string to_debug_string(const Value& v) {
  std::string out;
  Printer(out, Layout::OneLine).print(v);
  return out;
}

}  // namespace zoq_core::types::value
