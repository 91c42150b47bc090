// One-line text of an SQL result for test expectations: "col,col|v,v|v,v", the columns and
// then each row's values in column order.
#pragma once

#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "zoq-core/debug_text.h"
#include "zoq-engine/engine.h"

namespace zoq_engine::testing {

// Where one test file's expectations read values differently from the common form.
struct RenderStyle {
  // Text in single quotes, so that an empty string shows.
  bool quote_text = false;
  // Floats in fmt's shortest form ("1") rather than the engine's diagnostic form.
  bool shortest_floats = false;
};

inline std::string render_value(const zoq_core::types::value::Value& v, const RenderStyle& style = {}) {
  using zoq_core::types::value::ValueKind;
  switch (v.kind()) {
    case ValueKind::Null: return "NULL";
    case ValueKind::Bool: return v.as_bool() ? "t" : "f";
    case ValueKind::Int: return std::to_string(v.as_int());
    case ValueKind::Float: {
      if (style.shortest_floats) return fmt::format("{}", v.as_float());
      std::string out;
      zoq_core::debug_text::append_float(out, v.as_float());
      return out;
    }
    case ValueKind::Str: return style.quote_text ? "'" + v.as_str() + "'" : v.as_str();
    case ValueKind::List: {
      std::vector<std::string> parts;
      for (const auto& e : *v.get_if<ValueKind::List>()) parts.push_back(render_value(e, style));
      return fmt::format("[{}]", fmt::join(parts, " "));
    }
    case ValueKind::Map: {
      std::vector<std::string> parts;
      for (const auto& [k, e] : v.as_map()) parts.push_back(k + "=" + render_value(e, style));
      return fmt::format("{{{}}}", fmt::join(parts, ";"));
    }
    default: return std::string(v.kind_name());
  }
}

inline std::string render_result(const zoq_sql::result::SQLResult& r, const RenderStyle& style = {}) {
  std::string out = fmt::format("{}", fmt::join(r.columns, ","));
  for (const auto& row : r.rows) {
    std::vector<std::string> cells;
    for (const auto& c : r.columns) {
      auto it = row.find(c);
      cells.push_back(it == row.end() ? "<missing>" : render_value(it->second, style));
    }
    out += "|" + fmt::format("{}", fmt::join(cells, ","));
  }
  return out;
}

// The same, or "error SQLSTATE: text" for a failed statement.
inline std::string render_result(const SQLResult<zoq_sql::result::SQLResult>& r, const RenderStyle& style = {}) {
  if (!r) return fmt::format("error {}: {}", r.error().sqlstate(), r.error().to_string());
  return render_result(*r, style);
}

}  // namespace zoq_engine::testing
