// EXPLAIN: a compact summary of the plan model (not of the physical operators) as indented
// text, returned under the single column "plan" as one row per line (TEXT) or as one JSON
// document (JSON). VERBOSE appends the whole plan in its structural debug form; ANALYZE appends
// the figures of the run the executor has already made.
#include <fmt/format.h>

#include "zoq-core/debug_text.h"
#include "zoq-core/json/writer.h"
#include "zoq-engine/sql/statement_runners.h"

namespace zoq_engine::sql::runners {

using zoq_core::types::value::ValueKind;
using zoq_execution::scalar::ScalarExpr;

namespace {

// A LIMIT or OFFSET: the integer of a literal, else a placeholder for any other expression.
std::string count_text(const ScalarExpr& e) {
  if (const auto* lit = std::get_if<ScalarExpr::Literal>(&e.node); lit && lit->value.kind() == ValueKind::Int) {
    return std::to_string(lit->value.as_int());
  }
  return "<expr>";
}

std::string format_block(const pm::QueryBlockPlan& b) {
  std::string out = "Select\n";
  if (!b.projections.empty()) out += fmt::format("  projections={}\n", b.projections.size());
  if (b.from) out += fmt::format("  from={}\n", zoq_core::debug_text::to_debug_string(*b.from));
  if (b.where) out += "  where=<expr>\n";
  if (!b.group_by.empty()) out += fmt::format("  group_by={}\n", b.group_by.size());
  if (!b.grouping_sets.empty()) out += fmt::format("  grouping_sets={}\n", b.grouping_sets.size());
  if (!b.order_by.empty()) out += fmt::format("  order_by={}\n", b.order_by.size());
  if (b.limit) out += fmt::format("  limit={}\n", count_text(*b.limit));
  if (b.offset) out += fmt::format("  offset={}\n", count_text(*b.offset));
  if (b.distinct) out += "  distinct=true\n";
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

std::string indent_nested(const std::string& text) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '\n') out += "    ";
  }
  return out;
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    const auto nl = text.find('\n', start);
    if (nl == std::string::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
}

std::string_view set_op_name(zoq_sql::ast::SetOpKind kind) {
  switch (kind) {
    case zoq_sql::ast::SetOpKind::Union: return "Union";
    case zoq_sql::ast::SetOpKind::Intersect: return "Intersect";
    case zoq_sql::ast::SetOpKind::Except: return "Except";
  }
  return "Union";
}

std::string plan_text(const pm::UnifiedPlan& plan) {
  if (const auto* query = std::get_if<pm::UnifiedPlan::Query>(&plan.node)) return format_query_plan(*query->plan);
  const auto& command = *std::get<pm::UnifiedPlan::Command>(plan.node).plan;
  return fmt::format("{}\n  {}", command.display_name(), zoq_core::debug_text::to_debug_string_pretty(command));
}

}  // namespace

std::string format_query_plan(const pm::QueryPlan& plan) {
  return std::visit(
      [](const auto& root) -> std::string {
        using T = std::decay_t<decltype(root)>;
        if constexpr (std::is_same_v<T, pm::RelationalPlan::QueryBlock>) {
          return format_block(root.block);
        } else if constexpr (std::is_same_v<T, pm::RelationalPlan::SetOp>) {
          return fmt::format("SetOp\n  kind={}\n  all={}\n  left=({})\n  right=({})\n  order_by={}\n  limit={}\n  offset={}",
                             set_op_name(root.kind), root.all ? "true" : "false",
                             indent_nested(format_query_plan(*root.left)), indent_nested(format_query_plan(*root.right)),
                             root.order_by.size(), root.limit ? count_text(*root.limit) : "none",
                             root.offset ? count_text(*root.offset) : "none");
        } else {
          return fmt::format("Values\n  rows={}", root.rows.size());
        }
      },
      plan.root.node);
}

SQLResult<StatementResult> run_explain(Engine&, const pm::UnifiedPlan& plan, bool verbose,
                                       const std::optional<std::string>& format,
                                       const std::optional<ExplainFigures>& figures) {
  std::string name = format.value_or("text");
  for (auto& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (name != "text" && name != "json") {
    return std::unexpected(
        SQLError::unsupported(fmt::format("EXPLAIN format `{}` is not supported; expected TEXT or JSON", name)));
  }
  std::string text = plan_text(plan);
  if (verbose) {
    text += "\n  verbose=true";
    text += fmt::format("\n  physical_plan={}", zoq_core::debug_text::to_debug_string_pretty(plan));
  }
  if (figures) {
    text += fmt::format("\n  actual_rows={}\n  affected_rows={}\n  execution_time_ms={:.3f}", figures->rows,
                        figures->affected, figures->elapsed_ms);
  }
  const auto lines = split_lines(text);
  StatementResult result;
  result.columns = {"plan"};
  if (name == "text") {
    for (const auto& line : lines) {
      zoq_core::types::value::ValueMap row;
      row.emplace("plan", Value::str(line));
      result.rows.push_back(std::move(row));
    }
    return result;
  }
  // Members in ascending key order.
  std::string doc = "{\"Actual Rows\":";
  doc += figures ? std::to_string(figures->rows) : "null";
  doc += ",\"Affected Rows\":";
  doc += figures ? std::to_string(figures->affected) : "null";
  doc += ",\"Analyze\":";
  doc += figures ? "true" : "false";
  doc += ",\"Execution Time (ms)\":";
  if (figures) {
    zoq_core::json::append_f64(doc, figures->elapsed_ms);
  } else {
    doc += "null";
  }
  doc += ",\"Plan\":[";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) doc += ",";
    zoq_core::json::append_string(doc, lines[i]);
  }
  doc += "]}";
  zoq_core::types::value::ValueMap row;
  row.emplace("plan", Value::str(std::move(doc)));
  result.rows.push_back(std::move(row));
  return result;
}

}  // namespace zoq_engine::sql::runners
