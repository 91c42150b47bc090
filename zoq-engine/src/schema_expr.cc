#include "zoq-engine/schema_expr.h"

#include <algorithm>
#include <cctype>
#include <type_traits>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "zoq-engine/engine.h"
#include "zoq-sql/ast/expressions/projection.h"

namespace zoq_engine::engine_table_storage {

namespace {

using zoq_core::types::value::ValueKind;

constexpr std::string_view kSubqueryMessage =
    "schema expression contains a subquery whose dependencies cannot be rewritten safely";
constexpr std::string_view kStarMessage = "schema expression contains `*` and cannot be rewritten safely";

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool iequals(std::string_view a, std::string_view b) { return lower_ascii(a) == lower_ascii(b); }

void set_qualified(Expr::QualifiedColumn& q, std::string qualifier, std::string column) {
  q.qualifier = std::move(qualifier);
  q.column = std::move(column);
  q.key = fmt::format("{}.{}", q.qualifier, q.column);
}

void push_frame_offset(std::vector<Expr*>& out, const zoq_sql::ast::expressions::FrameBound& bound) {
  using FB = zoq_sql::ast::expressions::FrameBound;
  if (const auto* p = std::get_if<FB::Preceding>(&bound.node)) out.push_back(p->offset.get());
  if (const auto* f = std::get_if<FB::Following>(&bound.node)) out.push_back(f->offset.get());
}

// The children of a node in visiting order; false for a subquery, whose dependencies no walk
// can see.
bool children_of(Expr& e, std::vector<Expr*>& out) {
  return std::visit(
      [&](auto& n) -> bool {
        using N = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<N, Expr::Func>) {
          for (auto& a : n.args) out.push_back(&a);
          for (auto& o : n.order_by) out.push_back(&o.expr);
          if (n.filter) out.push_back(n.filter->get());
        } else if constexpr (std::is_same_v<N, Expr::Array>) {
          for (auto& a : n.elements) out.push_back(&a);
        } else if constexpr (std::is_same_v<N, Expr::And> || std::is_same_v<N, Expr::Or>) {
          for (auto& a : n.operands) out.push_back(&a);
        } else if constexpr (std::is_same_v<N, Expr::Binary>) {
          out.push_back(n.lhs.get());
          out.push_back(n.rhs.get());
        } else if constexpr (std::is_same_v<N, Expr::Not> || std::is_same_v<N, Expr::IsNull> ||
                             std::is_same_v<N, Expr::Cast>) {
          out.push_back(n.expr.get());
        } else if constexpr (std::is_same_v<N, Expr::Between>) {
          out.push_back(n.expr.get());
          out.push_back(n.low.get());
          out.push_back(n.high.get());
        } else if constexpr (std::is_same_v<N, Expr::InList>) {
          out.push_back(n.expr.get());
          for (auto& a : n.list) out.push_back(&a);
        } else if constexpr (std::is_same_v<N, Expr::WindowCall>) {
          for (auto& a : n.args) out.push_back(&a);
          for (auto& p : n.spec.partition_by) out.push_back(&p);
          for (auto& o : n.spec.order_by) out.push_back(&o.expr);
          if (n.spec.frame) {
            push_frame_offset(out, n.spec.frame->start);
            push_frame_offset(out, n.spec.frame->end);
          }
        } else if constexpr (std::is_same_v<N, Expr::Case>) {
          if (n.base) out.push_back(n.base->get());
          for (auto& [when, then] : n.when) {
            out.push_back(&when);
            out.push_back(&then);
          }
          if (n.else_branch) out.push_back(n.else_branch->get());
        } else if constexpr (std::is_same_v<N, Expr::ScalarSubquery> || std::is_same_v<N, Expr::Exists> ||
                             std::is_same_v<N, Expr::InSubquery>) {
          return false;
        }
        return true;
      },
      e.node);
}

}  // namespace

StorageResult<void> walk_schema_expr_mut(Expr& expr, const SchemaExprVisitor& visitor) {
  std::vector<Expr*> stack{&expr};
  std::vector<Expr*> children;
  while (!stack.empty()) {
    Expr* node = stack.back();
    stack.pop_back();
    if (auto r = visitor(*node); !r) return r;
    children.clear();
    if (!children_of(*node, children)) return std::unexpected(StorageBackendError::other(std::string(kSubqueryMessage)));
    stack.insert(stack.end(), children.rbegin(), children.rend());
  }
  return {};
}

StorageResult<void> rename_schema_expr_column(Expr& expr, std::string_view old_column, std::string_view new_column) {
  return walk_schema_expr_mut(expr, [&](Expr& e) -> StorageResult<void> {
    if (auto* q = std::get_if<Expr::QualifiedColumn>(&e.node)) {
      if (q->column == old_column) set_qualified(*q, q->qualifier, std::string(new_column));
    } else if (auto* c = std::get_if<Expr::Column>(&e.node)) {
      if (c->name == old_column) c->name = std::string(new_column);
    } else if (std::holds_alternative<Expr::Star>(e.node)) {
      return std::unexpected(StorageBackendError::other(std::string(kStarMessage)));
    }
    return {};
  });
}

StorageResult<void> rename_schema_expr_qualified_column(Expr& expr, const RelationIdentity& relation,
                                                        std::string_view old_column, std::string_view new_column) {
  return walk_schema_expr_mut(expr, [&](Expr& e) -> StorageResult<void> {
    if (auto* q = std::get_if<Expr::QualifiedColumn>(&e.node)) {
      if (q->column == old_column && stored_relation_reference_matches(q->qualifier, relation)) {
        set_qualified(*q, q->qualifier, std::string(new_column));
      }
    }
    return {};
  });
}

StorageResult<void> rename_schema_expr_relation(Expr& expr, const RelationIdentity& relation,
                                                std::string_view new_qualifier) {
  // A qualifier written without a schema stays without one: rows are keyed by the bare
  // relation name, so a schema-qualified qualifier would no longer find its column.
  auto parsed_new = RelationIdentity::parse_reference(new_qualifier);
  return walk_schema_expr_mut(expr, [&](Expr& e) -> StorageResult<void> {
    if (auto* q = std::get_if<Expr::QualifiedColumn>(&e.node)) {
      if (!stored_relation_reference_matches(q->qualifier, relation)) return {};
      auto parsed_old = RelationIdentity::parse_reference(q->qualifier);
      const bool bare = parsed_new && parsed_old && !parsed_old->schema;
      set_qualified(*q, bare ? parsed_new->name : std::string(new_qualifier), q->column);
    }
    return {};
  });
}

bool schema_expr_references_column(const Expr& expr, std::string_view column) {
  Expr copy = expr;
  bool noted = false;
  auto walked = walk_schema_expr_mut(copy, [&](Expr& e) -> StorageResult<void> {
    if (const auto* q = std::get_if<Expr::QualifiedColumn>(&e.node)) {
      noted = noted || q->column == column;
    } else if (const auto* c = std::get_if<Expr::Column>(&e.node)) {
      noted = noted || c->name == column;
    } else if (std::holds_alternative<Expr::Star>(e.node)) {
      noted = true;
    }
    return {};
  });
  return noted || !walked;
}

bool schema_expr_references_relation(const Expr& expr, const RelationIdentity& relation) {
  Expr copy = expr;
  bool noted = false;
  auto walked = walk_schema_expr_mut(copy, [&](Expr& e) -> StorageResult<void> {
    if (const auto* q = std::get_if<Expr::QualifiedColumn>(&e.node)) {
      noted = noted || stored_relation_reference_matches(q->qualifier, relation);
    }
    return {};
  });
  return noted || !walked;
}

std::string* regclass_literal_mut(Expr& expr) {
  Expr* e = &expr;
  for (;;) {
    if (auto* lit = std::get_if<Expr::Literal>(&e->node)) {
      return lit->value.kind() == ValueKind::Str ? &lit->value.as_str() : nullptr;
    }
    auto* cast = std::get_if<Expr::Cast>(&e->node);
    if (!cast) return nullptr;
    std::string_view ty = cast->ty;
    if (auto dot = ty.rfind('.'); dot != std::string_view::npos) ty = ty.substr(dot + 1);
    if (!iequals(ty, "regclass")) return nullptr;
    e = cast->expr.get();
  }
}

StorageResult<void> rewrite_sequence_function_references(Expr& expr,
                                                         const std::function<StorageResult<void>(std::string&)>& rewrite) {
  return walk_schema_expr_mut(expr, [&](Expr& e) -> StorageResult<void> {
    auto* f = std::get_if<Expr::Func>(&e.node);
    if (!f || f->args.empty()) return {};
    std::string name = lower_ascii(f->name);
    if (name.starts_with("pg_catalog.")) name.erase(0, 11);
    if (name != "nextval" && name != "currval" && name != "setval") return {};
    std::string* sequence = regclass_literal_mut(f->args.front());
    if (!sequence) return {};
    return rewrite(*sequence);
  });
}

bool stored_relation_reference_matches(std::string_view reference, const RelationIdentity& relation) {
  auto parsed = RelationIdentity::parse_reference(reference);
  if (!parsed) return true;
  if (parsed->schema) return *parsed->schema == relation.schema && parsed->name == relation.name;
  return parsed->name == relation.name;
}

StorageBackendError column_not_found(std::string_view table, std::string_view column) {
  return StorageBackendError::other(fmt::format("column `{}` does not exist on table `{}`", column, table));
}

zoq_sql::error::SQLError document_store_read_error(std::string_view operation, const StorageBackendError& error) {
  return zoq_sql::error::SQLError::internal(fmt::format("{} failed: {}", operation, error.display()));
}

StorageResult<void> bind_sequence_references_in_expr(Engine& engine, Expr& expr) {
  return rewrite_sequence_function_references(expr, [&](std::string& name) -> StorageResult<void> {
    auto found = engine.try_resolve_sequence_name(name);
    if (!found) return std::unexpected(std::move(found.error()));
    if (!*found) return std::unexpected(StorageBackendError::other(fmt::format("Sequence `{}` does not exist", name)));
    name = std::move(**found);
    return {};
  });
}

StorageResult<void> resolve_stored_sequence_references_in_expr(Engine& engine, Expr& expr) {
  return rewrite_sequence_function_references(expr, [&](std::string& reference) -> StorageResult<void> {
    auto current = engine.resolve_stored_sequence_reference(reference);
    if (!current) return std::unexpected(std::move(current.error()));
    reference = std::move(*current);
    return {};
  });
}

void install_schema_expr_hooks(EngineHooks& hooks) {
  hooks.bind_sequence_references_in_expr = bind_sequence_references_in_expr;
  hooks.resolve_stored_sequence_references_in_expr = resolve_stored_sequence_references_in_expr;
  hooks.schema_expr_references_relation = schema_expr_references_relation;
  hooks.schema_expr_references_column = schema_expr_references_column;
  hooks.rename_schema_expr_column = rename_schema_expr_column;
  hooks.rename_schema_expr_relation = rename_schema_expr_relation;
  hooks.rename_schema_expr_qualified_column = [](Expr& expr, std::string_view old_column, const RelationIdentity& relation,
                                                 std::string_view new_column) {
    return rename_schema_expr_qualified_column(expr, relation, old_column, new_column);
  };
}

}  // namespace zoq_engine::engine_table_storage
